#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <memory>

// A data-source connection owned by its caller, configured FireDAC-style (a driver identifier and
// parameter lines) and opened through the Qt SQL driver that serves that identifier. Each object
// opens its own uniquely named Qt connection on the thread that calls Open() and removes it when
// closed or destroyed, so any thread may use its own object and nothing leaks on any path.
class TFDConnection
{
public:
    TFDConnection();
    ~TFDConnection();
    TFDConnection(const TFDConnection &) = delete;
    TFDConnection &operator=(const TFDConnection &) = delete;

    // Configuration, as ConfigurarConexao and the dialog's test build it.
    void Close(); // closes and releases the Qt connection; configuration is kept
    void ClearParams();
    void setLoginPrompt(bool on);
    void setDriverID(const QString &driverId); // "FB", "PG", "MySQL", "ODBC" ...
    QString DriverID() const;
    void setDatabase(const QString &database);
    void setUserName(const QString &userName);
    void setPassword(const QString &password);
    void addParam(const QString &line); // "Name=Value", kept in order
    QStringList Params() const; // every line: Database=, User_Name=, Password= and the added ones

    // Seconds any operation may wait for the server: connecting, and each statement or fetch guarded
    // by an OperacaoBanco. TempoLimiteBanco's default until set.
    void setTempoLimite(int segundos);

    // Opens the configured data source. False with the data-access layer's message on failure, or
    // the time-out text when the server did not answer in time.
    bool Open(QString &errorText);
    // False again once an operation was interrupted at the time limit: such a connection is only
    // good for closing.
    bool Connected() const;
    // Connected, and the driver's cheapest statement still answers (a bounded operation): false once
    // the server or the network dropped the session.
    bool Responde();

    // The open Qt connection; only on the thread that opened it. The handle is a copy: drop it (and
    // every query on it) before Close() or the destructor, which remove the connection's name.
    QSqlDatabase database() const;

    // A statement prepared on the open connection, for one run: bind, run, read, and let it go before
    // asking for another. Where the driver allows it (DriverBanco::manterPreparadas) it stays
    // prepared for the next call with the same text until the connection closes, so a kept connection
    // pays the server's parse once, not at every statement. Empty when the preparation failed (the
    // query's error in `erro`) or nothing is open. A statement whose run failed is given up with
    // esquecerPreparada, so the next call prepares it again.
    class Preparada
    {
    public:
        explicit operator bool() const { return m_query != nullptr; }
        QSqlQuery &operator*() const { return *m_query; }
        QSqlQuery *operator->() const { return m_query; }

    private:
        friend class TFDConnection;
        QSqlQuery *m_query = nullptr;
        std::unique_ptr<QSqlQuery> m_propria; // not kept: released with the object
    };
    Preparada preparada(const QString &sql, QSqlError &erro);
    void esquecerPreparada(const QString &sql);
    static constexpr int MaximoPreparadas = 16; // more clear the lot: a pass uses a handful

    // What identifies the configured data source: equal for two connections configured alike, and
    // different once anything that changes the connection changed (driver, parameters, user,
    // password, time limit). A digest: the password is not in it.
    QByteArray chaveConfiguracao() const;

    // The driver identifier this connection was configured for (upper case: "FB", "PG", "SQLITE",
    // "DBF" ...), used to pick SQL dialect details. Empty before configuration.
    QString identificador() const;
    void setIdentificador(const QString &identifier);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

struct ConfigBanco;

// Configures `connection` for the data source of the settings, without opening it.
void ConfigurarParametros(TFDConnection &connection, const ConfigBanco &banco);

// The reason the connection gives when its settings name no data source at all (no Config.ini, a file
// without settings, no Database in section Banco): nothing has been tried, so no driver has a say.
inline constexpr const char *TextoSemFonteDados = "Nenhuma fonte de dados configurada (Config.ini, seção [Banco]).";

// Configures and opens `connection` for the data source of the settings (for INI: checks the drop
// folder only). True when the data source is usable; otherwise false with the reason in errorText.
// Reports nothing itself and reads no file. Any thread may call it.
bool AbrirConexao(TFDConnection &connection, const ConfigBanco &banco, QString &errorText);

// AbrirConexao with the settings Config.ini holds now. Refreshes the console's side panel when called
// on the main thread.
bool ConfigurarConexao(TFDConnection *connection, QString &errorText);
