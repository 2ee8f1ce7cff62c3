#pragma once

#include "whatsapp/web/StandinServer.h"
#include "whatsapp/web/TWPPWebEngine.h"

#include <QObject>
#include <QTemporaryDir>
#include <QVariant>
#include <chrono>
#include <memory>

class QWebEnginePage;
class TWPPWebEngine;
class EngineRecorder;
struct TWPPSendRequest;

// Engine WEB in real QtWebEngine against a scripted stand-in of WhatsApp Web served on loopback.
class TestWebEngine : public QObject
{
    Q_OBJECT
public:
    TestWebEngine();
    ~TestWebEngine() override;

private Q_SLOTS:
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

    // Keeping the page alive.
    void failedLoadsAreRetried();
    void clickRetriesTheLoadAtOnce_data();
    void clickRetriesTheLoadAtOnce();
    void idleQrCodesAreRenewed();
    void pageNeverReadyIsReloaded();
    void pageThatStopsAnsweringIsReloaded();
    void memoryAboveTheLimitReloadsAtAQuietMoment();

private:
    void startEngine(const QString &pathAndQuery, std::chrono::milliseconds readyTimeout = std::chrono::seconds(60),
        std::chrono::milliseconds followUpTimeout = std::chrono::seconds(60), int maxQueued = 500,
        bool injectLibrary = false);
    // Options with the stand-in's address and a fresh profile; the rest as the program has them.
    TWPPWebEngine::Options standinOptions(const QString &pathAndQuery) const;
    void startEngine(const TWPPWebEngine::Options &options);
    void login(const QString &user);
    void roundTrip();
    QVariant js(const QString &script);
    static QVariant jsIn(QWebEnginePage *page, const QString &script);
    static TWPPSendRequest textRequest(const QString &seuID);

    StandinServer m_server;
    std::unique_ptr<QTemporaryDir> m_profile;
    std::unique_ptr<TWPPWebEngine> m_engine;
    std::unique_ptr<EngineRecorder> m_recorder;
};
