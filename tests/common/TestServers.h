#pragma once

// The database servers of the tests (started by scripts/test-servers.sh, which `make test` runs) and
// a way to point the program's Config.ini at one of them.
//
//   QTemporaryDir dados;
//   TestServers::usarPastaDados(dados.path());            // DRAVOLEN_COMMON_APPDATA for this process
//   TestServers::escreverBanco(dados.path(), "PG", TestServers::postgres());
//   TFDConnection con; QString erro;
//   QVERIFY2(ConfigurarConexao(&con, erro), qPrintable(TestServers::falha("PostgreSQL", erro)));
//
// Every value can be overridden from the environment (DRAVOLEN_PG_HOST, DRAVOLEN_PG_PORT,
// DRAVOLEN_PG_USER, DRAVOLEN_PG_PASSWORD, DRAVOLEN_PG_DATABASE; the same with MYSQL and FB;
// DRAVOLEN_FB_LOCAL_TEMPLATE). A test that needs a server fails, with falha()'s hint, when it is down.
// Several test programs run at once against the same servers: give tables names of your own.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace TestServers {

struct Servidor
{
    QString host;
    QString porta;
    QString usuario;
    QString senha;
    QString database; // database name; for Firebird the database file's path on the server
};

inline QString env(const char *name, const QString &fallback)
{
    const QByteArray value = qgetenv(name);
    return value.isEmpty() ? fallback : QString::fromLocal8Bit(value);
}

inline QString pastaServidores()
{
    return env("DRAVOLEN_SERVERS_DIR", QStringLiteral("/var/tmp/dravolen-servers"));
}

inline Servidor postgres()
{
    return { env("DRAVOLEN_PG_HOST", QStringLiteral("127.0.0.1")), env("DRAVOLEN_PG_PORT", QStringLiteral("55432")),
        env("DRAVOLEN_PG_USER", QStringLiteral("dravolen")), env("DRAVOLEN_PG_PASSWORD", QStringLiteral("dravolen")),
        env("DRAVOLEN_PG_DATABASE", QStringLiteral("dravolen_test")) };
}

inline Servidor mariadb()
{
    return { env("DRAVOLEN_MYSQL_HOST", QStringLiteral("127.0.0.1")),
        env("DRAVOLEN_MYSQL_PORT", QStringLiteral("53306")), env("DRAVOLEN_MYSQL_USER", QStringLiteral("dravolen")),
        env("DRAVOLEN_MYSQL_PASSWORD", QStringLiteral("dravolen")),
        env("DRAVOLEN_MYSQL_DATABASE", QStringLiteral("dravolen_test")) };
}

inline Servidor firebird()
{
    return { env("DRAVOLEN_FB_HOST", QStringLiteral("127.0.0.1")), env("DRAVOLEN_FB_PORT", QStringLiteral("53050")),
        env("DRAVOLEN_FB_USER", QStringLiteral("dravolen")), env("DRAVOLEN_FB_PASSWORD", QStringLiteral("dravolen")),
        env("DRAVOLEN_FB_DATABASE", pastaServidores() + QStringLiteral("/fb/dravolen_test.fdb")) };
}

// The shared server of a server driver identifier (PG, MYSQL, FB); an empty one for the others, whose
// data source is a file or folder the caller names.
inline Servidor doDriver(const QString &driver)
{
    if (driver == QLatin1String("PG"))
        return postgres();
    if (driver == QLatin1String("MYSQL"))
        return mariadb();
    if (driver == QLatin1String("FB"))
        return firebird();
    return {};
}

// A Firebird database opened as a local file (no server): a copy of the script's empty template in
// `pasta`, so that each test program has a file of its own. Empty text when the copy failed.
inline Servidor firebirdLocal(const QString &pasta)
{
    const QString modelo
        = env("DRAVOLEN_FB_LOCAL_TEMPLATE", pastaServidores() + QStringLiteral("/fb/dravolen_local.fdb"));
    const QString copia = QDir(pasta).filePath(QStringLiteral("local.fdb"));
    if (!QFileInfo::exists(copia) && !QFile::copy(modelo, copia))
        return { QString(), QString(), QStringLiteral("dravolen"), QStringLiteral("dravolen"), QString() };
    QFile(copia).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return { QString(), QString(), QStringLiteral("dravolen"), QStringLiteral("dravolen"), copia };
}

// Points the program's data folder (and so Config.ini) at `pasta` for the rest of the process.
inline void usarPastaDados(const QString &pasta)
{
    qputenv("DRAVOLEN_COMMON_APPDATA", QFile::encodeName(pasta));
}

// Full path of Config.ini below a data folder set with usarPastaDados.
inline QString caminhoConfig(const QString &pasta)
{
    return QDir(pasta).filePath(QStringLiteral("Dravolen/Config.ini"));
}

// Writes Config.ini below `pasta` with exactly `conteudo` (UTF-8). Replaces the file.
inline bool escreverConfig(const QString &pasta, const QString &conteudo)
{
    QDir().mkpath(QDir(pasta).filePath(QStringLiteral("Dravolen")));
    QFile file(caminhoConfig(pasta));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray text = conteudo.toUtf8();
    return file.write(text) == text.size();
}

// Writes Config.ini below `pasta` with a Banco section for `driverId` ("FB", "PG", "MySQL", "SQLite" ...)
// and the server's values, followed by `extra` lines (other sections, as INI text). Replaces the file.
inline bool escreverBanco(
    const QString &pasta, const QString &driverId, const Servidor &s, const QString &extra = QString())
{
    const QStringList linhas { QStringLiteral("[Banco]"), QStringLiteral("DriverID=") + driverId,
        QStringLiteral("Server=") + s.host, QStringLiteral("Port=") + s.porta, QStringLiteral("Database=") + s.database,
        QStringLiteral("User_Name=") + s.usuario, QStringLiteral("Password=") + s.senha };
    QString text = linhas.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    if (!extra.isEmpty())
        text += extra + QStringLiteral("\r\n");
    return escreverConfig(pasta, text);
}

// The failure message of a test that needed a server.
inline QString falha(const QString &servidor, const QString &erro)
{
    return QStringLiteral("%1 test server not reachable or refused the test user (%2). Start the servers with "
                          "scripts/test-servers.sh start (make test does).")
        .arg(servidor, erro);
}

} // namespace TestServers
