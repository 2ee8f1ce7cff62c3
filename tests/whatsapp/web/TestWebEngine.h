#pragma once

#include "whatsapp/web/StandinServer.h"
#include "whatsapp/web/TWPPPageEngine.h"

#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <chrono>
#include <memory>

class QWebEnginePage;
class EngineRecorder;
struct TWPPSendRequest;

namespace standin {

inline const QString kUser = QStringLiteral("5511999998888@c.us"); // the account the stand-in links
inline const QString kLid = QStringLiteral("123456789012345@lid"); // a contact's LID

// The stand-in's address with a session kept from an earlier run: the page comes up linked.
inline QString sessionQuery(const QString &extra = {})
{
    return QStringLiteral("/?session=") + kUser + extra;
}

} // namespace standin

// The WhatsApp Web engines, WEB in real QtWebEngine and NAVEGADOR in the machine's Chromium, against a
// scripted stand-in of WhatsApp Web served on loopback. Every case runs for each engine.
class TestWebEngine : public QObject
{
    Q_OBJECT
public:
    TestWebEngine();
    ~TestWebEngine() override;

    // The child process of browserEndsWithTheProgram, run instead of the tests when its environment says so.
    static bool isNavegadorChild() { return qEnvironmentVariableIsSet("DRAVOLEN_TEST_NAVEGADOR_PROFILE"); }
    static int runNavegadorChild();

private Q_SLOTS:
    void initTestCase_data();
    void initTestCase();
    void init();
    void cleanup();

    void callsWaitForTheReadyPage();
    void callsFailWhenThePageNeverGetsReady();
    void linkByQrCode();
    void sendComesBackWithCorrelation_data();
    void sendComesBackWithCorrelation();
    void ackZeroSettlesOnce_data();
    void ackZeroSettlesOnce();
    void refusedSend_data();
    void refusedSend();
    void sendThatNeverSettles_data();
    void sendThatNeverSettles();
    void lookUpWithFieldsMissing_data();
    void lookUpWithFieldsMissing();
    void logout_data();
    void logout();
    void pageLostMidSend_data();
    void pageLostMidSend();
    void stopInAHandlerEndsTheReports_data();
    void stopInAHandlerEndsTheReports();
    void restartOnTheSameProfileKeepsTheLogin();
    void otherOriginsAreNotHeard();
    void realLibraryLoadsInABlankPage();
    void hiddenPageKeepsItsPace();
    void sessionEndedWithAReason_data();
    void sessionEndedWithAReason();
    void streamModesThatStopTheLink_data();
    void streamModesThatStopTheLink();
    void versionsOnRecord();
    void sendsWithoutLinkPreview();
    void chromiumFlags_data();
    void chromiumFlags();

    // Messages sent under the caller's identifier, and looked up (TestWebEngineLookUp.cpp).
    void sendUnderTheCallersId_data();
    void sendUnderTheCallersId();
    void lookUpMessage_data();
    void lookUpMessage();
    void sentMessagesAreKnownAfterARestart_data();
    void sentMessagesAreKnownAfterARestart();
    void lookUpWhenThePageCannotTell_data();
    void lookUpWhenThePageCannotTell();
    void lookUpThroughTheComponent();

    // Sends and acknowledgements as the pinned library makes them (TestWebEngineReceipts.cpp).
    void sendsMarkTheChatAsReadOnlyWhenSet_data();
    void sendsMarkTheChatAsReadOnlyWhenSet();
    void acknowledgementsAsTheLibraryReportsThem_data();
    void acknowledgementsAsTheLibraryReportsThem();
    void failedSendIsFoundByTheLookUp();
    void lookUpMakesNoChat_data();
    void lookUpMakesNoChat();
    void fileSendCaption_data();
    void fileSendCaption();
    void fileSendTheLibraryNeverAnswers();

    // Keeping the page alive.
    void failedLoadsAreRetried_data();
    void failedLoadsAreRetried();
    void clickRetriesTheLoadAtOnce_data();
    void clickRetriesTheLoadAtOnce();
    void idleQrCodesAreRenewed();
    void pageNeverReadyIsReloaded();
    void pageThatStopsAnsweringIsReloaded();
    void memoryAboveTheLimitReloadsAtAQuietMoment();

    // A browser WhatsApp Web turns away, and the browser the page sees (TestWebEngineBrowser.cpp).
    void refusalWordings_data();
    void refusalWordings();
    void refusedBrowserIsSaid_data();
    void refusedBrowserIsSaid();
    void unreadyPageIsNoRefusal();
    void pageSeesTheBrowsersOwnBrands();
    void userAgentMetadata_data();
    void userAgentMetadata();

    // Engine NAVEGADOR's own browser.
    void browserMissing();
    void browserThatCannotStart();
    void findBrowser_data();
    void findBrowser();
    void browserEndsWithTheProgram();

private:
    void startEngine(const QString &pathAndQuery, std::chrono::milliseconds readyTimeout = std::chrono::seconds(60),
        std::chrono::milliseconds followUpTimeout = std::chrono::seconds(60), int maxQueued = 500,
        bool injectLibrary = false);
    // Options with the stand-in's address and a fresh profile; the rest as the program has them.
    TWPPPageEngine::Options standinOptions(const QString &pathAndQuery) const;
    void startEngine(const TWPPPageEngine::Options &options);
    std::unique_ptr<TWPPPageEngine> makeEngine(const TWPPPageEngine::Options &options) const; // not started
    bool navegador() const; // the engine of the current row
    void reloadPage(); // as a user's reload would
    void loadPage(const QUrl &address);
    qint64 rendererPid() const; // WEB: the page's renderer; NAVEGADOR: the browser
    void login(const QString &user);
    void roundTrip();
    QVariant js(const QString &script);
    static QVariant jsIn(QWebEnginePage *page, const QString &script);
    static QString browserExecutable();
    static TWPPSendRequest textRequest(const QString &seuID);

    StandinServer m_server;
    std::unique_ptr<QTemporaryDir> m_profile;
    std::unique_ptr<TWPPPageEngine> m_engine;
    std::unique_ptr<EngineRecorder> m_recorder;
};
