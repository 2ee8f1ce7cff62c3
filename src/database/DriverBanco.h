#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <span>

// Where the data of a driver lives, which decides the dialog's fields and the kind of base it creates.
enum class FonteDados {
    Servidor, // a database server: host, port, user and password
    Arquivo, // a database file on this machine
    Pasta, // a folder of tables or drop files
};

// How the connection reaches the Qt driver.
enum class AcessoQt {
    Servidor, // host, port and database name
    Firebird, // host/port:path, or a local database file
    Sqlite, // the database file
    OdbcServidor, // a connection string naming the server
    OdbcPasta, // a connection string naming the folder and the ODBC driver
    Nenhum, // no database: the drop folder
};

// How the history's period is bound to the date column.
enum class PeriodoHistorico {
    DataHora, // a QDateTime, as the driver sends it
    TextoIso, // text that sorts with the stored text dates
    TextoSemZona, // a literal without time zone, taking the column's own type
};

// Everything the program knows about one driver identifier (the DriverID of Config.ini). Adding a
// driver is adding one row to the table in DriverBanco.cpp.
struct DriverBanco
{
    QLatin1StringView identificador {}; // upper case, as compared
    QLatin1StringView nomeLista {}; // as the dialog lists it and writes it; empty: not listed
    QLatin1StringView driverQt {};
    AcessoQt acesso = AcessoQt::Nenhum;
    FonteDados fonte = FonteDados::Servidor;
    int portaPadrao = 0; // 0: no port
    QLatin1StringView driverOdbc {}; // the ODBC driver's registered name, for the folder drivers
    QLatin1StringView idConexao {}; // the driver ID the connection gets when it is not the identifier

    // The run-time connection: server and port lines, then these lines (one per '\n').
    enum class ServidorPorta { Nenhum, SeNaoVazio, ComPadrao } servidorPorta = ServidorPorta::Nenhum;
    QLatin1StringView parametros {};
    // The dialog's test: these lines after "CharacterSet=UTF8".
    QLatin1StringView parametrosTeste {};

    // The connect options bounding each wait at `segundos`; null: none.
    QStringList (*opcoesTempoLimite)(int segundos) = nullptr;

    // SQL expressions of the database's current date and time; the standard's unless a row says.
    QLatin1StringView dataAtual { "CURRENT_DATE" };
    QLatin1StringView horaAtual { "CURRENT_TIME" };
    // The cheapest statement, run on a kept connection that was idle a while before it is used
    // again: a server may have dropped the session. Empty: a local file, nothing to check.
    QLatin1StringView consultaVerificacao { "SELECT 1" };
    // Statements stay prepared on a kept connection between operations, saving the server a parse
    // (and PostgreSQL and MariaDB a round trip or two) at each. Not where a prepared statement holds
    // the table against the business system's own changes to it (Firebird's metadata locks make its
    // ALTER or DROP wait), nor where it was never tried.
    bool manterPreparadas = false;
    int loteReenvio = 250; // IDs per statement when the history resends: by default a size every engine accepts
    // What the driver reports as the length of a text column, per character: bytes of the connection's
    // UTF-8 (4 a character at most) where the client library counts bytes.
    int bytesPorCaractere = 1;
    PeriodoHistorico periodoHistorico = PeriodoHistorico::DataHora;

    // The dialog.
    int portasSubstituidas[2] {}; // port values replaced by the default on choosing it (a typed one stays)
    QLatin1StringView usuarioPadrao {}; // put in an empty user field
    const char *dicaBanco = nullptr; // the database field's placeholder (UTF-8, like the other texts shown)
    bool buscaBanco = false; // the database field's browse button
    QLatin1StringView filtroArquivo {}; // the file picker's filter for the database field

    // Creation of an empty integration table; no caption (null): not offered.
    const char *legendaCriacao = nullptr;
    QLatin1StringView tabelaCriacao {};
    QLatin1StringView indiceCriacao {}; // may be refused by the driver: the table stands without it
    const char *textoCriada = nullptr;
    // The status table (Monitor, TabelaEstado) created beside it, `%1` its name; empty: not offered.
    // Columns of at most 10 characters, which dBase and Paradox hold.
    QLatin1StringView tabelaEstadoCriacao {};
    QLatin1StringView indiceEstadoCriacao {}; // Paradox updates only a table with a primary index

    bool dePasta() const { return fonte == FonteDados::Pasta; }
    bool modoPastaINI() const { return acesso == AcessoQt::Nenhum; }
};

// Every row, in the order the dialog lists them. A default-built row stands for an identifier the
// table does not know.
std::span<const DriverBanco> DriversBanco();

// The row of an identifier, in any case; null when unknown.
const DriverBanco *DriverPorIdentificador(const QString &identificador);

// The row of ConfigBanco::DriverIDPadrao (Firebird): the default driver of a missing DriverID, and the
// one whose port the side panel shows when none is stored.
const DriverBanco &DriverPadrao();

// The identifiers the dialog lists, in the form it writes them.
QStringList NomesListaDrivers();

// The two parameter lists of a connection. They differ on purpose: the run-time connection follows
// the stored settings with their defaults (upper-case driver ID, a blank Firebird server or port left
// out, open mode and client selection), while the test takes the dialog's fields as typed (the
// driver ID as listed, server and port even when empty, no open mode, no user for the folder
// drivers).
// A null driver is an identifier the table does not know.
QStringList ParametrosConexao(
    const DriverBanco *driver, const std::optional<QString> &servidor, const std::optional<QString> &porta);
QStringList ParametrosTeste(const DriverBanco *driver, const QString &servidor, const QString &porta);
