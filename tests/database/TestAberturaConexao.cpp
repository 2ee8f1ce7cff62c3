/*
 * Checks how a connection is configured and opened on real data sources, and what is reported when
 * that fails. Tests write a configuration into a temporary data folder, hand a TFDConnection to
 * ConfigurarConexao() and examine the result, the error text and the connections Qt has
 * registered. The folder is set once for the whole program, so the tests share one configuration
 * file and have to write or remove it before opening. After each test row no Qt connection may be
 * left, which is why connections and queries live in local scopes and end in that order: query
 * first, connection after.
 */
#include "database/TestAberturaConexao.h"

#include "common/TestServers.h"
#include "config/Senha.h"
#include "database/SqlDialeto.h"
#include "database/TFDConnection.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QThread>
#include <ctime>
#include <latch>
#include <memory>
#include <vector>

using TestServers::Servidor;

// Lets the structure travel through a test-data column and QFETCH.
Q_DECLARE_METATYPE(TestServers::Servidor)

namespace {

// Firebird's SELECT needs a FROM clause, and RDB$DATABASE holds exactly one row, so both forms
// return a single row with the value 1.
QString SelectUm(const QString &driver)
{
    return driver == QLatin1String("FB") ? QStringLiteral("SELECT 1 FROM RDB$DATABASE") : QStringLiteral("SELECT 1");
}

// A table name of this program and process, so parallel test programs never meet.
QString TabelaPropria(const char *prefixo)
{
    // With the prefix DRV_DATAHORA and process number 4711 the name is DRV_DATAHORA_4711.
    return QStringLiteral("%1_%2").arg(QLatin1String(prefixo)).arg(QCoreApplication::applicationPid());
}

} // namespace

void TestAberturaConexao::initTestCase()
{
    // m_dados holds the configuration and m_arquivos the database files. Both must exist before
    // the data functions run, since rows contain paths inside m_arquivos.
    QVERIFY(m_dados.isValid());
    QVERIFY(m_arquivos.isValid());
    TestServers::usarPastaDados(m_dados.path());
}

// Runs after each row, passed or failed, so a connection left behind is reported, by name, on the
// row that left it.
void TestAberturaConexao::cleanup()
{
    // Every path of every operation releases its Qt connection.
    QVERIFY2(QSqlDatabase::connectionNames().isEmpty(), qPrintable(QSqlDatabase::connectionNames().join(u',')));
}

// The data sources every opening test runs on: driver identifier and settings.
void TestAberturaConexao::servidores()
{
    // The identifiers are in mixed case (MySQL, SQLite), so tests convert them to upper case
    // before comparing them or choosing a query.
    QTest::addColumn<QString>("driver");
    QTest::addColumn<Servidor>("servidor");

    QTest::newRow("PostgreSQL") << "PG" << TestServers::postgres();
    QTest::newRow("MariaDB") << "MySQL" << TestServers::mariadb();
    QTest::newRow("Firebird server") << "FB" << TestServers::firebird();
    QTest::newRow("Firebird local file") << "FB" << TestServers::firebirdLocal(m_arquivos.path());

    const QString sqlite = QDir(m_arquivos.path()).filePath(QStringLiteral("base.db"));
    // Several tests call this function; the first call creates the file and later ones keep it
    // with whatever it then holds.
    if (!QFileInfo::exists(sqlite)) {
        QFile file(sqlite);
        QVERIFY(file.open(QIODevice::WriteOnly)); // an empty file is a valid, empty SQLite database
    }
    // Only the last field, the database path, is filled: the file needs no host, port, user or
    // password.
    QTest::newRow("SQLite file") << "SQLite" << Servidor { QString(), QString(), QString(), QString(), sqlite };
}

void TestAberturaConexao::abreEmCadaServidor_data()
{
    servidores();
}

void TestAberturaConexao::abreEmCadaServidor()
{
    QFETCH(QString, driver);
    QFETCH(Servidor, servidor);
    QVERIFY(TestServers::escreverBanco(m_dados.path(), driver, servidor));

    TFDConnection con;
    QString erro;
    QVERIFY2(ConfigurarConexao(&con, erro), qPrintable(TestServers::falha(QTest::currentDataTag(), erro)));
    QVERIFY(erro.isEmpty());
    QVERIFY(con.Connected());
    // The identifier comes back in upper case whatever the configuration's spelling: MySQL gives
    // MYSQL.
    QCOMPARE(con.identificador(), driver.toUpper());
    {
        // The inner block destroys the query before Close(), because Qt wants no live query on a
        // connection that is being removed.
        QSqlQuery query(con.database());
        QVERIFY2(query.exec(SelectUm(driver.toUpper())), qPrintable(query.lastError().text()));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toInt(), 1);
    }
    con.Close();
    QVERIFY(!con.Connected());
}

void TestAberturaConexao::falhaComMensagemDaCamada_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<Servidor>("servidor");
    // A fragment that must appear in the error, compared without regard to case, so the rest of a
    // driver's wording may vary between versions.
    QTest::addColumn<QString>("trecho");

    // The three helpers take working settings by value and spoil one field each, so the originals
    // stay intact for the rows that follow. Port 1 serves as a port where nothing listens.
    auto senha = [](Servidor s) {
        s.senha = QStringLiteral("errada");
        return s;
    };
    auto porta = [](Servidor s) {
        s.porta = QStringLiteral("1");
        return s;
    };
    auto banco = [this](Servidor s) {
        s.database = QDir(m_arquivos.path()).filePath(QStringLiteral("nao-existe.fdb"));
        return s;
    };
    const Servidor pg = TestServers::postgres();
    const Servidor my = TestServers::mariadb();
    const Servidor fb = TestServers::firebird();
    // Host and port are empty, which makes Firebird open the database as a local file. The path is
    // empty too, because banco() fills it in with a file that does not exist.
    const Servidor local { QString(), QString(), QStringLiteral("dravolen"), QStringLiteral("dravolen"), QString() };

    QTest::newRow("PostgreSQL wrong password") << "PG" << senha(pg) << "password authentication failed";
    QTest::newRow("PostgreSQL wrong port") << "PG" << porta(pg) << "127.0.0.1";
    // The structure is filled by position: host, port, user, password, database. Only the last
    // differs from the working settings, so the login itself is valid.
    QTest::newRow("PostgreSQL missing database")
        << "PG" << Servidor { pg.host, pg.porta, pg.usuario, pg.senha, "nao_existe" } << "nao_existe";
    QTest::newRow("MariaDB wrong password") << "MySQL" << senha(my) << "Access denied";
    QTest::newRow("MariaDB wrong port") << "MySQL" << porta(my) << "127.0.0.1";
    QTest::newRow("Firebird server wrong password") << "FB" << senha(fb) << "password";
    QTest::newRow("Firebird server wrong port") << "FB" << porta(fb) << "127.0.0.1";
    QTest::newRow("Firebird server missing database file") << "FB" << banco(fb) << "nao-existe.fdb";
    QTest::newRow("Firebird local missing database file") << "FB" << banco(local) << "nao-existe.fdb";
    // The PostgreSQL settings only provide a filled-in address here: on port 1 the attempt fails
    // before user or password matter.
    QTest::newRow("SQL Server through FreeTDS, nothing listening") << "MSSQL" << porta(pg) << "Unable to connect";
    // A database is named: with none, no driver is tried (semFonteConfigurada).
    QTest::newRow("Oracle driver absent") << "ORA" << banco(local) << "Driver not loaded";
    QTest::newRow("dBase ODBC driver absent")
        << "DBF" << Servidor { {}, {}, {}, {}, m_arquivos.path() } << "Microsoft dBase Driver (*.dbf)";
    // The blank before the closing parenthesis belongs to the driver's name; without it the
    // fragment would not match.
    QTest::newRow("Paradox ODBC driver absent")
        << "Paradox" << Servidor { {}, {}, {}, {}, m_arquivos.path() } << "Microsoft Paradox Driver (*.db )";
    // An unknown or empty identifier is not refused beforehand: the expected text is Qt's own
    // message for a driver it cannot load.
    QTest::newRow("unknown driver") << "Access" << banco(local) << "Driver not loaded";
    QTest::newRow("empty driver") << "" << banco(local) << "Driver not loaded";
}

void TestAberturaConexao::falhaComMensagemDaCamada()
{
    QFETCH(QString, driver);
    QFETCH(Servidor, servidor);
    QFETCH(QString, trecho);
    QVERIFY(TestServers::escreverBanco(m_dados.path(), driver, servidor));

    TFDConnection con;
    QString erro;
    // Refusal alone is not enough: the object must also be closed, and the message must hold more
    // than blanks, before its content is compared.
    QVERIFY(!ConfigurarConexao(&con, erro));
    QVERIFY(!con.Connected());
    QVERIFY(!erro.trimmed().isEmpty());
    QVERIFY2(erro.contains(trecho, Qt::CaseInsensitive), qPrintable(erro));
    // The password never shows in the message.
    QVERIFY2(servidor.senha.isEmpty() || !erro.contains(servidor.senha), qPrintable(erro));
}

void TestAberturaConexao::senhaProtegida()
{
    TestServers::Servidor pg = TestServers::postgres();
    // The configuration receives the protected form, while the server accepts only the plain one.
    // A successful login therefore shows that the password was converted back on the way to the
    // driver.
    pg.senha = ProtegerSenha(pg.senha);
    // Without this check the test would also pass if ProtegerSenha() returned its input unchanged.
    QVERIFY(pg.senha != TestServers::postgres().senha);
    QVERIFY(TestServers::escreverBanco(m_dados.path(), QStringLiteral("PG"), pg));

    TFDConnection con;
    QString erro;
    QVERIFY2(ConfigurarConexao(&con, erro), qPrintable(TestServers::falha(QStringLiteral("PostgreSQL"), erro)));
    QVERIFY(con.Params().contains(QStringLiteral("Password=") + TestServers::postgres().senha));
}

void TestAberturaConexao::sqliteAusenteNaoECriado()
{
    // SQLite by default creates a missing file when it opens one, so a mistyped path would
    // otherwise turn into a new, empty database. The last check shows that the refused attempt
    // left no such file behind.
    const QString ausente = QDir(m_arquivos.path()).filePath(QStringLiteral("ausente.db"));
    QVERIFY(TestServers::escreverBanco(m_dados.path(), QStringLiteral("SQLite"), Servidor { {}, {}, {}, {}, ausente }));

    TFDConnection con;
    QString erro;
    QVERIFY(!ConfigurarConexao(&con, erro));
    QVERIFY2(erro.contains(QStringLiteral("ausente.db")), qPrintable(erro));
    QVERIFY(!QFileInfo::exists(ausente));
}

void TestAberturaConexao::conexaoAbertaEReconfigurada()
{
    QVERIFY(TestServers::escreverBanco(m_dados.path(), QStringLiteral("PG"), TestServers::postgres()));
    TFDConnection con;
    QString erro;
    QVERIFY2(ConfigurarConexao(&con, erro), qPrintable(TestServers::falha(QStringLiteral("PostgreSQL"), erro)));
    // The baseline for the count below: one open object means one registered Qt connection.
    QCOMPARE(QSqlDatabase::connectionNames().size(), 1);

    // An open connection passed again is closed and reconfigured from the file as it is now.
    QVERIFY(TestServers::escreverBanco(m_dados.path(), QStringLiteral("MySQL"), TestServers::mariadb()));
    QVERIFY2(ConfigurarConexao(&con, erro), qPrintable(TestServers::falha(QStringLiteral("MariaDB"), erro)));
    // Still 1 and not 2: the PostgreSQL connection was removed, not left registered beside the
    // MariaDB one. The driver name then shows that the one remaining is the new one.
    QCOMPARE(QSqlDatabase::connectionNames().size(), 1);
    QCOMPARE(con.database().driverName(), QStringLiteral("QMYSQL"));

    // A failed reconfiguration leaves it closed, with nothing left registered.
    QVERIFY(
        TestServers::escreverBanco(m_dados.path(), QStringLiteral("PG"), Servidor { "127.0.0.1", "1", "x", "y", "z" }));
    QVERIFY(!ConfigurarConexao(&con, erro));
    QVERIFY(!con.Connected());
    QVERIFY(QSqlDatabase::connectionNames().isEmpty());
}

void TestAberturaConexao::semFonteConfigurada_data()
{
    QTest::addColumn<QString>("config"); // Config.ini's text; null: no file

    QTest::newRow("no Config.ini") << QString();
    QTest::newRow("Banco without Database") << QStringLiteral("[Banco]\r\nDriverID=FB\r\nServer=127.0.0.1\r\n");
    // Here the key is present but blank, while in the row above it is absent; both must lead to
    // the same message. addRow() formats the row's name, for instance "PG, empty Database".
    for (const char *driver : { "FB", "PG", "SQLite", "MySQL" }) {
        QTest::addRow("%s, empty Database", driver)
            << QStringLiteral("[Banco]\r\nDriverID=%1\r\nServer=127.0.0.1\r\nDatabase=\r\n").arg(QLatin1String(driver));
    }
}

// The first start of a new installation: a driver's error about an empty file name said nothing useful.
void TestAberturaConexao::semFonteConfigurada()
{
    QFETCH(QString, config);
    const QString caminho = TestServers::caminhoConfig(m_dados.path());
    // Clears what an earlier test or row wrote, so that a null config really means that no file
    // exists. An empty but non-null text would still be written as a file.
    QFile::remove(caminho);
    if (!config.isNull())
        QVERIFY(TestServers::escreverConfig(m_dados.path(), config));

    TFDConnection con;
    QString erro;
    QVERIFY(!ConfigurarConexao(&con, erro));
    // Compared in full, not by fragment: the text is the same for each driver, so none of them
    // adds an error of its own.
    QCOMPARE(erro, QStringLiteral("Nenhuma fonte de dados configurada (Config.ini, seção [Banco])."));
    QVERIFY(!con.Connected());
    QFile::remove(caminho);
}

void TestAberturaConexao::modoIni_data()
{
    QTest::addColumn<QString>("pasta");
    QTest::addColumn<QString>("erroEsperado"); // empty: the folder is usable

    const QString ausente = QStringLiteral("Pasta de arquivos INI não encontrada.");
    QTest::newRow("existing folder") << m_arquivos.path() << QString();
    // modoIni() looks for "lower-case" in this row's name to choose the spelling "ini", so
    // renaming the row would drop that case. The trailing slash also checks that a folder is
    // recognised with one.
    QTest::newRow("existing folder, lower-case ini") << m_arquivos.path() + u'/' << QString();
    QTest::newRow("missing folder") << m_arquivos.path() + QStringLiteral("/nao-existe") << ausente;
    // No folder named is no data source at all, not a folder that went missing.
    QTest::newRow("empty Database") << QString() << QString::fromUtf8(TextoSemFonteDados);
}

void TestAberturaConexao::modoIni()
{
    QFETCH(QString, pasta);
    QFETCH(QString, erroEsperado);
    const bool ok = erroEsperado.isEmpty();
    const QString driver = QString::fromLatin1(QTest::currentDataTag()).contains(QLatin1String("lower-case"))
        ? QStringLiteral("ini")
        : QStringLiteral("INI");
    QVERIFY(TestServers::escreverBanco(m_dados.path(), driver, Servidor { {}, {}, {}, {}, pasta }));

    TFDConnection con;
    // Both starting values are markers. The driver must survive the call, while the error text
    // must be replaced, and on success that means emptied.
    con.setDriverID(QStringLiteral("untouched"));
    QString erro = QStringLiteral("stale");
    QCOMPARE(ConfigurarConexao(&con, erro), ok);
    QCOMPARE(erro, erroEsperado);
    // Only the folder is checked: the connection object is left as it was.
    QCOMPARE(con.DriverID(), QStringLiteral("untouched"));
    QVERIFY(con.Params().isEmpty());
}

void TestAberturaConexao::vinteThreadsAoMesmoTempo_data()
{
    servidores();
}

void TestAberturaConexao::vinteThreadsAoMesmoTempo()
{
    QFETCH(QString, driver);
    QFETCH(Servidor, servidor);
    QVERIFY(TestServers::escreverBanco(m_dados.path(), driver, servidor));

    constexpr int kThreads = 20;
    // Nobody passes the latch until the twentieth thread has arrived, so the openings overlap
    // instead of following the order in which the threads start.
    std::latch largada(kThreads);
    // One element per thread, allocated before any thread starts. As each thread writes only its
    // own, no lock is needed.
    std::vector<QString> erros(kThreads);
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value because the loop goes on changing it; the latch and the
        // results are shared by reference.
        threads.emplace_back(QThread::create([&, i] {
            largada.arrive_and_wait();
            // Each thread has its own connection, since Qt lets a connection be used only from the
            // thread that created it.
            TFDConnection con;
            QString erro;
            if (!ConfigurarConexao(&con, erro)) {
                erros[i] = erro.isEmpty() ? QStringLiteral("failed without a message") : erro;
                return;
            }
            // Declared after con, so it is destroyed before con on leaving the lambda.
            QSqlQuery query(con.database());
            if (!query.exec(SelectUm(driver.toUpper())) || !query.next())
                erros[i] = query.lastError().text();
        }));
        threads.back()->start();
    }
    // The threads are joined before their results are read. Each wait ends after 120000 ms, two
    // minutes, so a blocked opening fails the test instead of hanging it.
    for (auto &thread : threads)
        QVERIFY(thread->wait(QDeadlineTimer(120000)));
    for (int i = 0; i < kThreads; ++i)
        QVERIFY2(erros[i].isEmpty(), qPrintable(QStringLiteral("thread %1: %2").arg(i).arg(erros[i])));
}

void TestAberturaConexao::dataEHoraAtuaisNoUpdate_data()
{
    servidores();
}

void TestAberturaConexao::dataEHoraAtuaisNoUpdate()
{
    QFETCH(QString, driver);
    QFETCH(Servidor, servidor);
    QVERIFY(TestServers::escreverBanco(m_dados.path(), driver, servidor));

    TFDConnection con;
    QString erro;
    QVERIFY2(ConfigurarConexao(&con, erro), qPrintable(TestServers::falha(QTest::currentDataTag(), erro)));
    const QString tabela = TabelaPropria("DRV_DATAHORA");
    // The date and time expressions are chosen by this identifier, taken from the open connection
    // and not from the row's spelling.
    const QString id = con.identificador();
    {
        QSqlQuery query(con.database());
        // The result is ignored: normally there is nothing to drop, but a table left by an
        // interrupted run with the same process number would make CREATE TABLE fail.
        query.exec(QStringLiteral("DROP TABLE ") + tabela);
        QVERIFY2(
            query.exec(
                QStringLiteral("CREATE TABLE %1 (ID INTEGER, DATA_PROCESSADO DATE, HORA_PROCESSADO TIME)").arg(tabela)),
            qPrintable(query.lastError().text()));
        // Only ID is given, so both date columns start as null and the checks below can be met
        // only by the UPDATE.
        QVERIFY(query.exec(QStringLiteral("INSERT INTO %1 (ID) VALUES (1)").arg(tabela)));
        // The statement shape of marking a record processed, with the dialect's expressions.
        QVERIFY2(query.exec(QStringLiteral("UPDATE %1 SET DATA_PROCESSADO = %2, HORA_PROCESSADO = %3 WHERE ID = 1")
                                .arg(tabela, ExpressaoDataAtual(id), ExpressaoHoraAtual(id))),
            qPrintable(query.lastError().text()));
        QVERIFY(query.exec(QStringLiteral("SELECT DATA_PROCESSADO, HORA_PROCESSADO FROM %1").arg(tabela)));
        QVERIFY(query.next());
        QVERIFY(!query.value(0).isNull());
        QVERIFY(!query.value(1).isNull());
        query.exec(QStringLiteral("DROP TABLE ") + tabela);
    }
}

// An embedded database has no clock of its own: the processing date and time are the machine's
// local ones, not UTC (a business system in Brazil would otherwise see sends three hours late).
void TestAberturaConexao::sqliteUsaHoraLocal()
{
    // A null value means that the variable was not set; the guard then removes it again instead of
    // leaving it defined and empty.
    const QByteArray tzAnterior = qgetenv("TZ");
    // Fixing the zone makes the result independent of the machine's own. At 12:00 UTC the local
    // clock shows 09:00, a gap of 10800 seconds against the 1800 allowed below. tzset() makes the
    // C library take up the new value.
    qputenv("TZ", "America/Sao_Paulo");
    tzset();
    // A failed QVERIFY2 returns early, so the zone is restored by a guard that runs on every way
    // out of the function.
    auto restaura = qScopeGuard([&] {
        if (tzAnterior.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", tzAnterior);
        tzset();
    });

    const QString sqlite = QDir(m_arquivos.path()).filePath(QStringLiteral("horalocal.db"));
    TFDConnection con;
    // The connection is set up by hand and opened directly, without ConfigurarConexao() or the
    // configuration file, so driver and identifier both have to be given.
    con.setDriverID(QStringLiteral("SQLITE"));
    con.setIdentificador(QStringLiteral("SQLITE"));
    con.setDatabase(sqlite);
    QString erro;
    QVERIFY2(con.Open(erro), qPrintable(erro));
    {
        QSqlQuery query(con.database());
        QVERIFY2(query.exec(QStringLiteral("SELECT %1, %2")
                                .arg(ExpressaoDataAtual(QStringLiteral("SQLITE")),
                                    ExpressaoHoraAtual(QStringLiteral("SQLITE")))),
            qPrintable(query.lastError().text()));
        QVERIFY(query.next());
        // SQLite returns the two expressions as text, read here as ISO; text that is not an ISO
        // date leaves lida invalid.
        const QDateTime lida(QDate::fromString(query.value(0).toString(), Qt::ISODate),
            QTime::fromString(query.value(1).toString(), Qt::ISODate));
        QVERIFY2(lida.isValid(), qPrintable(query.value(0).toString() + u' ' + query.value(1).toString()));
        // Minutes apart at most; UTC would be three hours off.
        QVERIFY2(qAbs(lida.secsTo(QDateTime::currentDateTime())) < 30 * 60, qPrintable(lida.toString(Qt::ISODate)));
    }
}

QTEST_GUILESS_MAIN(TestAberturaConexao)
