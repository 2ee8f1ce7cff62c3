/*
 * Checks where the data folder and its files are placed, how an old Config.ini beside the program
 * is moved there, and how the default field mapping is completed. Each test runs in a temporary
 * tree: init() redirects both the common folder and the program folder, which are process-wide
 * settings, and cleanup() puts them back. ObterCaminhoConfig() creates the folder and migrates as
 * a side effect, so the tests lay out their files before the first call to it.
 */
#include "config/TestDataFolder.h"
#include "common/ArquivosTeste.h"

#include "config/DataFolder.h"
#include "config/IniFile.h"
#include "config/Mapeamento.h"
#include "platform/DravolenError.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QtConcurrent>

void TestDataFolder::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    // Both old values are taken before either is replaced.
    m_savedCommon = qgetenv("DRAVOLEN_COMMON_APPDATA");
    m_savedProgram = CaminhoAplicacao();
    qputenv("DRAVOLEN_COMMON_APPDATA", QFile::encodeName(m_dir->filePath(QStringLiteral("common"))));
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("programa")));
    // Without the trailing separator on purpose: the program folder always carries one.
    DefinirCaminhoAplicacao(m_dir->filePath(QStringLiteral("programa")));
}

void TestDataFolder::cleanup()
{
    qputenv("DRAVOLEN_COMMON_APPDATA", m_savedCommon);
    DefinirCaminhoAplicacao(m_savedProgram);
}

// Each value is a path relative to the temporary folder.
void TestDataFolder::pathsUnderTheCommonFolder_data()
{
    QTest::addColumn<QString>("common");
    QTest::newRow("missing parents") << QStringLiteral("a/b/c");
    QTest::newRow("trailing separator") << QStringLiteral("a/");
    QTest::newRow("existing folder") << QString();
}

void TestDataFolder::pathsUnderTheCommonFolder()
{
    QFETCH(QString, common);
    const QString base = m_dir->filePath(common);
    qputenv("DRAVOLEN_COMMON_APPDATA", QFile::encodeName(base));
    // cleanPath() removes the doubled separator of the "a/" row: a//Dravolen is expected as
    // a/Dravolen.
    const QString folder = QDir::cleanPath(base + QStringLiteral("/Dravolen"));

    const QString config = ObterCaminhoConfig();
    QCOMPARE(config, folder + QStringLiteral("/Config.ini"));
    // Asking for the path is enough to create the folder with all its missing parents.
    QVERIFY(QFileInfo(folder).isDir());
    QVERIFY(!QFile::exists(config)); // the first write creates it, not the path operation
    QCOMPARE(ObterCaminhoCache(), folder + QStringLiteral("/DravolenCache.db"));
    QVERIFY(!QFile::exists(ObterCaminhoCache()));
}

// An empty base gives a relative path, so the folder lands in the current directory. The test
// moves there first to keep it inside the temporary tree.
void TestDataFolder::noCommonFolderGivesRelativeFolder()
{
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
    const QString folder = ObterPastaDados(QString());
    // Put back before the checks: a failed QCOMPARE returns at once and would leave later tests in
    // a folder that gets deleted.
    QDir::setCurrent(previous);
    QCOMPARE(folder, QStringLiteral("Dravolen"));
    QVERIFY(QFileInfo(m_dir->filePath(QStringLiteral("Dravolen"))).isDir());
}

void TestDataFolder::uncreatableFolderThrows()
{
    // A regular file in the way of the folder: creation fails even for root.
    const QString blocker = m_dir->filePath(QStringLiteral("blocker"));
    escreverBytes(blocker, "x");
    qputenv("DRAVOLEN_COMMON_APPDATA", QFile::encodeName(blocker + QStringLiteral("/sub")));
    // Both operations share one signature, so a list of function pointers can run the same checks
    // on each.
    for (const auto &operation : { &ObterCaminhoConfig, &ObterCaminhoCache }) {
        try {
            operation();
            // Reached only when nothing was thrown; QFAIL records the failure and returns from the
            // test.
            QFAIL("the path operation did not fail");
        } catch (const DravolenError &error) {
            QVERIFY2(error.message().contains(QStringLiteral("Dravolen")), qPrintable(error.message()));
            // A message that ended with a colon would announce a cause and give none.
            QVERIFY2(!error.message().endsWith(u':'), qPrintable(error.message()));
        }
    }
}

// The first three columns say which files exist beforehand, the others what must be left. The
// migration copies the old file to the data folder and renames it to .bak, but never at the cost
// of a file already there.
void TestDataFolder::migration_data()
{
    QTest::addColumn<bool>("legacy");
    QTest::addColumn<bool>("backup");
    QTest::addColumn<bool>("current");
    QTest::addColumn<QByteArray>("expectedCurrent"); // null: no Config.ini in the data folder
    QTest::addColumn<bool>("legacyStays");
    QTest::addColumn<QByteArray>("expectedBackup"); // null: no Config.ini.bak

    // UTF-16 with CR LF and bytes above 0x7F, so that any re-encoding would show.
    const QByteArray legacy = QByteArray("\xFF\xFE[\0B\0]\0\r\0\n\0K\0=\0\xE7\0\r\0\n\0", 20);
    const QByteArray oldBackup = "old backup";
    const QByteArray current = "[Banco]\r\nDriverID=PG\r\n";
    QTest::newRow("legacy only") << true << false << false << legacy << false << legacy;
    // The .bak name is taken, so the old file is still copied but stays where it was and the
    // earlier backup is untouched.
    QTest::newRow("legacy and a backup") << true << true << false << legacy << true << oldBackup;
    // A Config.ini already in the data folder wins: nothing is copied and no backup is made.
    QTest::newRow("legacy and current") << true << false << true << current << true << QByteArray();
    QTest::newRow("neither") << false << false << false << QByteArray() << false << QByteArray();
}

void TestDataFolder::migration()
{
    QFETCH(bool, legacy);
    QFETCH(bool, backup);
    QFETCH(bool, current);
    QFETCH(QByteArray, expectedCurrent);
    QFETCH(bool, legacyStays);
    QFETCH(QByteArray, expectedBackup);

    const QByteArray legacyBytes = QByteArray("\xFF\xFE[\0B\0]\0\r\0\n\0K\0=\0\xE7\0\r\0\n\0", 20);
    const QString program = CaminhoAplicacao();
    // Joined without a separator because the program folder carries its own.
    const QString legacyPath = program + QStringLiteral("Config.ini");
    const QString backupPath = program + QStringLiteral("Config.ini.bak");
    if (legacy)
        escreverBytes(legacyPath, legacyBytes);
    if (backup)
        escreverBytes(backupPath, "old backup");
    const QString dataFolder = m_dir->filePath(QStringLiteral("common/Dravolen"));
    if (current) {
        // The folder has to be made by hand here, since calling ObterCaminhoConfig() to get it
        // would already run the migration.
        QVERIFY(QDir().mkpath(dataFolder));
        escreverBytes(dataFolder + QStringLiteral("/Config.ini"), "[Banco]\r\nDriverID=PG\r\n");
    }

    // Twice: a second call finds nothing more to do whatever the first one did.
    for (int call = 0; call < 2; ++call) {
        const QString config = ObterCaminhoConfig();
        QCOMPARE(config, dataFolder + QStringLiteral("/Config.ini"));
        // Existence is checked apart from content because QCOMPARE treats a null and an empty
        // array as equal; an empty file would otherwise pass for an absent one.
        QCOMPARE(QFile::exists(config), !expectedCurrent.isNull());
        QCOMPARE(lerBytes(config), expectedCurrent);
        QCOMPARE(QFile::exists(legacyPath), legacyStays);
        if (legacyStays)
            QCOMPARE(lerBytes(legacyPath), legacyBytes);
        QCOMPARE(QFile::exists(backupPath), !expectedBackup.isNull());
        QCOMPARE(lerBytes(backupPath), expectedBackup);
    }
}

// Eight calls start from the same old file.
void TestDataFolder::migrationRacesAreHarmless()
{
    // Migrations racing on pool threads: one copy wins, the others fail quietly, and the result is
    // the same as for a single call.
    const QByteArray legacyBytes = "[Banco]\r\nDriverID=MySQL\r\n";
    escreverBytes(CaminhoAplicacao() + QStringLiteral("Config.ini"), legacyBytes);
    QList<QFuture<QString>> calls;
    for (int i = 0; i < 8; ++i)
        calls.append(QtConcurrent::run([] { return ObterCaminhoConfig(); }));
    // result() waits for that call. The file is then read while others may still be running, so a
    // caller must find the whole content there and not a half-made copy.
    for (QFuture<QString> &call : calls)
        QCOMPARE(lerBytes(call.result()), legacyBytes);
    // By now all eight calls have finished, so the backup and the old file are in their final
    // state.
    QCOMPARE(lerBytes(CaminhoAplicacao() + QStringLiteral("Config.ini.bak")), legacyBytes);
    QVERIFY(!QFile::exists(CaminhoAplicacao() + QStringLiteral("Config.ini")));
}

// On a file that does not exist yet, reading gives the default names, and completing writes those
// names out. The whole file is compared, which fixes the order of the nine keys as well.
void TestDataFolder::completarMapeamentoOnNewFile()
{
    IniFile ini(ObterCaminhoConfig());
    const MapeamentoCampos padrao = LerMapeamento(ini);
    QCOMPARE(padrao.Tabela, QStringLiteral("INTEGRACAO"));
    QCOMPARE(padrao.CampoHoraProc, QStringLiteral("HORA_PROCESSADO"));

    CompletarMapeamentoPadrao(ini);
    QCOMPARE(lerBytes(ini.fileName()),
        QByteArray("[Mapeamento]\r\n"
                   "Tabela=INTEGRACAO\r\n"
                   "CampoID=ID\r\n"
                   "CampoDestino=DESTINO\r\n"
                   "CampoTexto=TEXTO\r\n"
                   "CampoArquivo=ARQUIVO\r\n"
                   "CampoNomeArq=NOME_ARQUIVO\r\n"
                   "CampoStatus=STATUS\r\n"
                   "CampoDataProc=DATA_PROCESSADO\r\n"
                   "CampoHoraProc=HORA_PROCESSADO\r\n"));
}

// Only absent keys are added, after the last existing line of the section and in the standard
// order. Names match in any case, so "tabela" under "[mapeamento]" counts as Tabela and is not
// written again.
void TestDataFolder::completarMapeamentoLeavesExistingKeys()
{
    const QString config = ObterCaminhoConfig();
    escreverBytes(config,
        "[Banco]\r\nDriverID=PG\r\n[mapeamento]\r\ntabela=PEDIDOS_WPP\r\nCampoID=\r\n"
        "CampoStatus=SITUACAO\r\n");
    IniFile ini(config);
    CompletarMapeamentoPadrao(ini);
    QCOMPARE(lerBytes(config),
        QByteArray("[Banco]\r\nDriverID=PG\r\n[mapeamento]\r\ntabela=PEDIDOS_WPP\r\n"
                   "CampoID=\r\nCampoStatus=SITUACAO\r\n"
                   "CampoDestino=DESTINO\r\n"
                   "CampoTexto=TEXTO\r\n"
                   "CampoArquivo=ARQUIVO\r\n"
                   "CampoNomeArq=NOME_ARQUIVO\r\n"
                   "CampoDataProc=DATA_PROCESSADO\r\n"
                   "CampoHoraProc=HORA_PROCESSADO\r\n"));

    // Read through a new IniFile, so the values come from the file just written.
    const MapeamentoCampos lido = LerMapeamento(IniFile(config));
    QCOMPARE(lido.Tabela, QStringLiteral("PEDIDOS_WPP"));
    QCOMPARE(lido.CampoID, QString()); // empty stays empty
    QCOMPARE(lido.CampoStatus, QStringLiteral("SITUACAO"));
    QCOMPARE(lido.CampoDestino, QStringLiteral("DESTINO"));
}

QTEST_GUILESS_MAIN(TestDataFolder)
