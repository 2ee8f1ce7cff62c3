#pragma once

#include "config/ConfiguracaoIni.h"
#include "whatsapp/TWPPEngine.h"
#include "whatsapp/web/TWPPAckFollowUp.h"
#include "whatsapp/web/WaJsBundle.h"
#include "whatsapp/web/WaJsCheck.h"

#include <QByteArrayList>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>

class WaJsChoice;

// What the WhatsApp Web engines share, whatever browser shows the page: WhatsApp Web with the wa-js
// library and our glue (bridge.js) injected into it, driven through requests and events. The browser
// itself is the subclass's: it opens and closes it, loads the address, carries requests to the page
// and reports back what the page says and how its loads go.
//
// Calls reach the page as requests with an identifier and JSON arguments; the page answers with the
// same identifier. Calls made before the page is ready wait for it (a bounded queue, for at most
// readyTimeout) and fail when it does not come. A followed-up send raises one result when it
// settles: at once when WhatsApp Web answers with ack 1 or more, otherwise on the first
// acknowledgement that brings one (matched by the message's own part and its chat: a receipt's
// identifier names who sent it); a send that settles within followUpTimeout by neither way is dropped
// with a warning only, since the dispatch's own time-out asks WhatsApp and settles its record (the
// page stops waiting for a file send a little earlier: the library waits for it without a bound). A
// lost page (a crash, a reload) fails the calls in flight. A message look-up is a call like the others
// and ends in one messageLookedUp, Indisponivel whenever the page cannot tell (also at once when not
// logged in). A send under the caller's identifier goes under one of WhatsApp Web's own when WhatsApp
// Web will not take it, with a warning: that message cannot be looked up.
//
// The page is kept alive without anyone watching: a failed load is tried again after a pause that
// grows up to loadRetryMax; a page not ready within pageReadyLimit of its load (growing up to
// pageReadyLimitMax when it happens again), or a ready page that leaves a ping unanswered for
// pingTimeout, is reloaded (same profile: the login stays); a QR code that WhatsApp Web lets go idle
// is renewed up to qrRenewals times in a row, then the link button must be clicked; a browser whose
// resident memory passes memoryLimitMB is reloaded once no send is in flight. Each of these leaves
// one warning; what the QR panel should say meanwhile comes through linkNotice. A page where WhatsApp
// Web never starts and which asks, in its own words, for another browser is WhatsApp Web turning this
// browser away: said in a warning at most every refusalLineSpacing and in the QR panel until a page
// gets ready, and reloaded without a line of its own after pageReadyLimitMax each time, in case
// WhatsApp Web takes the browser again.
//
// The wa-js bundle is chosen once, at start() (WaJsChoice): a newer one from libraryFolder that passes
// the check in a blank page of this engine's browser, else the built-in one, with a line either way
// but for the built-in one alone. A bundle from the folder with which the page fails to get ready
// twice in a row is put aside like one that failed the check, and the page goes on with the built-in one.
//
// A stop during a call. A handler of any of this engine's signals may call stop(), itself or by
// ending the component; it must not delete the engine (deleteLater may). stop() drops the calls
// and the follow-up, stops every timer and closes the browser before it returns, so the code that
// raised the signal must not go on as if nothing happened:
// - after each Q_EMIT, and after each call that may emit (failCall, markLoggedIn, ...), the code asks
//   stopped() and, when it holds, returns at once: no further signal, timer or request to the browser;
// - each entry from outside (a report of the browser, a callback the browser runs later, a queued
//   call) begins with live(), since the browser may still deliver what it had under way (NAVEGADOR's
//   replies carry the channel's generation instead, which stop() moves on); a public call that may
//   wait for a page yet to come asks stopped();
// - a timer needs no check of its own: stop() stops them all and none is started once stopped.
// What a handler may call besides stop() (another request, logout) only queues work, so no other
// state needs checking after an emit.
class TWPPPageEngine : public TWPPEngine
{
    Q_OBJECT
public:
    struct Options
    {
        QString profileFolder; // persistent browser profile: storage and cache live here
        QUrl address { QStringLiteral("https://web.whatsapp.com/") };
        QString userAgent; // empty: the browser's own, as a current desktop browser shows it
        bool injectLibrary = true; // false: the page brings its own WPP object (stand-in pages)
        QString libraryFolder; // newer wa-js bundles may be left here (WaJsFolder); empty: the built-in one
        std::chrono::milliseconds libraryCheckLimit = WaJsCheck::defaultLimit; // a bundle's blank-page check
        std::chrono::milliseconds readyTimeout { std::chrono::seconds(60) };
        std::chrono::milliseconds followUpTimeout { std::chrono::minutes(10) };
        int maxQueued = 500;
        // Whether a send marks the chat as read (WhatsApp Web's own habit): MarcarComoLida.
        bool markAsRead = ConfigWhatsApp::MarcarComoLidaPadrao;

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
        std::chrono::milliseconds refusalLineSpacing { std::chrono::hours(1) }; // a refused browser, said again
    };

    explicit TWPPPageEngine(const Options &options, QObject *parent = nullptr);
    ~TWPPPageEngine() override; // a subclass calls stop() in its own destructor

    void start() override;
    void requestQrCode() override;
    void logout() override;
    void getMe() override;
    void getPnLidEntry(const QString &address) override;
    void send(const TWPPSendRequest &request) override;
    void lookUpMessage(const QString &messageId) override;
    void stop() override;

    bool isPageReady() const { return m_estado == Estado::Pronta; }
    int pendingCalls() const { return int(m_calls.size()); }
    int followedSends() const { return m_followUp.trackedCount(); }
    int answeredPings() const { return m_answeredPings; }
    const Options &options() const { return m_options; }
    // The browser and its version, as the version line names it: "Chromium 102.0.5005.177 (QtWebEngine 6.4.2)".
    virtual QString browserDescription() const = 0;

    // Chromium switches that keep a page nobody looks at at full pace.
    static QByteArrayList keepPaceSwitches();
    // Whether the text of a page where WhatsApp Web never started asks for another browser, in any of
    // the wordings and languages WhatsApp Web uses.
    static bool refusesBrowser(const QString &pageText);

    // The bundle the page gets; the built-in one until start() has chosen.
    const WaJsBundle &library() const { return m_library; }
    // Loads script (WaJsCheck::pageScript) in a blank page of this engine's browser, off the record and
    // apart from WhatsApp Web's page, for at most options().libraryCheckLimit. Reports once, never
    // before it returns; deleting the object returned abandons the check. Needs no start().
    virtual std::unique_ptr<QObject> checkInBlankPage(
        const QString &script, std::function<void(const WaJsCheck::PageResult &)> done)
        = 0;

Q_SIGNALS:
    // Every message a document of the page sent, before it is checked to come from WhatsApp Web's
    // origin: for diagnosis.
    void pageMessage(const QString &name);

protected:
    // The browser, the subclass's.
    virtual void openBrowser() = 0; // then loadAddress(), when the browser can take it
    virtual void closeBrowser() = 0; // no fact reported afterwards
    virtual void loadAddress() = 0; // (re)load WhatsApp Web in the same profile
    virtual void requestToPage(int id, const QString &method, const QString &argsJson) = 0;
    // Whether the document now shown is from the configured address's origin: only it is heard.
    virtual bool showsAddress() const = 0;
    // The browser's resident memory in bytes (through residentBytes()); done is not called when it
    // cannot be read now.
    virtual void readMemory(std::function<void(qint64 bytes)> done) = 0;
    virtual void reloadForMemory(); // a fresh page; the default loads the address again
    // The page's scripts again with library() now, and the address loaded afresh.
    virtual void reinstallScripts() = 0;

    // What the browser reports.
    void pageAnswered(int id, bool ok, const QString &resultJson);
    void pageNotified(const QString &name, const QString &payloadJson);
    void loadStarted(); // a document is on its way: what the previous one was asked is lost
    void loadSucceeded(const QUrl &url);
    void loadFailed(const QUrl &url, const QString &reason);
    void pageLost(const QString &reason); // fails the calls in flight and disconnects

    // Started and not stopped: what an entry from outside asks (see the rule above).
    bool live() const { return m_estado == Estado::Carregando || m_estado == Estado::Pronta; }
    // Stopped, maybe by a handler of what was just emitted: what the code asks after each emit.
    bool stopped() const { return m_estado == Estado::Parado; }
    qint64 residentBytes(qint64 pid) const;
    static bool sameOrigin(const QUrl &a, const QUrl &b);
    // Whole seconds for the user; never "0 s" for a pause that is still to come.
    static qint64 seconds(std::chrono::milliseconds duration);
    // first, doubled `times` times, never above cap.
    static std::chrono::milliseconds grown(std::chrono::milliseconds first, int times, std::chrono::milliseconds cap);

private:
    // The page's course. Novo: calls wait for start(). Carregando: the browser is open and a page is
    // on its way, or failed and is tried again; calls wait for it. Pronta: the page takes requests.
    // Parado: for good.
    enum class Estado { Novo, Carregando, Pronta, Parado };
    // The account in the page. A reload in the same profile keeps the stored login, so it outlives
    // the page that showed it: Autenticada while a page loads, Sincronizada once WhatsApp Web's
    // main screen is up (offline), Conectada while online. EncerradaPorNos: our own logout, until
    // the next login.
    enum class Sessao { Nenhuma, EncerradaPorNos, Autenticada, Sincronizada, Conectada };
    // The only places either changes; a change the course does not allow is refused and logged
    // (TWPPPageEngineEstado.cpp). Whether it was made.
    bool mudarEstado(Estado novo);
    bool mudarSessao(Sessao nova);
    bool logado() const { return m_sessao >= Sessao::Autenticada; }

    enum class CallKind { Send, Logout, MyUserId, PnLidEntry, AuthCode, MessageState };
    struct Call
    {
        CallKind kind = CallKind::Send;
        QString method;
        QJsonObject args;
        TWPPSendRequest request; // sends
        QString address; // look-ups
        QString messageId; // message look-ups
        TWPPAckFollowUp::Clock::time_point deadline;
        bool dispatched = false;
    };

    void call(Call c);
    void dispatch(int id, Call &c);
    void flushQueue();
    void sweep();
    void scheduleSweep();
    void failCall(const Call &c, const QString &error, int statusCode, const QString &reason = {});
    void failInFlight(const QString &error);

    void onReady(const QJsonObject &state);
    // Sends and their acknowledgements (TWPPPageEngineSends.cpp).
    void onSendAnswered(const Call &c, const QJsonObject &result);
    void onAck(const QJsonObject &payload);
    void giveUpOnSend(const TWPPSendRequest &request); // a send neither answered nor settled in time
    static bool pageGaveUp(const QString &code); // a send the page stopped waiting for
    void onLogout();
    void onLogoutReason(const QString &reason);
    void onStreamMode(const QString &mode);
    void reportVersions(const QJsonObject &state);

    // The bundle in use (TWPPPageEngineLibrary.cpp).
    void chooseLibrary(); // then openBrowser()
    bool rejectLibraryNotReady(); // true: the page was reloaded with the built-in bundle
    void onLibraryMissing(const QJsonValue &names);

    // The session's changes with what they report (TWPPPageEngineEstado.cpp).
    void markLoggedIn();
    void markMainReady(); // logged in, main screen up, online
    void markConnected();
    void markDisconnected(Sessao nova);

    // Keeping the page alive (TWPPPageEngineKeepAlive.cpp).
    void setUpKeepAlive();
    void onLoadStartedKeepAlive();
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

    // A browser WhatsApp Web turns away (TWPPPageEngineRecusa.cpp).
    void onPageWithoutApplication(const QString &pageText);
    void endRefusal(); // a page got ready
    QString refusalText() const;

    Options m_options;

    Estado m_estado = Estado::Novo;
    Sessao m_sessao = Sessao::Nenhuma;
    // A logout call is ours until the session ends, also across the reload that ends it.
    bool m_logoutRequested = false;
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
    int m_answeredPings = 0;
    int m_qrRenewed = 0; // in a row, without a scan
    bool m_qrGaveUp = false;
    QTimer m_memoryTimer;
    qint64 m_memoryOver = 0; // bytes read above the limit, 0: below it
    TWPPAckFollowUp::Clock::time_point m_lastMemoryReload {};
    bool m_browserRefused = false; // recognised, until a page gets ready
    TWPPAckFollowUp::Clock::time_point m_lastRefusalLine {};
    QString m_panelNotice; // the last linkNotice: what the QR panel says

    WaJsBundle m_library;
    std::unique_ptr<WaJsChoice> m_choice; // while choosing
    QString m_reportedMissing; // what the bridge last found missing, said once
};
