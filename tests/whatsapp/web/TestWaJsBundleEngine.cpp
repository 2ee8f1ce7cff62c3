// The engine's start with a wa-js subfolder, the page that never gets ready, the bridge's own check and
// the install command of the real program.
#include "whatsapp/web/TestWaJsBundle.h"

#include "whatsapp/web/EngineRecorder.h"
#include "whatsapp/web/WaJsBundle.h"
#include "whatsapp/web/WaJsFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

using namespace std::chrono_literals;

// A minute is only the upper bound: the wait ends as soon as the condition holds.
#define WAIT_FOR(cond) QTRY_VERIFY_WITH_TIMEOUT(cond, 60000)

namespace {

const QString kUser = QStringLiteral("5511999998888@c.us");
// Versions around the built-in one, whatever release is pinned: the next major's, and one below all.
// (Functions: the built-in version comes from the program's resources, there only once main runs.)
const QString kOlder = QStringLiteral("0.1.0");

QString builtIn()
{
    return WaJsBundle::embeddedVersion();
}

QString notNewer()
{
    return QStringLiteral("não é mais novo que o embutido (%1)").arg(builtIn());
}

QString newer(const char *rest = ".0.0")
{
    // With 4.6.0 built in, newer() is 5.0.0, newer(".0.5") is 5.0.5 and newer(".1.0-beta.1") is
    // 5.1.0-beta.1.
    return QString::number(builtIn().section(u'.', 0, 0).toInt() + 1) + QLatin1String(rest);
}
// The typeof test gives an empty string while the page has no WPP yet, where naming it directly
// would throw. WAIT_FOR can thus ask from the first moment of a load.
const QString kPageVersion = QStringLiteral("typeof WPP === 'object' && WPP ? String(WPP.version) : ''");

// The label is the version where one is known, and otherwise the file's name, as for the link
// below. The line always ends with the version used instead.
QString refused(const QString &label, const QString &reason)
{
    return QStringLiteral("wa-js %1 da pasta de dados recusado: %2. Usando o wa-js embutido %3.")
        .arg(label, reason, builtIn());
}

QString usingLine(const QString &version, const QString &file)
{
    return QStringLiteral("Usando o wa-js %1 da pasta de dados (%2).").arg(version, file);
}

QString tgz(const QString &version)
{
    // The name npm gives the packed @wppconnect/wa-js: scope and name joined by a hyphen, then the
    // version.
    return QStringLiteral("wppconnect-wa-js-%1.tgz").arg(version);
}

// package.json and the bundle inside state the same version here; the row where they differ builds
// its package itself.
QByteArray package(const QString &version)
{
    return WaJsFixture::package(version, WaJsFixture::pinned(version));
}

} // namespace

void TestWaJsBundle::choiceAtTheStart_data()
{
    QTest::addColumn<QVariantMap>("files"); // name: contents; "<link>": a link to a good bundle
    QTest::addColumn<QStringList>("lines"); // the start of each
    QTest::addColumn<QString>("inPage"); // WPP.version in WhatsApp Web's page
    QTest::addColumn<QStringList>("after"); // the folder afterwards

    const QString bare = QStringLiteral("wppconnect-wa.js");
    const QString aside = bare + QStringLiteral(".recusado");
    QTest::newRow("a newer bare file") << QVariantMap { { bare, WaJsFixture::pinned(newer()) } }
                                       << QStringList { usingLine(newer(), bare) } << newer() << QStringList { bare };
    QTest::newRow("a newer tarball") << QVariantMap { { tgz(newer()), package(newer()) } }
                                     << QStringList { usingLine(newer(), tgz(newer())) } << newer()
                                     << QStringList { tgz(newer()) };
    // With 4.6.0 built in, these are 5.0.5, 5.0.0, 5.1.0-beta.1 and 5.1.0. The last wins, as a
    // pre-release ranks below its release. The other three stay in the folder and get no line: not
    // being chosen is no refusal.
    QTest::newRow("the highest of several")
        << QVariantMap { { bare, WaJsFixture::pinned(newer(".0.5")) }, { tgz(newer()), package(newer()) },
               { tgz(newer(".1.0-beta.1")), package(newer(".1.0-beta.1")) },
               { tgz(newer(".1.0")), package(newer(".1.0")) } }
        << QStringList { usingLine(newer(".1.0"), tgz(newer(".1.0"))) } << newer(".1.0")
        << QStringList { bare, tgz(newer()), tgz(newer(".1.0")), tgz(newer(".1.0-beta.1")) };
    // No version was learned, so the line names the file. Only its start is given, as the
    // browser's own message follows "SyntaxError". The older .recusado must be replaced by the
    // file refused now, leaving a single entry.
    QTest::newRow("a garbage file, an older one put aside before")
        << QVariantMap { { bare, QByteArray("garbage {{{") }, { aside, QByteArray("older") } }
        << QStringList { "wa-js wppconnect-wa.js da pasta de dados recusado: exceção ao carregar: SyntaxError" }
        << builtIn() << QStringList { aside };
    QTest::newRow("a bundle missing one function")
        << QVariantMap { { bare, WaJsFixture::withoutFunction(newer(), "chat.sendTextMessage") } }
        << QStringList { refused(newer(), "falta WPP.chat.sendTextMessage") } << builtIn() << QStringList { aside };
    // package.json is readable, so the refusal carries its version although the bundle is in the
    // wrong place.
    QTest::newRow("a tarball with a wrong layout")
        << QVariantMap { { tgz(newer()),
               WaJsFixture::tarball({ { QStringLiteral("package/package.json"),
                                          WaJsFixture::packageJson(QStringLiteral("@wppconnect/wa-js"), newer()) },
                   { QStringLiteral("package/wppconnect-wa.js"), WaJsFixture::pinned(newer()) } }) } }
        << QStringList { refused(newer(), "pacote sem package/dist/wppconnect-wa.js") } << builtIn()
        << QStringList { tgz(newer()) + ".recusado" };
    QTest::newRow("an older tarball") << QVariantMap { { tgz(kOlder), package(kOlder) } }
                                      << QStringList { refused(kOlder, notNewer()) } << builtIn()
                                      << QStringList { tgz(kOlder) + ".recusado" };
    // The same version as the built-in one brings nothing new: it is refused and put aside just
    // like an older one.
    QTest::newRow("the built-in version as a bare file")
        << QVariantMap { { bare, WaJsFixture::pinned(builtIn()) } } << QStringList { refused(builtIn(), notNewer()) }
        << builtIn() << QStringList { aside };
    // With 4.6.0 built in, the package says 5.0.0 and its bundle 5.0.1. Both are newer, so it is
    // the disagreement alone that refuses it, under the version the package gave.
    QTest::newRow("a tarball whose bundle says another version")
        << QVariantMap { { tgz(newer()), WaJsFixture::package(newer(), WaJsFixture::pinned(newer(".0.1"))) } }
        << QStringList { refused(
               newer(), QStringLiteral("o pacote diz %1 e o wa-js diz %2").arg(newer(), newer(".0.1"))) }
        << builtIn() << QStringList { tgz(newer()) + ".recusado" };
    // Putting aside renames the link within the folder; the good bundle it points to makes no
    // difference to the refusal.
    QTest::newRow("a link") << QVariantMap { { bare, QByteArray("<link>") } }
                            << QStringList { refused(bare, "é um link simbólico") } << builtIn()
                            << QStringList { aside };
    // The file's name promises the higher version, but a name is not taken for one: the line shows
    // the whole file name. The refusal is reported first, and the lower, good version is still
    // used.
    QTest::newRow("a broken tarball beside a good one")
        << QVariantMap { { tgz(newer(".2.0")), QByteArray("garbage {{{") }, { tgz(newer()), package(newer()) } }
        << QStringList { "wa-js " + tgz(newer(".2.0")) + " da pasta de dados recusado: não é um pacote npm",
               usingLine(newer(), tgz(newer())) }
        << newer() << QStringList { tgz(newer()), tgz(newer(".2.0")) + ".recusado" };
}

void TestWaJsBundle::choiceAtTheStart()
{
    QFETCH(QVariantMap, files);
    QFETCH(QStringList, lines);
    QFETCH(QString, inPage);
    QFETCH(QStringList, after);

    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        if (it.value().toByteArray() == "<link>") {
            // The target lies outside the wa-js folder, so the folder listed at the end holds only
            // the link.
            QVERIFY(WaJsFixture::write(m_dir->filePath(QStringLiteral("outside.js")), WaJsFixture::pinned(newer())));
            QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("outside.js")), folderPath(it.key())));
        } else {
            QVERIFY(WaJsFixture::write(folderPath(it.key()), it.value().toByteArray()));
        }
    }
    // The files are written before this call because the engine looks at the folder as it starts.
    startEngine(blankOptions({}));
    // Outside WhatsApp Web the real library never gets ready: the page's WPP tells which one it has.
    WAIT_FOR(js(kPageVersion).toString() == inPage);
    // The number is compared first: it rules out any further notice and makes the access by index
    // below valid.
    QCOMPARE(m_recorder->notices.size(), lines.size());
    for (int i = 0; i < lines.size(); ++i)
        QVERIFY2(m_recorder->notices.at(i).startsWith(lines.at(i)), qPrintable(m_recorder->notices.at(i)));
    // A refused bundle is reported as a notice; the program goes on with another one, so nothing
    // is raised as a warning.
    QCOMPARE(m_recorder->countPrefix(QStringLiteral("warning:")), 0);
    // folderEntries() comes sorted by name, while the rows list their files in any order.
    after.sort();
    QCOMPARE(folderEntries(), after);
    // What was put aside is what was refused, not an older one still there.
    if (files.contains(QStringLiteral("wppconnect-wa.js.recusado"))) {
        // This row had both files from the start. The one left must hold the garbage just refused
        // and not the text "older".
        QFile aside(folderPath(QStringLiteral("wppconnect-wa.js.recusado")));
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), files.value(QStringLiteral("wppconnect-wa.js")).toByteArray());
    }
}

void TestWaJsBundle::bundleThePageNeverGetsReadyWith_data()
{
    QTest::addColumn<int>("unready"); // pages that do not get ready before one does
    QTest::addColumn<bool>("putAside");

    // One failed page is not held against the bundle, since a slow network could cause it as well;
    // the bundle is put aside only after a second one in a row.
    QTest::newRow("ready at the second page: kept") << 1 << false;
    QTest::newRow("two pages in a row: put aside") << 2 << true;
}

void TestWaJsBundle::bundleThePageNeverGetsReadyWith()
{
    QFETCH(int, unready);
    QFETCH(bool, putAside);

    // The stand-in as the bundle of the folder: the blank page on the stand-in's origin becomes
    // WhatsApp Web with it, ready once the profile has loaded it `unready` times.
    QVERIFY(WaJsFixture::write(folderPath(QStringLiteral("wppconnect-wa.js")), WaJsFixture::standin(newer())));
    TWPPPageEngine::Options options = blankOptions(QStringLiteral("?session=%1&unready=%2").arg(kUser).arg(unready));
    // Each page, the ready one included, must load within the limit: seconds, for a busy machine.
    options.pageReadyLimit = 2000ms;
    // Lets the limit grow past 2 s for later pages, but no further than 4 s. The warnings compared
    // below are those of the first page, so they say 2 s.
    options.pageReadyLimitMax = 4000ms;
    startEngine(options);

    // The %1 stays open on purpose: notReady.arg(2) puts in the seconds. The address after the bar
    // is the warning's detail.
    const QString notReady = QStringLiteral("warning:O WhatsApp Web não ficou pronto em %1 s; recarregando a página|")
        + options.address.toString();
    if (!putAside) {
        WAIT_FOR(m_recorder->events.contains(QStringLiteral("connected")));
        // Exactly one warning: the first page timed out, the second got ready.
        QCOMPARE(m_recorder->events.filter(QStringLiteral("warning:")), QStringList { notReady.arg(2) });
        // The choice at the start and, once the page is ready, the line with the versions in use.
        QCOMPARE(m_recorder->notices.size(), 2);
        QCOMPARE(m_recorder->notices.at(0), usingLine(newer(), QStringLiteral("wppconnect-wa.js")));
        QCOMPARE(m_recorder->notices.at(1),
            QStringLiteral("Versões: navegador %1, wa-js %2 da pasta de dados, WhatsApp Web 2.3000.1017054665")
                .arg(m_engine->browserDescription(), newer()));
        QCOMPARE(folderEntries(), QStringList { QStringLiteral("wppconnect-wa.js") });
        return;
    }
    const QString line = refused(newer(), QStringLiteral("a página não ficou pronta em 2 tentativas"));
    WAIT_FOR(m_recorder->notices.contains(line));
    QCOMPARE(m_recorder->notices.first(), usingLine(newer(), QStringLiteral("wppconnect-wa.js")));
    // Still one warning, though two pages have failed: the second failure shows as the refusal
    // notice.
    QCOMPARE(m_recorder->events.filter(QStringLiteral("warning:")), QStringList { notReady.arg(2) });
    QCOMPARE(folderEntries(), QStringList { QStringLiteral("wppconnect-wa.js.recusado") });
    // The page goes on with the built-in bundle, which is never put aside in its turn.
    WAIT_FOR(js(kPageVersion).toString() == builtIn());
    // A second warning means that a page with the built-in bundle has timed out too. Only after
    // that do the counts below tell anything about how such a failure is treated.
    WAIT_FOR(m_recorder->countPrefix(QStringLiteral("warning:")) == 2);
    QCOMPARE(m_recorder->notices.count(line), 1);
    // The bundle chosen and its refusal. The versions line of the other row is absent, as no page
    // got ready.
    QCOMPARE(m_recorder->notices.size(), 2);
}

void TestWaJsBundle::bridgeSaysWhatTheLibraryLacks()
{
    // A page whose own library lacks two functions of the table: said once, also across its reloads.
    TWPPPageEngine::Options options = blankOptions({});
    options.address = m_server.url(QStringLiteral("/?session=%1&without=chat.find,conn.logout").arg(kUser));
    // The engine brings no library of its own, so the page's incomplete WPP is the one the bridge
    // finds and checks.
    options.injectLibrary = false;
    startEngine(options);
    // The gaps do not keep the page from connecting; they are only reported.
    WAIT_FOR(m_recorder->events.contains(QStringLiteral("connected")));
    // The names come in an order of their own, not in that of the query, which has chat.find
    // first.
    const QString warning
        = QStringLiteral("warning:O wa-js carregado não tem funções que o programa usa|WPP.conn.logout, WPP.chat.find");
    WAIT_FOR(m_recorder->events.contains(warning));

    js(QStringLiteral("location.reload()"));
    // Waiting for the second load matters: right after the reload is asked for, isPageReady()
    // could still be answering for the page that is going away.
    WAIT_FOR(js(QStringLiteral("typeof Standin === 'object' && Standin.loads() === 2")).toBool());
    WAIT_FOR(m_engine->isPageReady());
    const int before = m_recorder->countPrefix(QStringLiteral("me:"));
    // A full trip through the reloaded page and back. A repeated warning would have had time to
    // arrive by then, so the count after it means something.
    m_engine->getMe();
    WAIT_FOR(m_recorder->countPrefix(QStringLiteral("me:")) > before);
    QCOMPARE(m_recorder->events.count(warning), 1);
}

void TestWaJsBundle::installCommand_data()
{
    QTest::addColumn<QString>("given"); // the file's name where the administrator has it
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("line"); // <folder>: the wa-js subfolder
    QTest::addColumn<QString>("installed"); // empty: nothing

    // The name the file was given with is dropped: the version read from its package.json makes
    // the new one, so pacote.tgz becomes wppconnect-wa-js-5.0.0.tgz when 4.6.0 is built in.
    QTest::newRow("a newer tarball, renamed as npm names it")
        << "pacote.tgz" << package(newer()) << 0
        << QStringLiteral("wa-js %1 instalado em <folder>/%2; será usado a partir do próximo início do programa.")
               .arg(newer(), tgz(newer()))
        << tgz(newer());
    // A bare file is always installed as wppconnect-wa.js, the bare name the engine looks for at
    // its start.
    QTest::newRow("a newer bare file") << "baixado.js" << WaJsFixture::pinned(newer()) << 0
                                       << QStringLiteral("wa-js %1 instalado em <folder>/wppconnect-wa.js; será "
                                                         "usado a partir do próximo início do programa.")
                                              .arg(newer())
                                       << "wppconnect-wa.js";
    // The line has no "Usando o wa-js embutido" at its end, unlike the one at the engine's start,
    // since the command chooses nothing to run with. So refused() cannot build it.
    QTest::newRow("a bundle missing a function")
        << "wppconnect-wa.js" << WaJsFixture::withoutFunction(newer(), "chat.find") << 1
        << QStringLiteral("wa-js %1 recusado: falta WPP.chat.find.").arg(newer()) << "";
    QTest::newRow("an older tarball") << tgz(kOlder) << package(kOlder) << 1
                                      << QStringLiteral("wa-js %1 recusado: %2.").arg(kOlder, notNewer()) << "";
}

void TestWaJsBundle::installCommand()
{
    QFETCH(QString, given);
    QFETCH(QByteArray, contents);
    QFETCH(int, exitCode);
    QFETCH(QString, line);
    QFETCH(QString, installed);

    // The engine Config.ini names checks it.
    QVERIFY(WaJsFixture::write(m_dir->filePath(QStringLiteral("Dravolen/Config.ini")),
        navegador() ? QByteArray("[WhatsApp]\nMotor=NAVEGADOR\n") : QByteArray("[WhatsApp]\nMotor=WEB\n")));
    // Beside the Dravolen folder, not in wa-js: whatever turns up there later was put there by the
    // program.
    const QString file = m_dir->filePath(given);
    QVERIFY(WaJsFixture::write(file, contents));

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The program then finds Config.ini and the wa-js subfolder under m_dir instead of in the
    // machine's real data folder.
    environment.insert(QStringLiteral("DRAVOLEN_COMMON_APPDATA"), m_dir->path());
    // The offscreen platform lets the program run where there is no display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(DRAVOLEN_PROGRAMA), { QStringLiteral("--instalar-wa-js"), file });
    // The check loads a page in a real browser, which can outlast the 30 s that waitForFinished()
    // allows by default.
    QVERIFY(program.waitForFinished(120000));
    // Asked before the exit code, which means nothing after a crash.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    // The whole output is compared, so the line must be the only one printed. <folder> is filled
    // in here because the temporary folder did not exist when the rows were made.
    QCOMPARE(QString::fromUtf8(program.readAllStandardOutput()),
        QString(line).replace(QLatin1String("<folder>"), folderPath()) + u'\n');
    QCOMPARE(program.exitCode(), exitCode);
    // After a refusal the folder stays empty: the command leaves no .recusado there, unlike the
    // engine's start.
    QCOMPARE(folderEntries(), installed.isEmpty() ? QStringList() : QStringList { installed });
    if (!installed.isEmpty()) {
        QFile copy(folderPath(installed));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        // The file is installed as it was given, byte for byte; a tarball stays packed and is read
        // again at the next start.
        QCOMPARE(copy.readAll(), contents);
    }
}
