#include "whatsapp/web/TestWebEngine.h"

#include "whatsapp/navegador/TWPPNavegadorEngine.h"
#include "whatsapp/web/EngineRecorder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using standin::kUser;
using standin::sessionQuery;

// Runs the event loop while it polls, so the condition is evaluated many times and must bear
// repetition. On a timeout of 60 s it fails the test and returns from the enclosing function, so
// it fits only functions returning void.
#define WAIT_FOR(cond) QTRY_VERIFY_WITH_TIMEOUT(cond, 60000)

namespace {

// Compared with the first argument of pageMessage.
const QString kPageWithoutApplication = QStringLiteral("no_application");
// Only the start of an event. It is used with QStringList::filter, which matches substrings, so
// whatever follows it in the line does not matter.
const QString kNotReadyLine = QStringLiteral("warning:O WhatsApp Web não ficou pronto");

// The total since the spy was made, not since the last call: a caller waiting for new reports has
// to take the count first and compare against it.
int reports(const QSignalSpy &messages)
{
    return int(std::count_if(messages.cbegin(), messages.cend(),
        [](const QList<QVariant> &m) { return m.at(0).toString() == kPageWithoutApplication; }));
}

} // namespace

// Each refusal row asks for another or newer browser, or says this one is unsupported; the rows
// expected false share some of those words without making that request.
void TestWebEngine::refusalWordings_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("refuses");

    QTest::newRow("English") << "WhatsApp works with Google Chrome 85+ To use WhatsApp, update Chrome or use Mozilla "
                                "Firefox, Safari, Microsoft Edge or Opera. Update Google Chrome"
                             << true;
    QTest::newRow("Portuguese") << "Para usar o WhatsApp, atualize o navegador ou use um navegador compatível." << true;
    QTest::newRow("Spanish") << "Para usar WhatsApp, actualiza Chrome o usa otro navegador compatible." << true;
    QTest::newRow("French") << "Pour utiliser WhatsApp, veuillez mettre à jour votre navigateur." << true;
    QTest::newRow("German") << "Dieser Browser wird nicht unterstützt. Bitte aktualisiere Chrome." << true;
    // Capitals must not matter to the match.
    QTest::newRow("unsupported, capitals") << "THIS BROWSER IS NOT SUPPORTED" << true;

    // What a page of WhatsApp Web shows while it starts or waits for a scan.
    QTest::newRow("loading") << "WhatsApp End-to-end encrypted" << false;
    QTest::newRow("QR code") << "Use WhatsApp on your computer Open WhatsApp on your phone Tap Menu or Settings and "
                                "select Linked Devices Point your phone to this screen to capture the QR code"
                             << false;
    QTest::newRow("QR code, Portuguese") << "Usar o WhatsApp no computador Abra o WhatsApp no seu celular Toque em "
                                            "Mais opções e selecione Dispositivos conectados"
                                         << false;
    // An update is asked for, but of WhatsApp and not of a browser. The next row is the reverse: a
    // browser is named and nothing is asked.
    QTest::newRow("app update") << "Update available. Click to update WhatsApp." << false;
    QTest::newRow("a browser named, nothing asked") << "Opened in Chrome" << false;
    // "Knowledge" and "hedge" both contain "edge", and "updates" contains "update": parts of
    // longer words must not count as a browser or a request.
    QTest::newRow("words inside others") << "Knowledge at the hedge; updates" << false;
    // A page with no text yet must not be taken for a refusal.
    QTest::newRow("empty") << "" << false;
}

void TestWebEngine::refusalWordings()
{
    QFETCH(QString, text);
    QFETCH(bool, refuses);
    QCOMPARE(TWPPPageEngine::refusesBrowser(text), refuses);
}

void TestWebEngine::refusedBrowserIsSaid_data()
{
    QTest::addColumn<std::chrono::milliseconds>("spacing"); // between two lines
    QTest::addColumn<bool>("lineAtEachPage");

    // An hour outlasts the test, so the reloads seen here all fall within the spacing and add no
    // second line.
    QTest::newRow("once an hour") << std::chrono::milliseconds(1h) << false;
    // With no spacing, each refused page may write its line again.
    QTest::newRow("an hour gone") << 0ms << true;
}

// Follows a refusal through its first warning and notice, through repeated reloads, and on to a
// page that works, where the notice has to be emptied.
void TestWebEngine::refusedBrowserIsSaid()
{
    QFETCH(std::chrono::milliseconds, spacing);
    QFETCH(bool, lineAtEachPage);
    TWPPPageEngine::Options options = standinOptions(QStringLiteral("/recusado"));
    // Long enough for a page to load and tell its text, short enough to see the reloads.
    options.pageReadyLimit = 6s;
    // Equal to the first limit, so the wait has no room to grow between reloads and the repeated
    // reports arrive well within WAIT_FOR.
    options.pageReadyLimitMax = 6s;
    options.refusalLineSpacing = spacing;
    startEngine(options);
    QSignalSpy messages(m_engine.get(), &TWPPPageEngine::pageMessage);

    WAIT_FOR(m_recorder->countPrefix(QStringLiteral("notice:O WhatsApp Web recusou")) == 1);
    // The browser as the versions line names it, once it has told its version.
    const QString refusal = QStringLiteral("O WhatsApp Web recusou este navegador (%1). Use o motor NAVEGADOR com o "
                                           "Chromium, Chrome ou Edge atual.")
                                .arg(m_engine->browserDescription());
    QVERIFY2(m_recorder->events.contains("notice:" + refusal), qPrintable(m_recorder->events.join(u'\n')));
    // The warning is expected directly ahead of the notice, hence the event at said - 1. The check
    // above has proved that the notice is in the list, so the index is not -1.
    const qsizetype said = m_recorder->events.indexOf("notice:" + refusal);
    const QString line = m_recorder->events.at(said - 1);
    // The line is the refusal, a "|" and then the text read from the page.
    QVERIFY2(line.startsWith("warning:" + refusal + "|O WhatsApp funciona com o Google Chrome 120 ou mais recente "),
        qPrintable(line));
    // The page's own visible words, on one line.
    QVERIFY(line.contains(QStringLiteral("atualize o Chrome ou use o Mozilla Firefox")));
    // Line breaks in the page's text would split the record, and text the page keeps hidden must
    // not reach it; "escondido" is the word that would give it away.
    QVERIFY(!line.contains(u'\n'));
    QVERIFY(!line.contains(QStringLiteral("escondido")));

    // The page is reloaded and refuses again; the line comes again only once its spacing is over,
    // the panel keeps saying it, and no reload is put down to a slow page.
    const int before = reports(messages);
    // Two reports beyond those already counted mean that the page was loaded and refused at least
    // twice more.
    WAIT_FOR(reports(messages) >= before + 2);
    // Starts at the notice itself, so the expected list holds that one entry: later refusals must
    // not send it again, nor clear it.
    const QStringList after = m_recorder->events.mid(said);
    QCOMPARE(after.filter(QStringLiteral("notice:")), QStringList { "notice:" + refusal });
    QCOMPARE(after.filter(kNotReadyLine), QStringList {});
    // Counted over the whole run. Without spacing, the first line and those of two further
    // refusals make at least 3; with an hour's spacing it stays at 1.
    const int lines = int(m_recorder->events.filter("warning:" + refusal + "|").size());
    if (lineAtEachPage)
        QVERIFY2(lines >= 3, qPrintable(m_recorder->events.join(u'\n')));
    else
        QCOMPARE(lines, 1);

    // WhatsApp Web taking the browser again clears the panel; the same origin's stand-in stands for it.
    loadPage(m_server.url(sessionQuery()));
    WAIT_FOR(m_recorder->events.contains(QStringLiteral("connected")));
    // On a list, lastIndexOf matches whole entries, so this looks for a notice with no text. If
    // there were none it would give -1, and the comparison would fail.
    QVERIFY(m_recorder->events.lastIndexOf(QStringLiteral("notice:"))
        > m_recorder->events.lastIndexOf("notice:" + refusal));
}

void TestWebEngine::unreadyPageIsNoRefusal()
{
    // The ordinary stand-in, never ready: its text is reported and taken for no refusal.
    startEngine(sessionQuery(QStringLiteral("&ready=manual")));
    QSignalSpy messages(m_engine.get(), &TWPPPageEngine::pageMessage);
    // The report shows that the page's text was examined; only then does the absence of a refusal
    // mean anything.
    WAIT_FOR(reports(messages) == 1);
    // The whole list is compared, so a notice or a warning of any kind would fail here.
    QCOMPARE(m_recorder->events, QStringList { QStringLiteral("initializing") });
}

void TestWebEngine::pageSeesTheBrowsersOwnBrands()
{
    startEngine(sessionQuery());
    WAIT_FOR(m_recorder->events.contains(QStringLiteral("connected")));

    // Loopback over http counts as a secure context, the only one where brands are shown.
    QCOMPARE(js(QStringLiteral("window.isSecureContext")).toBool(), true);
    // getHighEntropyValues answers with a promise, so its result is left on window for the wait
    // below to find. The final ", 0" makes the script's own value a plain number instead of the
    // promise.
    js(QStringLiteral("navigator.userAgentData.getHighEntropyValues(['fullVersionList', 'platformVersion'])"
                      ".then(function (v) { window.agentReported = JSON.stringify(v); }), 0"));
    WAIT_FOR(!js(QStringLiteral("window.agentReported || ''")).toString().isEmpty());
    const QJsonObject reported
        = QJsonDocument::fromJson(js(QStringLiteral("window.agentReported")).toString().toUtf8()).object();
    const QString agent = js(QStringLiteral("navigator.userAgent")).toString();

    const QJsonArray brands = reported.value(QStringLiteral("brands")).toArray();
    // For WEB the next check is expected to fail, and Abort ends the case there; the checks on
    // brands below run for NAVEGADOR alone.
    if (!navegador())
        QEXPECT_FAIL("", "QtWebEngine gives its pages the profile's agent without any brands", Abort);
    QVERIFY2(!brands.isEmpty(), qPrintable(agent));
    for (const QJsonValue &brand : brands)
        QVERIFY2(!brand[QStringLiteral("brand")].toString().contains(QLatin1String("Headless"), Qt::CaseInsensitive),
            qPrintable(brand[QStringLiteral("brand")].toString()));
    QVERIFY(!agent.contains(QLatin1String("Headless")));
    QVERIFY(!reported.value(QStringLiteral("platform")).toString().isEmpty());

    // The same browser in the agent and in the brands, down to the version the browser reports of itself.
    const QString major = QRegularExpression(QStringLiteral("Chrome/([0-9]+)\\.")).match(agent).captured(1);
    QVERIFY(std::any_of(brands.cbegin(), brands.cend(),
        [&](const QJsonValue &b) { return b[QStringLiteral("version")].toString() == major; }));
    // Four numbers with a space on either side, as in " 156.0.8078.149 "; a description without
    // them fails the check below instead of comparing an empty version.
    const QString version = QRegularExpression(QStringLiteral(" ([0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+) "))
                                .match(m_engine->browserDescription())
                                .captured(1);
    QVERIFY2(!version.isEmpty(), qPrintable(m_engine->browserDescription()));
    const QJsonArray full = reported.value(QStringLiteral("fullVersionList")).toArray();
    QVERIFY2(std::any_of(full.cbegin(), full.cend(),
                 [&](const QJsonValue &b) { return b[QStringLiteral("version")].toString() == version; }),
        qPrintable(QJsonDocument(reported).toJson(QJsonDocument::Compact)));
}

void TestWebEngine::userAgentMetadata_data()
{
    QTest::addColumn<QString>("reported"); // getHighEntropyValues' answer, as JSON
    QTest::addColumn<QString>("metadata"); // what the override is given, as JSON; empty: none

    // A fragment without braces, shared by the rows: each puts its own fields before it and closes
    // the object after it.
    const QString linux = QStringLiteral(
        R"("mobile":false,"platform":"Linux","platformVersion":"6.1.0","architecture":"x86","model":"")");
    QTest::newRow("a browser's own, kept")
        << R"({"brands":[{"brand":"Chromium","version":"156"},{"brand":"Not:A-Brand","version":"8"}],)"
           R"("fullVersionList":[{"brand":"Chromium","version":"156.0.8078.149"}],"bitness":"64","wow64":false,)"
           R"("formFactors":["Desktop"],)"
            + linux + "}"
        << R"({"brands":[{"brand":"Chromium","version":"156"},{"brand":"Not:A-Brand","version":"8"}],)"
           R"("fullVersionList":[{"brand":"Chromium","version":"156.0.8078.149"}],"bitness":"64","wow64":false,)"
           R"("formFactors":["Desktop"],)"
            + linux + "}";
    // The headless brand has to go from both lists, while the Chromium entry beside it stays.
    QTest::newRow("headless brands left out")
        << R"({"brands":[{"brand":"HeadlessChrome","version":"120"},{"brand":"Chromium","version":"120"}],)"
           R"("fullVersionList":[{"brand":"HeadlessChrome","version":"120.0.1"},)"
           R"({"brand":"Chromium","version":"120.0.1"}],)"
            + linux + "}"
        << R"({"brands":[{"brand":"Chromium","version":"120"}],)"
           R"("fullVersionList":[{"brand":"Chromium","version":"120.0.1"}],)"
            + linux + "}";
    // Required fields get neutral values, an empty list, false or an empty text; optional ones
    // such as bitness and formFactors are not made up.
    QTest::newRow("fields a browser does not report stay out, the required ones are there")
        << R"({"brands":[{"brand":"Chromium","version":"100"}],"platform":"Windows"})"
        << R"({"brands":[{"brand":"Chromium","version":"100"}],"fullVersionList":[],"mobile":false,)"
           R"("platform":"Windows","platformVersion":"","architecture":"","model":""})";
    // With no brand left there is nothing to override with, so the result is an empty object, not
    // one with empty lists.
    QTest::newRow("only headless brands: none") << R"({"brands":[{"brand":"HeadlessChrome","version":"120"}]})"
                                                << "";
    QTest::newRow("nothing read") << "null"
                                  << "";
}

void TestWebEngine::userAgentMetadata()
{
    QFETCH(QString, reported);
    QFETCH(QString, metadata);
    // Empty text parses to a null document, whose object() is empty: that is how "none" is
    // expected. Comparing objects also makes the order of the keys irrelevant.
    const QJsonObject expected = QJsonDocument::fromJson(metadata.toUtf8()).object();
    QCOMPARE(TWPPNavegadorEngine::userAgentMetadata(QJsonDocument::fromJson(reported.toUtf8()).object()), expected);
}
