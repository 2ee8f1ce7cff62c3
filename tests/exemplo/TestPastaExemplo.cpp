/*
 * Checks PrepararPastaExemplo, first called directly and then through its command-line program,
 * each time in a temporary folder of its own. The path helpers name the Config.ini and the SQLite
 * file expected under "Dravolen", and the reading helpers open that SQLite file over a separate
 * connection, so the results are judged from disk. One pair of slots covers a folder without
 * settings and another a folder that already has them. The remaining slots cover the refusal of
 * samples for engine WEB and the program's exit codes, output and written engine. Expected rows
 * are built from LinhasExemplo in the same joined form as the rows read, so whole tables compare
 * as string lists.
 */
#include "common/ArquivosTeste.h"
#include "config/ConfiguracaoIni.h"
#include "config/IniFile.h"
#include "config/Mapeamento.h"
#include "database/DriverBanco.h"
#include "exemplo/PastaExemplo.h"
#include "platform/DravolenError.h"
#include "whatsapp/SimuladorConfig.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest/QTest>

namespace {

QString configDe(const QTemporaryDir &pasta)
{
    return pasta.filePath(QStringLiteral("Dravolen/Config.ini"));
}

QString baseDe(const QTemporaryDir &pasta)
{
    return pasta.filePath(QStringLiteral("Dravolen/") + NomeBaseExemplo);
}

// The integration table's rows, in order, as "destino|texto|nome|conteudo|status".
QStringList linhas(const QString &base)
{
    QStringList lidas;
    // A fresh connection name per call keeps this reader apart from the default connection and
    // from any other the tested code has open on the file.
    const QString nome = QUuid::createUuid().toString();
    {
        // The inner block ends the life of the query and the database handle before removeDatabase
        // runs; Qt warns and leaves queries unusable when a connection is removed while still
        // referenced.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), nome);
        db.setDatabaseName(base);
        // A failed open yields an empty list, the same as an empty table. Callers therefore check
        // the table's statement or the file's existence first.
        if (db.open()) {
            QSqlQuery q(
                QStringLiteral("SELECT DESTINO, TEXTO, NOME_ARQUIVO, ARQUIVO, STATUS FROM INTEGRACAO ORDER BY ID"), db);
            while (q.next())
                lidas << QStringList { q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                    QString::fromUtf8(q.value(3).toByteArray()), q.value(4).toString() }
                             .join(u'|');
        }
    }
    QSqlDatabase::removeDatabase(nome);
    return lidas;
}

QStringList linhasEsperadas(int vezes)
{
    // Builds the samples once per set, sets one after the other, because repeated preparation
    // appends behind the earlier rows. Zero sets give an empty list. The final "0" is the STATUS
    // expected of a row still to be sent.
    QStringList esperadas;
    for (int i = 0; i < vezes; ++i)
        for (const LinhaExemplo &l : LinhasExemplo)
            esperadas << QStringList { QString::fromUtf8(l.destino), QString::fromUtf8(l.texto),
                QString::fromUtf8(l.nomeArquivo), QString::fromUtf8(l.conteudo), QStringLiteral("0") }
                             .join(u'|');
    return esperadas;
}

// The statement SQLite keeps for the table.
QString criacaoGuardada(const QString &base)
{
    // Stays empty when the file cannot be opened or has no such table, which then fails the
    // comparison with the creation statement.
    QString sql;
    const QString nome = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), nome);
        db.setDatabaseName(base);
        if (db.open()) {
            QSqlQuery q(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'INTEGRACAO'"), db);
            if (q.next())
                sql = q.value(0).toString();
        }
    }
    QSqlDatabase::removeDatabase(nome);
    return sql;
}

} // namespace

class TestPastaExemplo : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void novaConfiguracao_data();
    void novaConfiguracao();
    void configuracaoExistente_data();
    void configuracaoExistente();
    void exemplosNaoVaoParaContaReal();
    void linhaDeComando_data();
    void linhaDeComando();
};

void TestPastaExemplo::novaConfiguracao_data()
{
    QTest::addColumn<QString>("motor");
    QTest::addColumn<bool>("exemplos");
    QTest::addColumn<QString>("motorGravado");

    // Each row gives the engine asked for, whether samples are wanted, and the engine expected in
    // Config.ini. The last row has blanks and lower case around the name: " simulador " must be
    // stored as "SIMULADOR".
    QTest::newRow("web") << "WEB" << false << "WEB";
    QTest::newRow("sandbox") << "SIMULADOR" << false << "SIMULADOR";
    QTest::newRow("sandbox in lower case, samples") << " simulador " << true << "SIMULADOR";
}

// A folder without Config.ini gets one naming the folder's SQLite table, made by the dialog's statement.
void TestPastaExemplo::novaConfiguracao()
{
    QFETCH(QString, motor);
    QFETCH(bool, exemplos);
    QFETCH(QString, motorGravado);

    QTemporaryDir pasta;
    try {
        PrepararPastaExemplo({ pasta.path(), motor, exemplos });
    } catch (const DravolenError &e) {
        QFAIL(qPrintable(e.message()));
    }

    const IniFile ini(configDe(pasta));
    const ConfigBanco banco = ConfigBanco::Ler(ini);
    QCOMPARE(banco.identificador(), QStringLiteral("SQLITE"));
    QCOMPARE(banco.DriverID, QStringLiteral("SQLite")); // as the dialog lists and writes it
    // Both sides become absolute paths, so only the location counts and not how the path was
    // spelled in Config.ini.
    QCOMPARE(
        QFileInfo(banco.Database.value_or(QString())).absoluteFilePath(), QFileInfo(baseDe(pasta)).absoluteFilePath());
    // The "(missing)" default separates a key that was written with its default value from one
    // that was left out, which a read with the real default would hide.
    for (const CampoMapeamento &campo : CamposMapeamento)
        QCOMPARE(ini.ReadString(SecaoMapeamento, campo.chave, QStringLiteral("(missing)")), QString(campo.padrao));
    QCOMPARE(ConfigGeral::Ler(ini).Add55, true);
    QCOMPARE(ConfigWhatsApp::Ler(ini).Motor, motorGravado);
    // The sandbox engine gets settings of its own with one number that fails on purpose; for WEB
    // that section must not appear at all.
    if (motorGravado == QLatin1String("SIMULADOR"))
        QCOMPARE(SimuladorConfig::LerDoIni(configDe(pasta)).DestinosComErro, QStringList { "5511900000003" });
    else
        QVERIFY(!ini.SectionExists(QStringLiteral("Simulador")));

    const QString criacao = DriverPorIdentificador(QStringLiteral("SQLITE"))->tabelaCriacao;
    // SQLite keeps the statement without its closing semicolon, so one is added before comparing
    // it with the driver's text.
    QCOMPARE(criacaoGuardada(baseDe(pasta)) + u';', criacao);
    QCOMPARE(linhas(baseDe(pasta)), linhasEsperadas(exemplos ? 1 : 0));
    // The exact list also catches leftovers such as a journal or temporary file. entryList sorts
    // by name, which fixes the order expected here.
    QCOMPARE(QDir(pasta.filePath(QStringLiteral("Dravolen"))).entryList(QDir::Files),
        QStringList({ QStringLiteral("Config.ini"), QString(NomeBaseExemplo) }));
}

void TestPastaExemplo::configuracaoExistente_data()
{
    QTest::addColumn<QByteArray>("conteudo"); // %1: the folder's table
    QTest::addColumn<bool>("exemplos");
    QTest::addColumn<QString>("recusa"); // start of the refusal (%2: Config.ini); empty: accepted
    // -1 means that the database file must not even exist afterwards, which is stricter than a
    // table with no rows; 1 means one set of samples.
    QTest::addColumn<int>("vezesExemplos"); // sample rows in the folder's table afterwards, in sets

    // Lower-case "sqlite" and mixed-case "Simulador" are used here so that acceptance is shown not
    // to depend on the case of either value.
    const QByteArray sandbox("[Banco]\r\nDriverID=sqlite\r\nDatabase=%1\r\n[WhatsApp]\r\nMotor=Simulador\r\n");
    QTest::newRow("an ERP's database, no samples")
        << QByteArray("[Banco]\r\nDriverID=PG\r\nDatabase=erp\r\n") << false << "" << -1;
    QTest::newRow("an ERP's database, samples") << QByteArray("[Banco]\r\nDriverID=PG\r\nDatabase=erp\r\n[WhatsApp]\r\n"
                                                              "Motor=SIMULADOR\r\n")
                                                << true << "%2 does not use the folder's own table" << -1;
    QTest::newRow("another SQLite file, samples")
        << QByteArray("[Banco]\r\nDriverID=SQLite\r\nDatabase=%1.outro\r\n[WhatsApp]\r\nMotor=SIMULADOR\r\n") << true
        << "%2 does not use the folder's own table" << -1;
    QTest::newRow("the folder's table, engine WEB, samples")
        << QByteArray("[Banco]\r\nDriverID=SQLite\r\nDatabase=%1\r\n[WhatsApp]\r\nMotor=WEB\r\n") << true
        << "%2 does not choose the sandbox engine" << -1;
    QTest::newRow("the folder's table, sandbox, samples") << sandbox << true << "" << 1;
    QTest::newRow("the folder's table, sandbox, no samples") << sandbox << false << "" << -1;
}

// A Config.ini already there is never changed; sample rows go only to its own table and sandbox.
void TestPastaExemplo::configuracaoExistente()
{
    QFETCH(QByteArray, conteudo);
    QFETCH(bool, exemplos);
    QFETCH(QString, recusa);
    QFETCH(int, vezesExemplos);

    QTemporaryDir pasta;
    QVERIFY(QDir(pasta.path()).mkpath(QStringLiteral("Dravolen")));
    // The path is put in while the text is still a QString, then the whole is converted to the
    // local 8-bit encoding, so a folder name outside Latin-1 is not lost on the way.
    const QByteArray bytes = QString::fromLatin1(conteudo).replace(QStringLiteral("%1"), baseDe(pasta)).toLocal8Bit();
    escreverBytes(configDe(pasta), bytes);
    // The time is compared as well as the bytes, since rewriting identical content would leave the
    // bytes equal.
    const QDateTime modificado = QFileInfo(configDe(pasta)).lastModified();

    QString erro;
    try {
        // The engine asked for is that of a new Config.ini only.
        PrepararPastaExemplo({ pasta.path(), QStringLiteral("WEB"), exemplos });
    } catch (const DravolenError &e) {
        erro = e.message();
    }
    // An accepted case must have raised nothing at all. A refused one is matched only by its
    // beginning, with the real path of Config.ini in place of %2.
    if (recusa.isEmpty())
        QCOMPARE(erro, QString());
    else
        QVERIFY2(erro.startsWith(QString(recusa).replace(QStringLiteral("%2"), configDe(pasta))), qPrintable(erro));

    QCOMPARE(lerBytes(configDe(pasta)), bytes);
    QCOMPARE(QFileInfo(configDe(pasta)).lastModified(), modificado);
    // Existence is tested before linhas runs, because opening a missing SQLite file can create it.
    QCOMPARE(QFileInfo::exists(baseDe(pasta)), vezesExemplos >= 0);
    if (vezesExemplos >= 0) {
        QCOMPARE(linhas(baseDe(pasta)), linhasEsperadas(vezesExemplos));
        // Asked again, the samples come again: each `make demo` has something to send.
        PrepararPastaExemplo({ pasta.path(), QStringLiteral("WEB"), exemplos });
        // The second call appends and does not replace: one set after the first call, two after
        // the second, with Config.ini still untouched.
        QCOMPARE(linhas(baseDe(pasta)), linhasEsperadas(2 * vezesExemplos));
        QCOMPARE(lerBytes(configDe(pasta)), bytes);
    }
}

// Samples asked for a new folder with engine WEB would go to real numbers: refused, no file written.
void TestPastaExemplo::exemplosNaoVaoParaContaReal()
{
    QTemporaryDir pasta;
    QVERIFY_THROWS_EXCEPTION(DravolenError, PrepararPastaExemplo({ pasta.path(), QStringLiteral("WEB"), true }));
    // Hidden files are included, so a half-written one would be noticed. A "Dravolen" folder that
    // was never created gives an empty list too and passes.
    QCOMPARE(QDir(pasta.filePath(QStringLiteral("Dravolen"))).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestPastaExemplo::linhaDeComando_data()
{
    QTest::addColumn<QStringList>("argumentos"); // %1: the folder
    QTest::addColumn<int>("codigo");
    QTest::addColumn<QString>("saida"); // expected in standard output (codigo 0) or error
    QTest::addColumn<QString>("motor"); // Motor of the Config.ini written; empty: none written

    QTest::newRow("help") << QStringList { "--help" } << 0 << "--motor <MOTOR>"
                          << "";
    QTest::newRow("make run") << QStringList { "--pasta", "%1" } << 0 << "wrote "
                              << "WEB";
    QTest::newRow("make demo") << QStringList { "--pasta", "%1", "--motor", "SIMULADOR", "--exemplos" } << 0
                               << "added 4 sample rows to INTEGRACAO"
                               << "SIMULADOR";
    QTest::newRow("no folder") << QStringList { "--motor", "SIMULADOR" } << 1 << "--pasta DIR is required"
                               << "";
    QTest::newRow("unknown engine") << QStringList { "--pasta", "%1", "--motor", "OUTRO" } << 1
                                    << "unknown engine \"OUTRO\""
                                    << "";
    QTest::newRow("samples for WhatsApp Web")
        << QStringList { "--pasta", "%1", "--exemplos" } << 1 << "sample rows go only to the sandbox engine"
        << "";
}

// The form `make run`, `make demo` and `make screenshots` call, as a program.
void TestPastaExemplo::linhaDeComando()
{
    QFETCH(QStringList, argumentos);
    QFETCH(int, codigo);
    QFETCH(QString, saida);
    QFETCH(QString, motor);

    QTemporaryDir pasta;
    // The folder exists only now, so the placeholder from the data rows is filled in here, on the
    // local copy that QFETCH made.
    for (QString &a : argumentos)
        a.replace(QStringLiteral("%1"), pasta.path());
    QProcess p;
    p.start(QStringLiteral(DRAVOLEN_EXEMPLO), argumentos);
    // False after 30 seconds and also when the program could not be started, so both end the test
    // here.
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    // The stream is picked by the expected exit code, and its text is checked before the code
    // itself, so a failure prints what the program said.
    const QString texto = QString::fromLocal8Bit(codigo == 0 ? p.readAllStandardOutput() : p.readAllStandardError());
    QVERIFY2(texto.contains(saida), qPrintable(texto));
    QCOMPARE(p.exitCode(), codigo);
    // Help and refusals have an empty motor and must leave no Config.ini behind.
    QCOMPARE(QFileInfo::exists(configDe(pasta)), !motor.isEmpty());
    if (!motor.isEmpty())
        QCOMPARE(ConfigWhatsApp::Ler(IniFile(configDe(pasta))).Motor, motor);
}

QTEST_GUILESS_MAIN(TestPastaExemplo)
#include "TestPastaExemplo.moc"
