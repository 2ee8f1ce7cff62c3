#include "database/DriverBanco.h"

#include "config/ConfiguracaoIni.h"

namespace {

// libpq's conninfo. connect_timeout covers the whole opening (connection, start-up, login);
// keepalives and tcp_user_timeout find a server that went away during a statement (they cannot see
// one that is there and silent: the watchdog handles that).
QStringList OpcoesPostgres(int segundos)
{
    const QString limite = QString::number(segundos);
    return { QStringLiteral("connect_timeout=") + limite, QStringLiteral("keepalives=1"),
        QStringLiteral("keepalives_idle=") + limite,
        QStringLiteral("keepalives_interval=") + QString::number(qMax(1, segundos / 3)),
        QStringLiteral("keepalives_count=3"),
        QStringLiteral("tcp_user_timeout=") + QString::number(qint64(segundos) * 1000) };
}

// Every wait of the client library, the opening's included, ends at the limit.
QStringList OpcoesMysql(int segundos)
{
    const QString limite = QString::number(segundos);
    return { QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=") + limite, QStringLiteral("MYSQL_OPT_READ_TIMEOUT=") + limite,
        QStringLiteral("MYSQL_OPT_WRITE_TIMEOUT=") + limite };
}

// The login, and (for the drivers that apply it) any later request on the connection.
QStringList OpcoesOdbc(int segundos)
{
    const QString limite = QString::number(segundos);
    return { QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=") + limite,
        QStringLiteral("SQL_ATTR_CONNECTION_TIMEOUT=") + limite };
}

// A locked file is waited for the same fixed time whatever the limit.
QStringList OpcoesSqlite(int)
{
    return { QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000") };
}

constexpr auto L = [](const char *texto) { return QLatin1StringView(texto); };

using SP = DriverBanco::ServidorPorta;

// The dBase and Paradox ODBC drivers know the ODBC scalar functions, not the SQL keywords; SQLite's
// CURRENT_DATE is UTC while the embedded database's clock is this machine's local time; Oracle has
// no time-of-day type, so such a column holds the time as text. Batch sizes keep each statement
// within what the engine accepts; the desktop ODBC drivers get a size every engine accepts.
// dBase and Paradox keep column names within 10 characters. The ODBC drivers are named exactly as
// Windows registers them (the Paradox one with a blank before the parenthesis).
constexpr QLatin1StringView kFiltroFirebird { "Banco Firebird (*.fdb;*.gdb)|*.fdb;*.gdb|Todos (*.*)|*.*" };
constexpr QLatin1StringView kFiltroPasta { "Todos (*.*)|*.*" };
// The database field's hints show a path in the form of the system the program runs on.
#ifdef Q_OS_WIN
constexpr const char *kDicaPasta = "C:\\Pasta\\Dos\\Arquivos";
constexpr const char *kDicaFirebird = "C:\\Caminho\\Banco.fdb";
constexpr const char *kDicaSqlite = "C:\\Dados\\banco.db";
#else
constexpr const char *kDicaPasta = "/pasta/dos/arquivos";
constexpr const char *kDicaFirebird = "/caminho/banco.fdb";
constexpr const char *kDicaSqlite = "/dados/banco.db";
#endif

// The desktop ODBC drivers: tables in a folder, reached through one ODBC connection.
constexpr DriverBanco PastaOdbc(DriverBanco driver)
{
    driver.driverQt = L("QODBC");
    driver.acesso = AcessoQt::OdbcPasta;
    driver.fonte = FonteDados::Pasta;
    driver.idConexao = L("ODBC");
    driver.opcoesTempoLimite = OpcoesOdbc;
    driver.dataAtual = L("{fn CURDATE()}");
    driver.horaAtual = L("{fn CURTIME()}");
    driver.consultaVerificacao = {}; // files in a folder: nothing to lose
    driver.dicaBanco = kDicaPasta;
    driver.buscaBanco = true;
    driver.filtroArquivo = kFiltroPasta;
    return driver;
}

constexpr DriverBanco kDrivers[] = {
    {
        .identificador = L("FB"),
        .nomeLista = L("FB"),
        .driverQt = L("QIBASE"),
        .acesso = AcessoQt::Firebird,
        .fonte = FonteDados::Servidor,
        .portaPadrao = 3050,
        .servidorPorta = SP::SeNaoVazio,
        .parametros = L("Protocol=ipTCPIP\nSQLDialect=3\nOpenMode=omOpen\nCharacterSet=UTF8"),
        .parametrosTeste = L("Protocol=ipTCPIP\nSQLDialect=3"),
        .consultaVerificacao = L("SELECT 1 FROM RDB$DATABASE"),
        .loteReenvio = 1500,
        .bytesPorCaractere = 4,
        .portasSubstituidas = { 3306, 1521 },
        .usuarioPadrao = L("sysdba"),
        .dicaBanco = kDicaFirebird,
        .buscaBanco = true,
        .filtroArquivo = kFiltroFirebird,
    },
    {
        .identificador = L("ORA"),
        .nomeLista = L("ORA"),
        .driverQt = L("QOCI"),
        .acesso = AcessoQt::Servidor,
        .fonte = FonteDados::Servidor,
        .portaPadrao = 1521,
        .parametrosTeste = L("OSAuthent=No"),
        .dataAtual = L("TRUNC(SYSDATE)"),
        .horaAtual = L("TO_CHAR(SYSDATE, 'HH24:MI:SS')"),
        .consultaVerificacao = L("SELECT 1 FROM DUAL"),
        .loteReenvio = 1000,
        .portasSubstituidas = { 3050, 0 },
        .dicaBanco = "Nome do Serviço ou SID (Ex: XE)",
        .buscaBanco = false,
        .filtroArquivo = kFiltroFirebird,
    },
    {
        .identificador = L("MYSQL"),
        .nomeLista = L("MySQL"),
        .driverQt = L("QMYSQL"),
        .acesso = AcessoQt::Servidor,
        .fonte = FonteDados::Servidor,
        .portaPadrao = 3306,
        .servidorPorta = SP::ComPadrao,
        .parametros = L("SSLMode=DISABLED"),
        .parametrosTeste = L("SSLMode=DISABLED"),
        .opcoesTempoLimite = OpcoesMysql,
        .manterPreparadas = true,
        .loteReenvio = 5000,
        .bytesPorCaractere = 4,
        .portasSubstituidas = { 3050, 0 },
        .usuarioPadrao = L("root"),
        .dicaBanco = "Nome do Banco",
        .buscaBanco = false,
        .filtroArquivo = kFiltroFirebird,
    },
    {
        .identificador = L("PG"),
        .nomeLista = L("PG"),
        .driverQt = L("QPSQL"),
        .acesso = AcessoQt::Servidor,
        .fonte = FonteDados::Servidor,
        .portaPadrao = 5432,
        .servidorPorta = SP::ComPadrao,
        .opcoesTempoLimite = OpcoesPostgres,
        .manterPreparadas = true,
        .loteReenvio = 5000,
        .periodoHistorico = PeriodoHistorico::TextoSemZona,
        .portasSubstituidas = { 3050, 0 },
        .usuarioPadrao = L("postgres"),
        .dicaBanco = "Nome do Banco",
        .buscaBanco = false,
        .filtroArquivo = kFiltroFirebird,
    },
    {
        .identificador = L("MSSQL"),
        .nomeLista = L("MSSQL"),
        .driverQt = L("QODBC"),
        .acesso = AcessoQt::OdbcServidor,
        .fonte = FonteDados::Servidor,
        .portaPadrao = 1433,
        .servidorPorta = SP::ComPadrao,
        .parametros = L("OSAuthent=No"),
        .parametrosTeste = L("OSAuthent=No"),
        .opcoesTempoLimite = OpcoesOdbc,
        .dataAtual = L("CAST(GETDATE() AS DATE)"),
        .horaAtual = L("CAST(GETDATE() AS TIME)"),
        .loteReenvio = 2000,
        .portasSubstituidas = { 3050, 0 },
        .usuarioPadrao = L("sa"),
        .dicaBanco = "Nome do Banco",
        .buscaBanco = false,
        .filtroArquivo = kFiltroFirebird,
    },
    {
        .identificador = L("SQLITE"),
        .nomeLista = L("SQLite"),
        .driverQt = L("QSQLITE"),
        .acesso = AcessoQt::Sqlite,
        .fonte = FonteDados::Arquivo,
        .parametros = L("Protocol=ipTCPIP\nSQLDialect=3\nOpenMode=ReadWrite\nLockingMode=Normal"),
        .opcoesTempoLimite = OpcoesSqlite,
        .dataAtual = L("date('now', 'localtime')"),
        .horaAtual = L("time('now', 'localtime')"),
        .consultaVerificacao = {},
        .manterPreparadas = true,
        .loteReenvio = 999,
        .periodoHistorico = PeriodoHistorico::TextoIso,
        .dicaBanco = kDicaSqlite,
        .buscaBanco = true,
        .filtroArquivo = L("Banco SQLite (*.db;*.sqlite)|*.db;*.sqlite|Todos (*.*)|*.*"),
        .legendaCriacao = "Criar Base de Dados SQLite Vazia",
        .tabelaCriacao = L("CREATE TABLE INTEGRACAO (  ID INTEGER PRIMARY KEY AUTOINCREMENT,   DESTINO VARCHAR(20),   "
                           "TEXTO TEXT,   ARQUIVO BLOB,   NOME_ARQUIVO VARCHAR(255),   STATUS INTEGER DEFAULT 0,   "
                           "DATA_PROCESSADO DATE,   HORA_PROCESSADO TIME );"),
        .textoCriada = "Sucesso! Base SQLite criada.",
        .tabelaEstadoCriacao
        = L("CREATE TABLE %1 (  INSTANCIA VARCHAR(100) NOT NULL PRIMARY KEY,   ESTADO VARCHAR(20),   "
            "WHATSAPP VARCHAR(30),   ULT_PASSO TIMESTAMP,   ULT_ENVIO TIMESTAMP,   PENDENTES INTEGER,   "
            "PAUSA_ATE TIMESTAMP,   VERSAO VARCHAR(30),   ATUALIZADO TIMESTAMP );"),
    },
    PastaOdbc({
        .identificador = L("DBF"),
        .nomeLista = L("DBF"),
        .driverOdbc = L("Microsoft dBase Driver (*.dbf)"),
        .legendaCriacao = "Criar Tabela DBF na Pasta",
        .tabelaCriacao = L("CREATE TABLE INTEGRACAO (  ID NUMERIC(10,0),   DESTINO CHAR(20),   TEXTO CHAR(254),   "
                           "NOME_ARQ CHAR(100),   DT_SOLIC DATE,   HR_SOLIC CHAR(8),   DT_PROC DATE,   "
                           "HR_PROC CHAR(8),   STATUS NUMERIC(2,0) )"),
        .textoCriada = "Sucesso! Tabela INTEGRACAO.dbf criada.",
        .tabelaEstadoCriacao = L("CREATE TABLE %1 (  INSTANCIA CHAR(100),   ESTADO CHAR(20),   WHATSAPP CHAR(30),   "
                                 "ULT_PASSO CHAR(19),   ULT_ENVIO CHAR(19),   PENDENTES NUMERIC(10,0),   "
                                 "PAUSA_ATE CHAR(19),   VERSAO CHAR(30),   ATUALIZADO CHAR(19) )"),
    }),
    PastaOdbc({
        .identificador = L("PARADOX"),
        .nomeLista = L("Paradox"),
        .driverOdbc = L("Microsoft Paradox Driver (*.db )"),
        .legendaCriacao = "Criar Tabela Paradox na Pasta",
        .tabelaCriacao = L("CREATE TABLE INTEGRACAO (  ID DOUBLE,   DESTINO CHAR(20),   TEXTO CHAR(255),   "
                           "NOME_ARQ CHAR(100),   DT_SOLIC DATE,   HR_SOLIC CHAR(8),   DT_PROC DATE,   "
                           "HR_PROC CHAR(8),   STATUS SHORT )"),
        .indiceCriacao = L("CREATE UNIQUE INDEX P_KEY ON INTEGRACAO (ID)"),
        .textoCriada = "Sucesso! Tabela INTEGRACAO.db criada.",
        .tabelaEstadoCriacao
        = L("CREATE TABLE %1 (  INSTANCIA CHAR(100),   ESTADO CHAR(20),   WHATSAPP CHAR(30),   "
            "ULT_PASSO CHAR(19),   ULT_ENVIO CHAR(19),   PENDENTES DOUBLE,   PAUSA_ATE CHAR(19),   "
            "VERSAO CHAR(30),   ATUALIZADO CHAR(19) )"),
        .indiceEstadoCriacao = L("CREATE UNIQUE INDEX P_KEY ON %1 (INSTANCIA)"),
    }),
    {
        .identificador = L("INI"),
        .nomeLista = L("INI"),
        .acesso = AcessoQt::Nenhum,
        .fonte = FonteDados::Pasta,
        .dicaBanco = kDicaPasta,
        .buscaBanco = true,
        .filtroArquivo = kFiltroPasta,
        .legendaCriacao = "Gerar Modelo de Arquivo INI",
    },
    // The connection the folder drivers open; not a choice of the dialog.
    PastaOdbc({ .identificador = L("ODBC") }),
};

void AdicionarLinhas(QStringList &lista, QLatin1StringView linhas)
{
    if (!linhas.isEmpty())
        lista += QString(linhas).split(u'\n');
}

} // namespace

std::span<const DriverBanco> DriversBanco()
{
    return kDrivers;
}

const DriverBanco *DriverPorIdentificador(const QString &identificador)
{
    for (const DriverBanco &driver : kDrivers) {
        if (identificador.compare(driver.identificador, Qt::CaseInsensitive) == 0)
            return &driver;
    }
    return nullptr;
}

const DriverBanco &DriverPadrao()
{
    static const DriverBanco &padrao = *DriverPorIdentificador(ConfigBanco::DriverIDPadrao);
    return padrao;
}

QStringList NomesListaDrivers()
{
    QStringList nomes;
    for (const DriverBanco &driver : kDrivers) {
        if (!driver.nomeLista.isEmpty())
            nomes.append(driver.nomeLista);
    }
    return nomes;
}

QStringList ParametrosConexao(
    const DriverBanco *driver, const std::optional<QString> &servidor, const std::optional<QString> &porta)
{
    QStringList linhas;
    if (driver) {
        // Defaults only for a missing key; a key present and empty passes an empty value.
        if (driver->servidorPorta == SP::ComPadrao) {
            linhas.append(QStringLiteral("Server=") + servidor.value_or(QString(ConfigBanco::ServidorPadrao)));
            linhas.append(QStringLiteral("Port=") + porta.value_or(QString::number(driver->portaPadrao)));
        } else if (driver->servidorPorta == SP::SeNaoVazio) {
            if (!servidor.value_or(QString()).trimmed().isEmpty())
                linhas.append(QStringLiteral("Server=") + *servidor);
            if (!porta.value_or(QString()).trimmed().isEmpty())
                linhas.append(QStringLiteral("Port=") + *porta);
        }
        AdicionarLinhas(linhas, driver->parametros);
        if (!driver->driverOdbc.isEmpty())
            linhas.append(QStringLiteral("ODBCDriver=") + driver->driverOdbc);
    }
    linhas.append(QStringLiteral("CharacterSet=UTF8"));
    return linhas;
}

QStringList ParametrosTeste(const DriverBanco *driver, const QString &servidor, const QString &porta)
{
    if (driver && driver->acesso == AcessoQt::OdbcPasta)
        return { QStringLiteral("ODBCDriver=") + driver->driverOdbc };
    QStringList linhas;
    if (!driver || driver->fonte == FonteDados::Servidor)
        linhas = QStringList { QStringLiteral("Server=") + servidor, QStringLiteral("Port=") + porta };
    linhas.append(QStringLiteral("CharacterSet=UTF8"));
    if (driver)
        AdicionarLinhas(linhas, driver->parametrosTeste);
    return linhas;
}
