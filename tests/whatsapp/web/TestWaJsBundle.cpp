/*
 * Tests how bundle versions are ordered, which files of the wa-js folder are taken as candidates,
 * and whether a candidate passes the check in a browser's blank page. The class runs once for each
 * engine row; tests that need no browser skip the navegador one. init() gives every row a folder
 * of its own and cleanup() takes down recorder, engine and folder in that order. The fixture
 * methods also serve the tests of the same class in TestWaJsBundleEngine.cpp, which start an
 * engine through startEngine() and read its page through js().
 */
#include "whatsapp/web/TestWaJsBundle.h"

#include "whatsapp/navegador/TWPPNavegadorEngine.h"
#include "whatsapp/web/EnginePage.h"
#include "whatsapp/web/EngineRecorder.h"
#include "whatsapp/web/EngineRows.h"
#include "whatsapp/web/LibraryNames.h"
#include "whatsapp/web/TWPPWebEngine.h"
#include "whatsapp/web/WaJsBundle.h"
#include "whatsapp/web/WaJsCheck.h"
#include "whatsapp/web/WaJsFixture.h"
#include "whatsapp/web/WaJsFolder.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace std::chrono_literals;

// Page loads in a shared, busy machine can take a while; nothing here waits on a fixed time.
#define WAIT_FOR(cond) QTRY_VERIFY_WITH_TIMEOUT(cond, 60000)

namespace {

// The built-in version comes from the program's resources, there only once main runs.
QString builtIn()
{
    return WaJsBundle::embeddedVersion();
}

// Newer than the built-in one, whatever release is pinned.
QString newerVersion()
{
    // Only the major is read and raised: 4.6.0 gives 5.0.0, above every 4.x whatever its minor and
    // patch.
    return QString::number(builtIn().section(u'.', 0, 0).toInt() + 1) + QStringLiteral(".0.0");
}

} // namespace

void TestWaJsBundle::initTestCase_data()
{
    // These are global rows: every test of the class runs for each of them, multiplied by the
    // test's own rows.
    engineRows();
}

bool TestWaJsBundle::navegador() const
{
    // The value belongs to the global row being run, so helpers can ask for it without a
    // parameter, but only while a test is running.
    QFETCH_GLOBAL(bool, navegador);
    return navegador;
}

void TestWaJsBundle::initTestCase()
{
    registerWPPMetaTypes();
    // The port is fixed here for the whole run; blankOptions() builds its address from it.
    QVERIFY(m_server.listen());
    // The newer versions are derived from this one. Text that is no number would read as major 0
    // and make 1.0.0 the "newer" version without a word.
    QVERIFY(WaJsBundle::validVersion(builtIn()));
}

void TestWaJsBundle::init()
{
    // A new folder for each row: a bundle or a browser profile left by one row would otherwise
    // change what the next one finds.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(folderPath()));
}

void TestWaJsBundle::cleanup()
{
    // The recorder was made on the engine's pointer, so it goes first; the engine goes before the
    // folder that holds its profile.
    m_recorder.reset();
    m_engine.reset();
    // The browser still writes into the profile for a moment after its page and profile are gone.
    const QString folder = m_dir->path();
    // Tried again until it holds: a removal can fail, or succeed and have the folder created anew
    // by a late write, which the second condition catches.
    QTRY_VERIFY_WITH_TIMEOUT(QDir(folder).removeRecursively() && !QDir(folder).exists(), 30000);
    m_dir.reset();
}

QString TestWaJsBundle::folderPath(const QString &name) const
{
    // The Dravolen part matters to installCommand(), which gives the program m_dir as its data
    // root and expects it to arrive at this same subfolder.
    const QString folder = m_dir->filePath(QStringLiteral("Dravolen/wa-js"));
    return name.isEmpty() ? folder : folder + u'/' + name;
}

QStringList TestWaJsBundle::folderEntries() const
{
    // Hidden and system entries count too, so a leftover temporary file or a broken link shows up
    // in the comparisons. Sorting by name gives the lists a fixed order.
    return QDir(folderPath())
        .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

TWPPPageEngine::Options TestWaJsBundle::blankOptions(const QString &query) const
{
    TWPPPageEngine::Options options;
    options.profileFolder = m_dir->filePath(QStringLiteral("browser"));
    options.address = m_server.url(QStringLiteral("/blank") + query);
    options.libraryFolder = folderPath();
    return options;
}

// The engine comes back not started: checkInABlankPage() uses it that way, and startEngine()
// attaches its recorder first.
std::unique_ptr<TWPPPageEngine> TestWaJsBundle::makeEngine(const TWPPPageEngine::Options &options) const
{
    if (!navegador())
        return std::make_unique<TWPPWebEngine>(options);
    TWPPNavegadorEngine::Browser browser;
    browser.executable = TWPPNavegadorEngine::findBrowser(QString());
    browser.restartFirst = 500ms;
    return std::make_unique<TWPPNavegadorEngine>(options, browser);
}

void TestWaJsBundle::startEngine(const TWPPPageEngine::Options &options)
{
    m_recorder.reset();
    // Reset before the new one is made. A plain assignment would construct the new engine while
    // the old one still had the same profile folder open.
    m_engine.reset();
    m_engine = makeEngine(options);
    // Attached before start(), so that what the engine reports while it chooses its library is
    // recorded as well.
    m_recorder = std::make_unique<EngineRecorder>(m_engine.get());
    m_engine->start();
}

QVariant TestWaJsBundle::js(const QString &script)
{
    return evaluateInPage(m_engine.get(), script);
}

void TestWaJsBundle::compareVersions_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("order"); // of a against b

    QTest::newRow("a newer patch") << "4.6.1"
                                   << "4.6.0" << 1;
    // Compared as text, 4.10.0 would come before 4.9.0, since "1" sorts before "9"; as numbers, 10
    // is above 9.
    QTest::newRow("numbers, not text") << "4.10.0"
                                       << "4.9.0" << 1;
    QTest::newRow("a major above every minor") << "5.0.0"
                                               << "4.99.99" << 1;
    // The patch missing from 4.6 counts as 0, so the two are equal and neither is newer.
    QTest::newRow("a missing part is 0") << "4.6"
                                         << "4.6.0" << 0;
    QTest::newRow("the same") << "4.6.0"
                              << "4.6.0" << 0;
    // The three numbers are equal here, so the suffix decides: a version with one ranks below the
    // same version without it.
    QTest::newRow("a pre-release below its release") << "4.7.0-beta.1"
                                                     << "4.7.0" << -1;
    QTest::newRow("a pre-release above the release before") << "4.7.0-beta.1"
                                                            << "4.6.0" << 1;
    // Parts after the hyphen that are numbers compare as numbers too: 2 is below 10, though "2"
    // sorts after "10" as text.
    QTest::newRow("pre-release numbers, not text") << "4.7.0-beta.2"
                                                   << "4.7.0-beta.10" << -1;
    QTest::newRow("pre-release words") << "4.7.0-alpha"
                                       << "4.7.0-beta" << -1;
    QTest::newRow("a number below a word") << "4.7.0-1"
                                           << "4.7.0-beta" << -1;
    // Both start with beta; when all parts they share are equal, the longer list wins.
    QTest::newRow("more identifiers above fewer") << "4.7.0-beta.1"
                                                  << "4.7.0-beta" << 1;
}

void TestWaJsBundle::compareVersions()
{
    if (navegador())
        QSKIP("no browser involved: the same for both engines");
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    // The result must be exactly -1, 0 or 1, not just of the right sign.
    QCOMPARE(WaJsBundle::compareVersions(a, b), order);
    // Swapping the arguments must turn the sign around, so each row covers both directions; rows
    // with 0 stay 0.
    QCOMPARE(WaJsBundle::compareVersions(b, a), -order);
}

// A call or a listener added to the bridge without its name in the table would go unchecked in every
// bundle from the data folder, and a name left in the table after its last use would refuse bundles
// for nothing.
void TestWaJsBundle::tableHoldsWhatTheBridgeUses()
{
    if (navegador())
        QSKIP("no browser involved: the same for both engines");
    QFile file(QStringLiteral(":/dravolen/web/bridge.js"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString bridge = QString::fromUtf8(file.readAll());

    // Gives what the pattern's first group captured, each name once and sorted, as the bridge may
    // use a name many times and in any order. The lists it is compared with are sorted for the
    // same reason.
    const auto found = [&bridge](const QString &pattern) {
        QStringList names;
        for (auto it = QRegularExpression(pattern).globalMatch(bridge); it.hasNext();)
            names.append(it.next().captured(1));
        names.removeDuplicates();
        names.sort();
        return names;
    };
    QStringList table = LibraryNames::functions() + LibraryNames::optionalFunctions();
    table.sort();
    // Takes the dotted name between "WPP." and an opening parenthesis: WPP.chat.find(x) gives
    // chat.find. A call of WPP.on( matches as well, so "on" itself belongs in the table.
    QCOMPARE(found(QStringLiteral(R"(\bWPP\.([A-Za-z_][\w.]*)\s*\()")), table);
    QStringList events = LibraryNames::events();
    events.sort();
    // Only event names written in single quotes right inside the call are seen. One registered
    // through a variable would be missing from this list and make the comparison with the table
    // fail.
    QCOMPARE(found(QStringLiteral(R"(\bWPP\.on\(\s*'([\w.]+)')")), events);
    // A name in both lists would be required and optional at once.
    for (const QString &optional : LibraryNames::optionalFunctions())
        QVERIFY2(!LibraryNames::functions().contains(optional), qPrintable(optional));
}

void TestWaJsBundle::readsOnlyWhatCanBeUsed_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("contents"); // "<link>", "<folder>", "<huge>": what the name is instead
    QTest::addColumn<QString>("version"); // what the file says before any page; "-": not read at all
    QTest::addColumn<QString>("refusal");

    const QByteArray bundle = WaJsFixture::pinned(QStringLiteral("4.7.0"));
    const QByteArray packageJson
        = WaJsFixture::packageJson(QStringLiteral("@wppconnect/wa-js"), QStringLiteral("4.7.0"));
    QTest::newRow("a tarball") << QStringLiteral("wppconnect-wa-js-4.7.0.tgz")
                               << WaJsFixture::package(QStringLiteral("4.7.0"), bundle) << "4.7.0"
                               << "";
    QTest::newRow("a bare file: version from the page") << "wppconnect-wa.js" << bundle << ""
                                                        << "";
    // The version is still expected: package.json is good and is read although the bundle is not
    // where it should be. That lets the refusal name a version instead of a file.
    QTest::newRow("the bundle elsewhere in the tarball")
        << QStringLiteral("wppconnect-wa-js-4.7.0.tgz")
        << WaJsFixture::tarball({ { QStringLiteral("package/package.json"), packageJson },
               { QStringLiteral("package/wppconnect-wa.js"), bundle } })
        << "4.7.0"
        << "pacote sem package/dist/wppconnect-wa.js";
    QTest::newRow("a tarball without package.json")
        << QStringLiteral("wppconnect-wa-js-4.7.0.tgz")
        << WaJsFixture::tarball({ { QStringLiteral("package/dist/wppconnect-wa.js"), bundle } }) << ""
        << "pacote sem package/package.json";
    QTest::newRow("another package") << QStringLiteral("wppconnect-wa-js-4.7.0.tgz")
                                     << WaJsFixture::tarball({ { QStringLiteral("package/package.json"),
                                                                   WaJsFixture::packageJson(QStringLiteral("left-pad"),
                                                                       QStringLiteral("4.7.0")) },
                                            { QStringLiteral("package/dist/wppconnect-wa.js"), bundle } })
                                     << ""
                                     << "pacote não é o @wppconnect/wa-js (left-pad)";
    // The reason quotes the text, but the candidate's version stays empty, so nothing later
    // compares or shows "latest" as a version.
    QTest::newRow("a version that is none")
        << QStringLiteral("wppconnect-wa-js-4.7.0.tgz")
        << WaJsFixture::tarball(
               { { QStringLiteral("package/package.json"),
                     WaJsFixture::packageJson(QStringLiteral("@wppconnect/wa-js"), QStringLiteral("latest")) },
                   { QStringLiteral("package/dist/wppconnect-wa.js"), bundle } })
        << ""
        << "versão inválida no pacote (latest)";
    QTest::newRow("not a tarball") << QStringLiteral("wppconnect-wa-js-4.7.0.tgz") << QByteArray("garbage {{{") << ""
                                   << "não é um pacote npm";
    QTest::newRow("a link") << "wppconnect-wa.js" << QByteArray("<link>") << ""
                            << "é um link simbólico";
    QTest::newRow("a folder") << "wppconnect-wa.js" << QByteArray("<folder>") << ""
                              << "não é um arquivo comum";
    QTest::newRow("too large") << "wppconnect-wa.js" << QByteArray("<huge>") << ""
                               << "maior que 64 MB";
    // The suffix alone keeps the file out. Were it read again, a refused bundle would come back at
    // the next start.
    QTest::newRow("put aside before") << "wppconnect-wa.js.recusado" << bundle << "-"
                                      << "";
    QTest::newRow("another name") << "wa.js" << bundle << "-"
                                  << "";
}

void TestWaJsBundle::readsOnlyWhatCanBeUsed()
{
    if (navegador())
        QSKIP("no browser involved: the same for both engines");
    QFETCH(QString, name);
    QFETCH(QByteArray, contents);
    QFETCH(QString, version);
    QFETCH(QString, refusal);

    const QString path = folderPath(name);
    if (contents == "<link>") {
        // To a good bundle outside: the link itself is what is refused.
        QVERIFY(WaJsFixture::write(m_dir->filePath(QStringLiteral("outside.js")), WaJsFixture::pinned("4.7.0")));
        QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("outside.js")), path));
    } else if (contents == "<folder>") {
        QVERIFY(QDir().mkpath(path));
    } else if (contents == "<huge>") {
        QFile huge(path);
        // One byte above the limit. The size is set without writing any contents, so the row costs
        // no 64 MB of data.
        QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(WaJsFolder::maxBytes + 1));
    } else {
        QVERIFY(WaJsFixture::write(path, contents));
    }

    const QList<WaJsFolder::Candidate> found = WaJsFolder::read(folderPath());
    // Not read at all means no candidate, unlike a refused file, which comes back as a candidate
    // with its reason.
    if (version == QLatin1String("-")) {
        QVERIFY(found.isEmpty());
        return;
    }
    QCOMPARE(found.size(), 1);
    const WaJsFolder::Candidate &c = found.at(0);
    QCOMPARE(c.fileName, name);
    // Only the beginning is compared, as details may follow it. Any text starts with an empty
    // string, so a row expecting no refusal has to ask for emptiness.
    QVERIFY2(refusal.isEmpty() ? c.refusal.isEmpty() : c.refusal.startsWith(refusal), qPrintable(c.refusal));
    QCOMPARE(c.bundle.version, version);
    // The source must be the bundle byte for byte, whether it came bare or out of a tarball.
    if (refusal.isEmpty())
        QCOMPARE(c.bundle.source.toUtf8(), WaJsFixture::pinned("4.7.0"));
    // Reading must leave the link's target where it is; in the other rows there was never such a
    // file.
    QCOMPARE(QFileInfo::exists(m_dir->filePath(QStringLiteral("outside.js"))), contents == "<link>");
}

void TestWaJsBundle::checkInABlankPage_data()
{
    QTest::addColumn<QByteArray>("bundle");
    QTest::addColumn<int>("limitMs");
    QTest::addColumn<QString>("reason"); // the start of it; empty: usable

    const QString newer = newerVersion();
    QTest::newRow("the pinned bundle, newer") << WaJsFixture::pinned(newer) << 30000 << "";
    QTest::newRow("the stand-in as a library") << WaJsFixture::standin(newer) << 30000 << "";
    // One row per required name, taken from the table itself: a function added there is tested
    // here without a change to this list.
    for (const QString &function : LibraryNames::functions())
        QTest::addRow("without %s", qPrintable(function))
            << WaJsFixture::withoutFunction(newer, function) << 30000 << "falta WPP." + function;
    for (const QString &event : LibraryNames::events())
        QTest::addRow("without %s", qPrintable(event))
            << WaJsFixture::withoutEvent(newer, event) << 30000 << "falta o evento " + event;
    QTest::newRow("no library at all") << QByteArray("var x = 1;") << 30000 << "falta WPP.version";
    QTest::newRow("a version that is none")
        << WaJsFixture::pinned(QStringLiteral("standin-1.0")) << 30000 << "versão inválida (standin-1.0)";
    QTest::newRow("an exception") << QByteArray("throw new Error('quebrado');") << 30000
                                  << "exceção ao carregar: Error: quebrado";
    QTest::newRow("not a script") << QByteArray("garbage {{{") << 30000 << "exceção ao carregar: SyntaxError";
    // An equal version is refused too: a bundle has to be strictly above the built-in one to be of
    // use.
    QTest::newRow("the pinned bundle itself") << WaJsFixture::pinned(builtIn()) << 30000
                                              << QStringLiteral("não é mais novo que o embutido (%1)").arg(builtIn());
    // The script never returns, so only the limit can end the check. At 2000 ms the reason says 2
    // s, and the row does not spend the 30 s of the others.
    QTest::newRow("a page that never finishes")
        << QByteArray("for (;;) {}") << 2000 << "o carregamento não terminou em 2 s";
}

void TestWaJsBundle::checkInABlankPage()
{
    QFETCH(QByteArray, bundle);
    QFETCH(int, limitMs);
    QFETCH(QString, reason);

    TWPPPageEngine::Options options = blankOptions({});
    options.libraryCheckLimit = std::chrono::milliseconds(limitMs);
    const std::unique_ptr<TWPPPageEngine> engine = makeEngine(options); // never started
    // The version is left empty, as for a bare file, so the one compared at the end can only come
    // from the page.
    WaJsBundle candidate;
    candidate.source = QString::fromUtf8(bundle);
    candidate.fileName = WaJsFolder::bareName;
    std::optional<WaJsCheck::Verdict> verdict;
    // The callback holds verdict and candidate by reference. Both are declared before check and
    // therefore outlive it, as does the engine that made it.
    const std::unique_ptr<QObject> check
        = engine->checkInBlankPage(WaJsCheck::pageScript(candidate.source), [&](const WaJsCheck::PageResult &page) {
              // One result per check: a second call, such as a late timeout after an answer, fails
              // the test.
              QVERIFY(!verdict);
              verdict = WaJsCheck::judge(candidate, page);
          });
    // The wait is longer than the 30 s limit of the rows, so a page that hangs shows as the
    // check's own reason and not as a timeout here.
    WAIT_FOR(verdict.has_value());
    QVERIFY2(
        reason.isEmpty() ? verdict->reason.isEmpty() : verdict->reason.startsWith(reason), qPrintable(verdict->reason));
    QCOMPARE(verdict->outcome,
        reason.isEmpty() ? WaJsCheck::Verdict::Outcome::Usable : WaJsCheck::Verdict::Outcome::Refused);
    if (reason.isEmpty())
        QCOMPARE(verdict->bundle.version, newerVersion());
}

int main(int argc, char **argv)
{
    // QtWebEngine shares its GL contexts with the application's; this must precede the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication app(argc, argv);
    // Declared after the application, so the test and any engine it still holds are destroyed
    // before it.
    TestWaJsBundle test;
    return QTest::qExec(&test, argc, argv);
}
