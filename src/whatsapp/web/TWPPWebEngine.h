#pragma once

#include "config/ConfiguracaoIni.h"
#include "whatsapp/TWPPEngine.h"
#include "whatsapp/web/TWPPAckFollowUp.h"

#include <QJsonObject>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>

class QWebEngineLoadingInfo;
class QWebEnginePage;
class TWPPWebBridge;
class TWPPWebPage;

// Engine WEB: WhatsApp Web in a QtWebEngine page with the wa-js library injected into it. Lives on
// the main thread (QtWebEngine allows no other) and needs a QGuiApplication or QApplication.
//
// Calls reach the page as requests with an identifier and JSON arguments over the web channel; the
// page answers with the same identifier. Calls made before the page is ready wait for it (a bounded
// queue, for at most readyTimeout) and fail when it does not come. A followed-up send raises one
// result when it settles: at once when WhatsApp Web answers with ack 1 or more (or negative),
// otherwise on the first acknowledgement change that brings one; a send that settles within
// followUpTimeout by neither way is dropped with a warning only, since the dispatch's own time-out
// already returns its record. A renderer crash or a reload fails the calls in flight.
//
// The page is kept alive without anyone watching: a failed load is tried again after a pause that
// grows up to loadRetryMax; a page not ready within pageReadyLimit of its load (growing up to
// pageReadyLimitMax when it happens again), or a ready page that
// leaves a ping unanswered for pingTimeout, is reloaded (same profile: the login stays); a QR code
// that WhatsApp Web lets go idle is renewed up to qrRenewals times in a row, then the link button
// must be clicked; a renderer whose resident memory passes memoryLimitMB is reloaded once no send
// is in flight. Each of these leaves one warning; what the QR panel should say meanwhile comes
// through linkNotice.
class TWPPWebEngine : public TWPPEngine
{
    Q_OBJECT
public:
    struct Options
    {
        QString profileFolder; // persistent browser profile: storage and cache live here
        QUrl address { QStringLiteral("https://web.whatsapp.com/") };
        QString userAgent = defaultUserAgent();
        bool injectLibrary = true; // false: the page brings its own WPP object (stand-in pages)
        std::chrono::milliseconds readyTimeout { std::chrono::seconds(60) };
        std::chrono::milliseconds followUpTimeout { std::chrono::minutes(10) };
        int maxQueued = 500;

        // Keeping the page alive.
        std::chrono::milliseconds loadRetryFirst { std::chrono::seconds(5) }; // doubled at each failure
        std::chrono::milliseconds loadRetryMax { std::chrono::minutes(5) };
        std::chrono::milliseconds pageReadyLimit { std::chrono::minutes(3) }; // doubled at each reload
        std::chrono::milliseconds pageReadyLimitMax { std::chrono::minutes(30) };
        std::chrono::milliseconds pingInterval { std::chrono::minutes(1) };
        std::chrono::milliseconds pingTimeout { std::chrono::minutes(1) };
        int qrRenewals = 5; // idle codes renewed without a scan (about ten minutes of codes)
        int memoryLimitMB = ConfigWhatsApp::LimiteMemoriaMBPadrao; // 0 or less: not watched
        std::chrono::milliseconds memoryCheckInterval { std::chrono::minutes(1) };
        std::chrono::milliseconds memoryReloadSpacing { std::chrono::hours(1) }; // no reload loop
        std::function<qint64(qint64 pid)> residentBytes; // empty: the system's reading
    };

    explicit TWPPWebEngine(const Options &options, QObject *parent = nullptr);
    ~TWPPWebEngine() override;

    void start() override;
    void requestQrCode() override;
    void logout() override;
    void getMe() override;
    void getPnLidEntry(const QString &address) override;
    void send(const TWPPSendRequest &request) override;
    void stop() override;

    QWebEnginePage *page() const; // null before start() and after stop()
    bool isPageReady() const { return m_ready; }
    int pendingCalls() const { return int(m_calls.size()); }
    int followedSends() const { return m_followUp.trackedCount(); }

    static QString defaultUserAgent();
    static QString libraryScript(); // the embedded wa-js bundle

    // Chromium switches that keep a page without a view at full pace even while the whole program is
    // in the tray, added to those already in QTWEBENGINE_CHROMIUM_FLAGS. Call before the application
    // object exists.
    static void prepareProcess();
    static QByteArray chromiumFlags(const QByteArray &existing);

private:
    enum class CallKind { Send, Logout, MyUserId, PnLidEntry, AuthCode };
    struct Call
    {
        CallKind kind = CallKind::Send;
        QString method;
        QJsonObject args;
        TWPPSendRequest request; // sends
        QString address; // look-ups
        TWPPAckFollowUp::Clock::time_point deadline;
        bool dispatched = false;
    };

    void createPage();
    void call(Call c);
    void dispatch(int id, Call &c);
    void flushQueue();
    void sweep();
    void scheduleSweep();
    void failCall(const Call &c, const QString &error, int statusCode, const QString &reason = {});
    void failInFlight(const QString &error);
    void pageLost(const QString &reason);

    void onAnswered(int id, bool ok, const QString &resultJson);
    void onNotified(const QString &name, const QString &payloadJson);
    void onReady(const QJsonObject &state);
    void onSendAnswered(const Call &c, const QJsonObject &result);
    void onAck(const QJsonObject &payload);
    void onLogout();
    void onLogoutReason(const QString &reason);
    void onStreamMode(const QString &mode);
    void reportVersions(const QJsonObject &state);
    void onRenderProcessTerminated(int status, int exitCode);

    void markLoggedIn();
    void markConnected();
    void markDisconnected();
    bool live() const { return m_started && !m_stopped; }

    // Keeping the page alive (TWPPWebEngineKeepAlive.cpp).
    void setUpKeepAlive();
    void onLoadingChanged(const QWebEngineLoadingInfo &info);
    void scheduleLoadRetry(const QString &reason);
    bool retryLoadNow();
    void reloadPage(const QString &error, const QString &info);
    void onPageReadyKeepAlive();
    void ping();
    void onPingAnswered();
    void onQrIdle();
    bool renewQrAfterGivingUp();
    void checkMemory();
    void reloadIfOverMemory();
    bool sendsInFlight() const;

    Options m_options;
    TWPPWebPage *m_web = nullptr;
    QWebEnginePage *m_page = nullptr; // m_web's
    TWPPWebBridge *m_bridge = nullptr; // m_web's

    bool m_started = false;
    bool m_stopped = false;
    bool m_ready = false;
    bool m_loggedIn = false;
    bool m_connected = false;
    bool m_mainReady = false;
    bool m_logoutRequested = false;
    bool m_loggedOutByUs = false; // until the next login
    QString m_reportedLogoutReason; // until the next login

    int m_nextId = 1;
    QMap<int, Call> m_calls; // by identifier, so queued calls leave in call order
    TWPPAckFollowUp m_followUp;
    QTimer m_sweepTimer;

    QTimer m_loadRetryTimer;
    int m_loadFailures = 0; // in a row
    QTimer m_readyWatchTimer;
    int m_notReadyReloads = 0; // in a row
    QTimer m_pingTimer;
    QTimer m_pingDeadline;
    int m_pingId = 0; // the ping in flight, 0: none
    int m_qrRenewed = 0; // in a row, without a scan
    bool m_qrGaveUp = false;
    QTimer m_memoryTimer;
    qint64 m_memoryOver = 0; // bytes read above the limit, 0: below it
    TWPPAckFollowUp::Clock::time_point m_lastMemoryReload {};
};

// The engine the program uses by default: the browser profile in profileFolder (the data folder's
// browser subfolder) and WhatsApp Web at address. Call on the main thread.
// memoryLimitMB: LimiteMemoriaMB of section WhatsApp.
std::unique_ptr<TWPPEngine> CriarMotorWeb(const QString &profileFolder, const QUrl &address, int memoryLimitMB);
