/*
 * Fixes the exact parameter lines, and their order, that two functions produce:
 * ConfigurarConexao() from the configuration file and CriarConexaoTeste() from a structure of
 * fields. The two differ in order, defaults and spelling for the same driver, so each has its own
 * table of inputs and expected lines. The connections are flattened into a list of texts for the
 * comparison; they either fail to open, as expected, or are not opened at all. A last table lists
 * which SQL identifiers are accepted and which are refused.
 */
#include "database/TestParametrosConexao.h"

#include "common/TestServers.h"
#include "database/SqlDialeto.h"
#include "database/TFDConnection.h"
#include "database/TesteConexao.h"

#include <QFile>
#include <QSqlDatabase>
#include <QTest>

// Lets the structure be stored in a test-data column and read back with QFETCH.
Q_DECLARE_METATYPE(CamposConexaoTeste)

namespace {

// The driver is kept apart from Params(), so it is put in front as a line of its own. Comparing
// the whole list checks values, order and repeated lines at once.
QStringList Linhas(const TFDConnection &con)
{
    return QStringList { QStringLiteral("DriverID=") + con.DriverID() } + con.Params();
}

// A failed QVERIFY leaves only this helper, with the failure recorded; the calling test continues.
void EscreverConfig(const QString &pasta, const QString &conteudo)
{
    QVERIFY(TestServers::escreverConfig(pasta, conteudo));
}

} // namespace

void TestParametrosConexao::initTestCase()
{
    QVERIFY(m_dados.isValid());
    TestServers::usarPastaDados(m_dados.path());
}

void TestParametrosConexao::linhasConfigurarConexao_data()
{
    QTest::addColumn<QString>("config");
    QTest::addColumn<QStringList>("linhas");

    const QString comum = QStringLiteral("Database=erp\nUser_Name=usr\nPassword=segredo\n");
    const QStringList base { QStringLiteral("Database=erp"), QStringLiteral("User_Name=usr"),
        QStringLiteral("Password=segredo") };
    // Builds the expected list for rows whose configuration ends with comum: the driver, the three
    // lines of base, then the driver's own. com("ORA", { utf8 }) therefore gives five lines, the
    // last being CharacterSet=UTF8.
    auto com = [&](const QString &driver, const QStringList &resto) {
        return QStringList { QStringLiteral("DriverID=") + driver } + base + resto;
    };
    const QString utf8 = QStringLiteral("CharacterSet=UTF8");

    // Firebird's list ends with the character set twice, and both lines count in the comparison.
    // The other drivers in this table have it once, as the last line.
    QTest::newRow("FB with server and port")
        << QStringLiteral("[Banco]\nDriverID=FB\nServer=127.0.0.1\nPort=1\n") + comum
        << com("FB",
               { "Server=127.0.0.1", "Port=1", "Protocol=ipTCPIP", "SQLDialect=3", "OpenMode=omOpen", utf8, utf8 });
    // A Server made only of blanks counts as empty, and neither a Server nor a Port line is
    // produced. Protocol=ipTCPIP stays even so.
    QTest::newRow("FB with blank server and port: a local file")
        << QStringLiteral("[Banco]\nDriverID=FB\nServer=   \nPort=\n") + comum
        << com("FB", { "Protocol=ipTCPIP", "SQLDialect=3", "OpenMode=omOpen", utf8, utf8 });
    // The missing file still yields a full list of nine lines: FB as the driver, and the database,
    // user and password keys with nothing after the equals sign.
    QTest::newRow("no Config.ini: FB with every key empty")
        << QString()
        << QStringList { "DriverID=FB", "Database=", "User_Name=", "Password=", "Protocol=ipTCPIP", "SQLDialect=3",
               "OpenMode=omOpen", utf8, utf8 };
    // Unlike Firebird, MySQL keeps a Port that is present and empty as "Port="; only a missing
    // key, as in the next row, gets the default 3306.
    QTest::newRow("MySQL with Port present and empty")
        << QStringLiteral("[Banco]\nDriverID=MySQL\nServer=127.0.0.2\nPort=\n") + comum
        << com("MYSQL", { "Server=127.0.0.2", "Port=", "SSLMode=DISABLED", utf8 });
    QTest::newRow("MySQL with server and port missing") << QStringLiteral("[Banco]\nDriverID=MySQL\n")
            + comum << com("MYSQL", { "Server=127.0.0.1", "Port=3306", "SSLMode=DISABLED", utf8 });
    // Section, key and driver are all in lower case here: the names are matched without regard to
    // case, and the driver comes out as PG.
    QTest::newRow("pg in lower case, defaults")
        << QStringLiteral("[banco]\ndriverid=pg\n") + comum << com("PG", { "Server=127.0.0.1", "Port=5432", utf8 });
    QTest::newRow("MSSQL") << QStringLiteral("[Banco]\nDriverID=MSSQL\nServer=127.0.0.2\n") + comum
                           << com("MSSQL", { "Server=127.0.0.2", "Port=1433", "OSAuthent=No", utf8 });
    QTest::newRow("ORA ignores server and port")
        << QStringLiteral("[Banco]\nDriverID=ORA\nServer=ora01\nPort=1521\n") + comum << com("ORA", { utf8 });
    // Server and Port are set but expected nowhere in the result, since the database is a file.
    QTest::newRow("sqlite in lower case")
        << QStringLiteral("[Banco]\nDriverID=sqlite\nServer=x\nPort=1\n") + comum
        << com("SQLITE", { "Protocol=ipTCPIP", "SQLDialect=3", "OpenMode=ReadWrite", "LockingMode=Normal", utf8 });
    // Paradox and dbf both become DriverID=ODBC, and the ODBCDriver line tells them apart. Its
    // text must match to the last blank.
    QTest::newRow("Paradox as the dialog writes it")
        << QStringLiteral("[Banco]\nDriverID=Paradox\nDatabase=C:\\Pasta\\Dados\\\nUser_Name=\nPassword=\n")
        << QStringList { "DriverID=ODBC", "Database=C:\\Pasta\\Dados\\",
               "User_Name=", "Password=", "ODBCDriver=Microsoft Paradox Driver (*.db )", utf8 };
    QTest::newRow("dbf in lower case") << QStringLiteral("[Banco]\nDriverID=dbf\n") + comum
                                       << com("ODBC", { "ODBCDriver=Microsoft dBase Driver (*.dbf)", utf8 });
    // An empty key is taken as it stands and gives an empty driver, whereas a missing one leads to
    // FB. Server is dropped, because no driver claims it.
    QTest::newRow("DriverID present and empty: no default")
        << QStringLiteral("[Banco]\nDriverID=\nServer=h\n") + comum << com("", { utf8 });
    QTest::newRow("unknown identifier in upper case")
        << QStringLiteral("[Banco]\nDriverID=Access\n") + comum << com("ACCESS", { utf8 });
    // The blank inside the port and the semicolon inside the password must come through unchanged:
    // values are neither checked nor split at this stage.
    QTest::newRow("values as stored, inner blanks kept")
        << QStringLiteral("[Banco]\nDriverID=PG\nServer=my host\nPort=54 32\nDatabase=a b\nUser_Name=u\nPassword=p;q\n")
        << QStringList { "DriverID=PG", "Database=a b", "User_Name=u", "Password=p;q", "Server=my host", "Port=54 32",
               utf8 };
}

void TestParametrosConexao::linhasConfigurarConexao()
{
    QFETCH(QString, config);
    QFETCH(QStringList, linhas);

    // Removes the previous row's file, so that the row with a null config really runs without one.
    QFile::remove(TestServers::caminhoConfig(m_dados.path()));
    if (!config.isNull())
        EscreverConfig(m_dados.path(), config);

    TFDConnection con;
    QString erro = QStringLiteral("stale");
    const bool ok = ConfigurarConexao(&con, erro);
    // Compared after the opening has failed, so a failure has to leave the parameters in place.
    // This includes the row without a configuration file.
    QCOMPARE(Linhas(con), linhas);
    // None of these reaches a usable data source here; each fails with a message of its own.
    QVERIFY(!ok);
    QVERIFY(!erro.isEmpty());
    QVERIFY(!con.Connected());
    QVERIFY2(QSqlDatabase::connectionNames().isEmpty(), qPrintable(QSqlDatabase::connectionNames().join(u',')));
}

void TestParametrosConexao::semObjetoDeConexao()
{
    QString erro = QStringLiteral("stale");
    // A null connection is refused without a message: the result is false, and the old text is
    // cleared instead of being left for the caller to show.
    QVERIFY(!ConfigurarConexao(nullptr, erro));
    QVERIFY(erro.isEmpty());
}

void TestParametrosConexao::linhasConexaoTeste_data()
{
    QTest::addColumn<CamposConexaoTeste>("campos");
    QTest::addColumn<QStringList>("linhas");

    const QString utf8 = QStringLiteral("CharacterSet=UTF8");
    // Only driver, host and port vary between rows; the other three fields are fixed and
    // correspond to the lines in base.
    auto campos = [](const char *driver, const char *host, const char *porta) {
        return CamposConexaoTeste { QLatin1String(driver), QLatin1String(host), QLatin1String(porta),
            QStringLiteral("banco"), QStringLiteral("usr"), QStringLiteral("pw") };
    };
    const QStringList base { "Database=banco", "User_Name=usr", "Password=pw" };

    // Empty fields are passed on as "Server=" and "Port=", where ConfigurarConexao() leaves them
    // out for Firebird. The character set comes once, ahead of the protocol lines, and there is no
    // OpenMode.
    QTest::newRow("FB passes empty server and port, no open mode") << campos("FB", "", "")
                                                                   << QStringList { "DriverID=FB" } + base
            + QStringList { "Server=", "Port=", utf8, "Protocol=ipTCPIP", "SQLDialect=3" };
    // The same driver through ConfigurarConexao() has neither server nor port; here both are
    // passed, and OSAuthent=No follows.
    QTest::newRow("ORA passes server, port and OSAuthent")
        << campos("ORA", "ora01", "1521")
        << QStringList { "DriverID=ORA" } + base + QStringList { "Server=ora01", "Port=1521", utf8, "OSAuthent=No" };
    // The driver stays MySQL, while ConfigurarConexao() turns it into MYSQL.
    QTest::newRow("MySQL keeps the listed spelling") << campos("MySQL", "127.0.0.1", "3306")
                                                     << QStringList { "DriverID=MySQL" } + base
            + QStringList { "Server=127.0.0.1", "Port=3306", utf8, "SSLMode=DISABLED" };
    QTest::newRow("PG") << campos("PG", "h", "5432")
                        << QStringList { "DriverID=PG" } + base + QStringList { "Server=h", "Port=5432", utf8 };
    QTest::newRow("MSSQL") << campos("MSSQL", "h",
        "") << QStringList { "DriverID=MSSQL" } + base + QStringList { "Server=h", "Port=", utf8, "OSAuthent=No" };
    // Host and port are given to show that they are left out, together with the protocol and
    // locking lines that ConfigurarConexao() adds for SQLite.
    QTest::newRow("SQLite: nothing particular")
        << campos("SQLite", "h", "1") << QStringList { "DriverID=SQLite" } + base + QStringList { utf8 };
    // base is not used: for the two ODBC file formats user, password and character set are left
    // out as well, although the fields are filled.
    QTest::newRow("DBF: driver and folder only") << campos("DBF", "h",
        "1") << QStringList { "DriverID=ODBC", "Database=banco", "ODBCDriver=Microsoft dBase Driver (*.dbf)" };
    QTest::newRow("Paradox: driver and folder only") << campos("Paradox", "h",
        "1") << QStringList { "DriverID=ODBC", "Database=banco", "ODBCDriver=Microsoft Paradox Driver (*.db )" };
}

void TestParametrosConexao::linhasConexaoTeste()
{
    QFETCH(CamposConexaoTeste, campos);
    QFETCH(QStringList, linhas);

    // The object is built but not opened, so the lines can be checked without a server; the last
    // check confirms that it stays closed.
    const auto con = CriarConexaoTeste(campos);
    QCOMPARE(Linhas(*con), linhas);
    QVERIFY(!con->Connected());
}

void TestParametrosConexao::identificadores_data()
{
    QTest::addColumn<QString>("nome");
    QTest::addColumn<bool>("aceito");

    QTest::newRow("plain") << "INTEGRACAO" << true;
    // An underscore may come first, and digits and the dollar sign may follow; a digit in first
    // place is refused further down.
    QTest::newRow("underscore and digits") << "_tab_1$" << true;
    QTest::newRow("accented letters") << "INTEGRAÇÃO" << true;
    QTest::newRow("schema-qualified") << "erp.INTEGRACAO" << true;
    // Three parts are the limit: a.b.c.d is refused below.
    QTest::newRow("three parts") << "db.dbo.INTEGRACAO" << true;
    QTest::newRow("double quotes") << "\"Minha Tabela\"" << true;
    // A doubled quote stands for one quote character inside the name. In "a"b" further down, the
    // single quote ends the name after a, and what follows makes it invalid.
    QTest::newRow("doubled quote inside") << "\"a\"\"b\"" << true;
    QTest::newRow("brackets") << "[Minha Tabela]" << true;
    QTest::newRow("back-quotes") << "`minha-tabela`" << true;
    // Each part may have its own style of quoting.
    QTest::newRow("quoted schema part") << "\"erp\".[INTEGRACAO]" << true;

    // From here on the names must be refused, because they are malformed or would add something to
    // the statement they are placed in.
    QTest::newRow("empty") << "" << false;
    QTest::newRow("starts with a digit") << "1TAB" << false;
    QTest::newRow("blank inside") << "MINHA TABELA" << false;
    // The name is judged as given, without trimming: " ID" is refused though "ID" alone would have
    // the form of a plain name.
    QTest::newRow("surrounding blank") << " ID" << false;
    QTest::newRow("statement injected") << "INTEGRACAO; DROP TABLE X" << false;
    QTest::newRow("comment") << "ID--" << false;
    QTest::newRow("expression") << "STATUS=1 OR 1" << false;
    QTest::newRow("unterminated quote") << "\"abc" << false;
    QTest::newRow("quote closed early") << "\"a\"b\"" << false;
    // The bracket closes after a, so the rest of the text lies outside the quoting and makes the
    // name invalid.
    QTest::newRow("bracket escaping out") << "[a]; DELETE FROM X; --]" << false;
    QTest::newRow("empty quotes") << "\"\"" << false;
    // Each part between dots needs at least one character, which also rules out a dot at the end.
    QTest::newRow("empty part") << "erp..T" << false;
    QTest::newRow("trailing dot") << "erp." << false;
    QTest::newRow("four parts") << "a.b.c.d" << false;
    // Quoting permits blanks and hyphens, but not a line break.
    QTest::newRow("line break in quotes") << "\"a\nb\"" << false;
}

void TestParametrosConexao::identificadores()
{
    QFETCH(QString, nome);
    QFETCH(bool, aceito);

    QString erro;
    QCOMPARE(IdentificadorSqlValido(nome, &erro), aceito);
    if (aceito) {
        QVERIFY(erro.isEmpty());
    } else {
        // The message must repeat the refused name, so the user can tell which one is meant.
        QVERIFY2(erro.contains(nome), qPrintable(erro));
    }
}

QTEST_GUILESS_MAIN(TestParametrosConexao)
