#include "database/TFDConnection.h"

#include "config/TempoLimiteBanco.h"
#include "database/DriverBanco.h"
#include "database/FirebirdCliente.h"
#include "database/OperacaoBanco.h"
#include "database/SondaFirebird.h"
#include "platform/SinaisEncerramento.h"

#include <QAtomicInteger>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QThread>
#include <optional>
#include <unordered_map>

namespace {

QAtomicInteger<quint64> g_proximaConexao;

QString NovoNomeConexao()
{
    return QStringLiteral("dravolen-%1-%2")
        .arg(g_proximaConexao.fetchAndAddOrdered(1))
        .arg(quintptr(QThread::currentThreadId()), 0, 16);
}

// A value for an ODBC connection string, always braced (a closing brace doubled), so a password or
// folder name can never add attributes of its own.
QString ValorOdbc(const QString &value)
{
    QString escaped = value;
    escaped.replace(u'}', QStringLiteral("}}"));
    return u'{' + escaped + u'}';
}

void AdicionarOdbc(QString &connectString, const QString &name, const QString &value)
{
    connectString += name + u'=' + ValorOdbc(value) + u';';
}

} // namespace

struct TFDConnection::Private
{
    QString driverId;
    QString identificador;
    std::optional<QString> database;
    std::optional<QString> userName;
    std::optional<QString> password;
    QStringList params;
    bool loginPrompt = true;
    int tempoLimite = TempoLimiteBanco::PadraoSegundos;

    QString connectionName;
    QSqlDatabase db; // the only long-lived handle; dropped before the name is removed
    std::unordered_map<QString, std::unique_ptr<QSqlQuery>> preparadas; // on db, dropped before it

    QString param(const QString &name) const
    {
        const QString prefix = name + u'=';
        for (const QString &line : params) {
            if (line.startsWith(prefix, Qt::CaseInsensitive))
                return line.mid(prefix.size());
        }
        return QString();
    }

    bool configure(QString &errorText);
    bool configureFirebird();
    bool probeFirebird(QString &errorText) const;
    bool configureSqlite(QStringList options, QString &errorText);
    void configureOdbc(const QString &driver, bool sqlServer, const QStringList &options);
    bool portOf(const QString &text, int &port, QString &errorText) const;
    void release();
};

TFDConnection::TFDConnection()
    : d(std::make_unique<Private>())
{ }

TFDConnection::~TFDConnection()
{
    d->release();
}

void TFDConnection::Close()
{
    d->release();
}

void TFDConnection::ClearParams()
{
    d->database.reset();
    d->userName.reset();
    d->password.reset();
    d->params.clear();
}

void TFDConnection::setLoginPrompt(bool on)
{
    d->loginPrompt = on;
}

void TFDConnection::setDriverID(const QString &driverId)
{
    d->driverId = driverId;
}

QString TFDConnection::DriverID() const
{
    return d->driverId;
}

void TFDConnection::setDatabase(const QString &database)
{
    d->database = database;
}

void TFDConnection::setUserName(const QString &userName)
{
    d->userName = userName;
}

void TFDConnection::setPassword(const QString &password)
{
    d->password = password;
}

void TFDConnection::addParam(const QString &line)
{
    d->params.append(line);
}

QStringList TFDConnection::Params() const
{
    QStringList lines;
    if (d->database)
        lines.append(QStringLiteral("Database=") + *d->database);
    if (d->userName)
        lines.append(QStringLiteral("User_Name=") + *d->userName);
    if (d->password)
        lines.append(QStringLiteral("Password=") + *d->password);
    lines.append(d->params);
    return lines;
}

void TFDConnection::setTempoLimite(int segundos)
{
    d->tempoLimite = segundos > 0 ? segundos : TempoLimiteBanco::PadraoSegundos;
}

bool TFDConnection::Connected() const
{
    return d->db.isValid() && d->db.isOpen() && !OperacaoBanco::Interrompida(d->db.driver());
}

bool TFDConnection::Responde()
{
    if (!Connected())
        return false;
    const DriverBanco *driver = DriverPorIdentificador(d->identificador);
    if (!driver || driver->consultaVerificacao.isEmpty())
        return true;
    QSqlQuery q(d->db);
    const bool ok = Vigiar(d->db, [&] { return q.exec(QString(driver->consultaVerificacao)); });
    return ok && Connected();
}

QSqlDatabase TFDConnection::database() const
{
    // Callers must drop their copy before Close(): the name can only be removed without live copies.
    return d->db;
}

TFDConnection::Preparada TFDConnection::preparada(const QString &sql, QSqlError &erro)
{
    Preparada preparada;
    if (const auto it = d->preparadas.find(sql); it != d->preparadas.end()) {
        preparada.m_query = it->second.get();
        return preparada;
    }
    if (!d->db.isOpen()) {
        erro = QSqlError(QString(), QStringLiteral("Connection not open"), QSqlError::ConnectionError);
        return preparada;
    }
    auto query = std::make_unique<QSqlQuery>(d->db);
    if (!Vigiar(d->db, [&] { return query->prepare(sql); })) {
        erro = query->lastError();
        return preparada;
    }
    const DriverBanco *driver = DriverPorIdentificador(d->identificador);
    if (!driver || !driver->manterPreparadas) {
        preparada.m_query = query.get();
        preparada.m_propria = std::move(query);
        return preparada;
    }
    if (d->preparadas.size() >= MaximoPreparadas)
        d->preparadas.clear();
    preparada.m_query = d->preparadas.emplace(sql, std::move(query)).first->second.get();
    return preparada;
}

void TFDConnection::esquecerPreparada(const QString &sql)
{
    d->preparadas.erase(sql);
}

QByteArray TFDConnection::chaveConfiguracao() const
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString &parte :
        QStringList { d->driverId, d->identificador, QString::number(d->tempoLimite) } + Params()) {
        hash.addData(parte.toUtf8());
        hash.addData(QByteArrayView("\n", 1));
    }
    return hash.result();
}

QString TFDConnection::identificador() const
{
    return d->identificador;
}

void TFDConnection::setIdentificador(const QString &identifier)
{
    d->identificador = identifier.toUpper();
}

bool TFDConnection::Open(QString &errorText)
{
    errorText.clear();
    d->release();

    if (!d->configure(errorText) || !d->probeFirebird(errorText)) {
        d->release();
        return false;
    }
    // The drivers' own connect time-outs bound the opening; a failure that comes when the limit has
    // passed is one of them.
    const QDeadlineTimer prazo(std::chrono::seconds(d->tempoLimite));
    const bool aberta = d->db.open();
    // The Firebird client puts SIGINT and SIGTERM handlers of its own in at its first call.
    const DriverBanco *driver = DriverPorIdentificador(d->driverId);
    if (driver && driver->acesso == AcessoQt::Firebird)
        SinaisEncerramento::Reafirmar();
    if (!aberta) {
        const QSqlError error = d->db.lastError();
        errorText = prazo.hasExpired() ? TempoLimiteBanco::TextoEsgotado(d->tempoLimite) : error.text().trimmed();
        if (errorText.isEmpty())
            errorText = QStringLiteral("Unable to open the database connection");
        d->release();
        return false;
    }
    OperacaoBanco::DefinirTempoLimite(d->db.driver(), d->tempoLimite);
    return true;
}

void TFDConnection::Private::release()
{
    preparadas.clear();
    if (connectionName.isEmpty())
        return;
    if (db.isValid())
        db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(connectionName);
    connectionName.clear();
}

bool TFDConnection::Private::portOf(const QString &text, int &port, QString &errorText) const
{
    port = -1;
    if (text.trimmed().isEmpty())
        return true; // the driver's own default port
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value <= 0 || value > 65535) {
        errorText = QStringLiteral("Invalid port number: \"%1\"").arg(text);
        return false;
    }
    port = value;
    return true;
}

bool TFDConnection::Private::configure(QString &errorText)
{
    const DriverBanco *driver = DriverPorIdentificador(driverId);
    if (!driver || driver->driverQt.isEmpty()) {
        errorText = driverId.isEmpty() ? QStringLiteral("Driver not loaded: no driver ID was given")
                                       : QStringLiteral("Driver not loaded: unknown driver ID \"%1\"").arg(driverId);
        return false;
    }
    if (driver->acesso == AcessoQt::Firebird)
        CarregarClienteFirebird();

    const QString qtDriver = driver->driverQt;
    connectionName = NovoNomeConexao();
    db = QSqlDatabase::addDatabase(qtDriver, connectionName);
    if (!db.isValid()) {
        // Qt's own "Driver not loaded", naming the driver so the user knows which one is missing.
        errorText = QStringLiteral("Driver not loaded: %1").arg(qtDriver);
        return false;
    }

    // A login prompt has no meaning here: every value comes from the configuration.
    db.setUserName(userName.value_or(QString()));
    db.setPassword(password.value_or(QString()));

    const QStringList opcoes = driver->opcoesTempoLimite ? driver->opcoesTempoLimite(tempoLimite) : QStringList();
    switch (driver->acesso) {
    case AcessoQt::Firebird:
        return configureFirebird();
    case AcessoQt::Sqlite:
        return configureSqlite(opcoes, errorText);
    case AcessoQt::OdbcServidor:
        configureOdbc(QString(), true, opcoes);
        return true;
    case AcessoQt::OdbcPasta:
        configureOdbc(param(QStringLiteral("ODBCDriver")), false, opcoes);
        return true;
    case AcessoQt::Servidor:
    case AcessoQt::Nenhum:
        break;
    }

    db.setDatabaseName(database.value_or(QString()));
    int port = -1;
    if (!portOf(param(QStringLiteral("Port")), port, errorText))
        return false;
    db.setHostName(param(QStringLiteral("Server")));
    db.setPort(port);
    if (!opcoes.isEmpty())
        db.setConnectOptions(opcoes.join(u';'));
    // PostgreSQL and MySQL clients of Qt already talk UTF-8; SSLMode=DISABLED is the default of the
    // MariaDB client library, and this Qt release has no option to force it.
    return true;
}

bool TFDConnection::Private::configureFirebird()
{
    // host[/port]:path as the Firebird client expects; no server means a local database file.
    // The port goes through as written (a service name is valid too).
    const QString server = param(QStringLiteral("Server"));
    const QString port = param(QStringLiteral("Port"));
    QString target;
    if (!server.trimmed().isEmpty()) {
        target = server;
        if (!port.trimmed().isEmpty())
            target += u'/' + port;
        target += u':';
    }
    target += database.value_or(QString());
    db.setDatabaseName(target);
    // The driver always attaches with the UTF8 character set and dialect 3.
    return true;
}

bool TFDConnection::Private::configureSqlite(QStringList options, QString &errorText)
{
    const QString path = database.value_or(QString());
    const QString openMode = param(QStringLiteral("OpenMode")).trimmed();
    const bool readOnly = openMode.compare(QLatin1String("ReadOnly"), Qt::CaseInsensitive) == 0;
    const bool mustExist = readOnly || openMode.compare(QLatin1String("ReadWrite"), Qt::CaseInsensitive) == 0;
    // SQLite creates a missing file on open; in the modes that only open, a wrong path must fail
    // rather than leave an empty database behind that has no integration table.
    if (mustExist && (path.isEmpty() || !QFileInfo(path).isFile())) {
        errorText = QStringLiteral("Error opening database: unable to open database file \"%1\"").arg(path);
        return false;
    }
    if (readOnly)
        options.append(QStringLiteral("QSQLITE_OPEN_READONLY"));
    db.setConnectOptions(options.join(u';'));
    db.setDatabaseName(path);
    return true;
}

void TFDConnection::Private::configureOdbc(const QString &driver, bool sqlServer, const QStringList &options)
{
    QString cs;
    if (sqlServer) {
        const QString server = param(QStringLiteral("Server"));
        const QString port = param(QStringLiteral("Port"));
#ifdef Q_OS_WIN
        AdicionarOdbc(cs, QStringLiteral("DRIVER"), QStringLiteral("SQL Server"));
        AdicionarOdbc(cs, QStringLiteral("SERVER"), port.trimmed().isEmpty() ? server : server + u',' + port);
        if (param(QStringLiteral("OSAuthent")).compare(QLatin1String("Yes"), Qt::CaseInsensitive) == 0)
            AdicionarOdbc(cs, QStringLiteral("Trusted_Connection"), QStringLiteral("Yes"));
#else
        AdicionarOdbc(cs, QStringLiteral("DRIVER"), QStringLiteral("FreeTDS"));
        AdicionarOdbc(cs, QStringLiteral("SERVER"), server);
        if (!port.trimmed().isEmpty())
            AdicionarOdbc(cs, QStringLiteral("PORT"), port);
        AdicionarOdbc(cs, QStringLiteral("ClientCharset"), QStringLiteral("UTF-8"));
#endif
        AdicionarOdbc(cs, QStringLiteral("DATABASE"), database.value_or(QString()));
    } else {
        AdicionarOdbc(cs, QStringLiteral("DRIVER"), driver);
        // The desktop drivers take the folder as DefaultDir; DBQ names it for the same drivers.
        AdicionarOdbc(cs, QStringLiteral("DefaultDir"), database.value_or(QString()));
        AdicionarOdbc(cs, QStringLiteral("DBQ"), database.value_or(QString()));
    }
    if (userName)
        AdicionarOdbc(cs, QStringLiteral("UID"), *userName);
    if (password)
        AdicionarOdbc(cs, QStringLiteral("PWD"), *password);
    db.setUserName(QString());
    db.setPassword(QString());
    db.setDatabaseName(cs);
    db.setConnectOptions(options.join(u';'));
}

bool TFDConnection::Private::probeFirebird(QString &errorText) const
{
    const DriverBanco *driver = DriverPorIdentificador(driverId);
    if (!driver || driver->acesso != AcessoQt::Firebird)
        return true;
    const QString server = param(QStringLiteral("Server")).trimmed();
    if (server.isEmpty())
        return true; // a local database file: no server to wait for
    const QString portText = param(QStringLiteral("Port")).trimmed();
    bool ok = true;
    const uint port = portText.isEmpty() ? uint(driver->portaPadrao) : portText.toUInt(&ok);
    if (!ok || port == 0 || port > 65535)
        return true; // a service name: the client library resolves it, unprobed
    return SondarServidorFirebird(server, quint16(port), tempoLimite, errorText);
}
