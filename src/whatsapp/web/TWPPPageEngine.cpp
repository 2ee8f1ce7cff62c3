/*
 * Runs the page's requests from queue to outcome and turns the page's events into the engine's
 * signals. A request enters through call(), waits in m_calls until the page is ready, goes out
 * through dispatch() and leaves by pageAnswered(), by sweep() when its deadline passes, or by
 * failInFlight() when the page is lost. One timer watches the deadlines of both the calls and the
 * followed-up sends, and runs only while there are some. Signal handlers may stop the engine or
 * add calls, so entries are taken out of m_calls before their outcome is reported.
 */
#include "whatsapp/web/TWPPPageEngine.h"

#include "whatsapp/WPPEnvio.h"
#include "whatsapp/web/WaJsChoice.h"
#include "whatsapp/web/WebLog.h"
#include "whatsapp/web/WebPayload.h"
#include "whatsapp/web/WebReasons.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace std::chrono_literals;

namespace {

// The page answers with any JSON value, scalars included.
QJsonValue parseValue(const QString &json)
{
    // QJsonDocument holds an array or an object at its top, so the text is wrapped: "5" becomes
    // "[5]" and element 0 is read. Text that does not parse gives an undefined value.
    return QJsonDocument::fromJson(QByteArray("[") + json.toUtf8() + QByteArray("]")).array().at(0);
}

const QString kPageLost = QStringLiteral("A página do WhatsApp Web foi recarregada antes de responder");
const QString kNotReady = QStringLiteral("O WhatsApp Web não ficou pronto a tempo");
const QString kQueueFull = QStringLiteral("Fila de pedidos ao WhatsApp Web cheia");
const QString kNotLoggedIn = QStringLiteral("WhatsApp não autenticado");
const QString kNoAnswer = QStringLiteral("O WhatsApp Web não respondeu a tempo");

} // namespace

TWPPPageEngine::TWPPPageEngine(const Options &options, QObject *parent)
    : TWPPEngine(parent)
    , m_options(options)
    , m_followUp(options.followUpTimeout)
    , m_library(WaJsBundle::embedded())
{
    registerWPPMetaTypes();
    const auto shortest = std::min(m_options.readyTimeout, m_options.followUpTimeout);
    // A quarter of the shorter limit, kept within 20 ms and 1 s: the default 60 s gives 15 s, cut
    // to 1 s, while a limit of 400 ms gives 100 ms. A deadline is thus noticed about one interval
    // late at worst.
    m_sweepTimer.setInterval(std::clamp<std::chrono::milliseconds>(shortest / 4, 20ms, 1000ms));
    connect(&m_sweepTimer, &QTimer::timeout, this, &TWPPPageEngine::sweep);
    setUpKeepAlive();
}

TWPPPageEngine::~TWPPPageEngine() = default;

void TWPPPageEngine::start()
{
    // An engine starts once: a second call, or one after stop(), does nothing.
    if (m_estado != Estado::Novo)
        return;
    mudarEstado(Estado::Carregando);
    Q_EMIT initializing();
    if (!stopped())
        chooseLibrary();
}

void TWPPPageEngine::stop()
{
    if (stopped())
        return;
    // Read before the state changes, since an engine stopped while still Novo has no browser to
    // close.
    const bool started = m_estado != Estado::Novo;
    // Changed first, so that whatever is delivered during the rest of the shutdown already finds
    // live() false.
    mudarEstado(Estado::Parado);
    m_choice.reset();
    m_sweepTimer.stop();
    for (QTimer *timer : { &m_loadRetryTimer, &m_readyWatchTimer, &m_pingTimer, &m_pingDeadline, &m_memoryTimer })
        timer->stop();
    // The pending calls vanish without a signal; callers get no failure for them.
    m_calls.clear();
    m_followUp = TWPPAckFollowUp(m_options.followUpTimeout);
    if (started)
        closeBrowser();
}

void TWPPPageEngine::requestQrCode()
{
    if (m_estado == Estado::Novo) {
        start(); // the page shows its code by itself once loaded
        return;
    }
    // A page that failed to load is tried again at once, also for an account that was linked.
    if (!live() || retryLoadNow() || logado() || renewQrAfterGivingUp())
        return;
    // Reached only when no load retry or code renewal took care of the request and no account is
    // logged in. The code comes back through pageAnswered() as qrCodeChanged.
    Call c;
    c.kind = CallKind::AuthCode;
    c.method = QStringLiteral("getAuthCode");
    call(c);
}

void TWPPPageEngine::logout()
{
    if (!live() || !logado())
        return;
    // Marks the coming end of the session as asked for here. An error from the page, or no answer
    // in time to a dispatched logout, clears it again.
    m_logoutRequested = true;
    Call c;
    c.kind = CallKind::Logout;
    c.method = QStringLiteral("logout");
    call(c);
}

void TWPPPageEngine::getMe()
{
    // May be called before start(): the call then waits in the queue, with its time running from
    // now and not from the start.
    Call c;
    c.kind = CallKind::MyUserId;
    c.method = QStringLiteral("getMyUserId");
    call(c);
}

void TWPPPageEngine::getPnLidEntry(const QString &address)
{
    Call c;
    c.kind = CallKind::PnLidEntry;
    c.method = QStringLiteral("getPnLidEntry");
    c.args.insert(QStringLiteral("id"), address);
    c.address = address;
    call(c);
}

void TWPPPageEngine::lookUpMessage(const QString &messageId)
{
    if (stopped())
        return;
    Call c;
    c.kind = CallKind::MessageState;
    c.method = QStringLiteral("getMessageState");
    c.args.insert(QStringLiteral("id"), messageId);
    c.messageId = messageId;
    // A page that is only reloading keeps its login; without one there is nothing to ask.
    if (!logado()) {
        // This failure is emitted before the function returns, so the caller must be ready for
        // messageLookedUp during its own call.
        failCall(c, kNotLoggedIn, 401);
        return;
    }
    call(c);
}

void TWPPPageEngine::call(Call c)
{
    if (stopped())
        return;
    // Only calls still waiting count towards maxQueued; those already with the page do not, and a
    // ready page refuses none.
    const auto queued = std::count_if(m_calls.cbegin(), m_calls.cend(), [](const Call &q) { return !q.dispatched; });
    if (!isPageReady() && queued >= m_options.maxQueued) {
        // Failures are reported after the call returns, as every other outcome is.
        QMetaObject::invokeMethod(
            this,
            [this, c] {
                if (live())
                    failCall(c, kQueueFull, 503);
            },
            Qt::QueuedConnection);
        return;
    }
    const int id = m_nextId++;
    c.deadline = TWPPAckFollowUp::Clock::now() + m_options.readyTimeout;
    // Stored before it is dispatched, so that an answer finds it by its identifier. dispatch()
    // needs the stored copy, not the parameter, because it sets the flag and the new deadline
    // there.
    Call &stored = m_calls.insert(id, c).value();
    if (isPageReady())
        dispatch(id, stored);
    scheduleSweep();
}

void TWPPPageEngine::dispatch(int id, Call &c)
{
    c.dispatched = true;
    // The second deadline replaces the first: with the defaults, a call that waited 40 s for the
    // page still gets the full 10 minutes for its answer.
    c.deadline = TWPPAckFollowUp::Clock::now() + m_options.followUpTimeout;
    requestToPage(id, c.method, QString::fromUtf8(QJsonDocument(c.args).toJson(QJsonDocument::Compact)));
}

void TWPPPageEngine::flushQueue()
{
    // Readiness is asked again before each call, so the rest stay queued if the page is lost on
    // the way.
    for (auto it = m_calls.begin(); it != m_calls.end() && isPageReady(); ++it) {
        if (!it->dispatched)
            dispatch(it.key(), it.value());
    }
}

void TWPPPageEngine::scheduleSweep()
{
    if (!m_sweepTimer.isActive() && (!m_calls.isEmpty() || !m_followUp.isEmpty()))
        m_sweepTimer.start();
}

void TWPPPageEngine::sweep()
{
    const auto now = TWPPAckFollowUp::Clock::now();
    // Collected and erased first, reported afterwards: a handler of the reports may add calls or
    // stop the engine, which would upset a loop over m_calls.
    QList<Call> expired;
    for (auto it = m_calls.begin(); it != m_calls.end();) {
        if (it->deadline <= now) {
            expired.append(it.value());
            it = m_calls.erase(it);
        } else {
            ++it;
        }
    }
    for (const Call &c : std::as_const(expired)) {
        // A call that never left the queue fails as not ready, whatever its kind. Of the
        // dispatched ones, MyUserId and AuthCode expire silently.
        if (!c.dispatched) {
            failCall(c, kNotReady, 503);
        } else if (c.kind == CallKind::Send) {
            giveUpOnSend(c.request);
        } else if (c.kind == CallKind::PnLidEntry || c.kind == CallKind::Logout || c.kind == CallKind::MessageState) {
            if (c.kind == CallKind::Logout)
                m_logoutRequested = false;
            failCall(c, kNoAnswer, 504);
        }
        if (stopped())
            return;
    }
    const QList<TWPPSendRequest> unsettled = m_followUp.expire();
    for (const TWPPSendRequest &request : unsettled) {
        giveUpOnSend(request);
        if (stopped())
            return;
    }
    // Asked after the reports, since their handlers may have queued new calls. Once the timer
    // stops here, scheduleSweep() starts it again with the next call.
    if (m_calls.isEmpty() && m_followUp.isEmpty()) {
        m_sweepTimer.stop();
        reloadIfOverMemory(); // a quiet moment
    }
}

void TWPPPageEngine::failCall(const Call &c, const QString &error, int statusCode, const QString &reason)
{
    // The status code and the reason travel only with a followed-up send's error response; the
    // other kinds pass on the text alone, or just log it.
    switch (c.kind) {
    case CallKind::Send:
        if (c.request.followedUp()) {
            TErrorResponseClass response = RespostaErroEnvio(c.request, error, statusCode);
            response.Motivo = reason;
            Q_EMIT sendError(response);
        } else {
            Q_EMIT warning(error, c.request.address);
        }
        break;
    case CallKind::PnLidEntry:
        Q_EMIT warning(error, c.address);
        break;
    case CallKind::Logout:
        Q_EMIT warning(error, QStringLiteral("logout"));
        break;
    case CallKind::MessageState: {
        TWPPEstadoMensagem state;
        state.erro = error;
        Q_EMIT messageLookedUp(c.messageId, state);
        break;
    }
    case CallKind::MyUserId:
    case CallKind::AuthCode:
        qCDebug(lcWhatsAppWeb) << c.method << "failed:" << error;
        break;
    }
}

void TWPPPageEngine::failInFlight(const QString &error)
{
    // Only dispatched calls are lost with a page. Queued ones keep their place and their deadline
    // and go to the next page.
    QList<Call> lost;
    for (auto it = m_calls.begin(); it != m_calls.end();) {
        if (it->dispatched) {
            lost.append(it.value());
            it = m_calls.erase(it);
        } else {
            ++it;
        }
    }
    for (const Call &c : std::as_const(lost)) {
        // A logout whose page reloaded is finished by the next page's state, not failed.
        if (c.kind == CallKind::Logout)
            continue;
        failCall(c, error, 503);
        if (stopped())
            return;
    }
}

void TWPPPageEngine::loadStarted()
{
    if (!live())
        return;
    pageLost(kPageLost);
    if (!stopped())
        onLoadStartedKeepAlive();
}

void TWPPPageEngine::pageLost(const QString &reason)
{
    // Must come before the failures are reported: a request made by one of their handlers then
    // waits for the next page instead of going to the lost one.
    mudarEstado(Estado::Carregando);
    failInFlight(reason);
    if (!stopped())
        markDisconnected(Sessao::Autenticada); // the stored login comes back with the next page
}

void TWPPPageEngine::pageAnswered(int id, bool ok, const QString &resultJson)
{
    if (!live() || !showsAddress())
        return;
    // Answers to pings are picked out before the calls are searched. m_pingId is 0 when none is in
    // flight, and call identifiers start at 1.
    if (id == m_pingId) {
        onPingAnswered();
        return;
    }
    const auto it = m_calls.find(id);
    if (it == m_calls.end() || !it->dispatched)
        return; // expired, or asked of an earlier page
    // Copied and erased before anything is emitted, so a repeated answer is ignored and handlers
    // are free to change m_calls.
    const Call c = it.value();
    m_calls.erase(it);
    const QJsonValue value = parseValue(resultJson);

    if (!ok) {
        const WPPWebPayload::PageError error = WPPWebPayload::pageError(value);
        // The page stopped waiting, which does not prove that the message failed, so the send ends
        // like one that ran out of time here.
        if (c.kind == CallKind::Send && pageGaveUp(error.code)) {
            giveUpOnSend(c.request);
            return;
        }
        if (c.kind == CallKind::Logout)
            m_logoutRequested = false;
        failCall(c, error.text, 400, error.code);
        return;
    }
    switch (c.kind) {
    case CallKind::Send:
        onSendAnswered(c, value.toObject());
        break;
    case CallKind::MyUserId:
        Q_EMIT myUserId(value.toString());
        break;
    case CallKind::PnLidEntry:
        Q_EMIT pnLidEntry(WPPWebPayload::pnLidEntry(value));
        break;
    case CallKind::Logout:
        // A logout event or a reloaded page may have ended the session before this answer, so the
        // flag is asked first.
        if (m_logoutRequested)
            onLogout();
        break;
    case CallKind::AuthCode:
        // A code that arrives after the login, or an empty one, is not shown.
        if (!logado() && !value.toString().isEmpty())
            Q_EMIT qrCodeChanged(value.toString());
        break;
    case CallKind::MessageState:
        Q_EMIT messageLookedUp(c.messageId, WPPWebPayload::messageState(value));
        break;
    }
}

void TWPPPageEngine::pageNotified(const QString &name, const QString &payloadJson)
{
    if (!live())
        return;
    // Emitted ahead of the origin check, so listeners also hear of messages that are then ignored.
    Q_EMIT pageMessage(name);
    if (stopped())
        return;
    // Our scripts run in every document the page shows; only WhatsApp Web's may report facts.
    if (!showsAddress()) {
        qCDebug(lcWhatsAppWeb) << "ignored" << name << "from another origin";
        return;
    }
    const QJsonValue payload = parseValue(payloadJson);
    qCDebug(lcWhatsAppWeb) << "page event" << name << payloadJson.left(200);

    // Matters only for a page that was ready; while one is still loading, a hello changes nothing.
    if (name == QLatin1String("hello")) {
        // A fresh document: whatever the previous one was asked is lost.
        if (isPageReady())
            pageLost(kPageLost);
    } else if (name == QLatin1String("ready")) {
        onReady(payload.toObject());
    } else if (name == QLatin1String("auth_code_change")) {
        Q_EMIT qrCodeChanged(payload[QStringLiteral("fullCode")].toString());
    } else if (name == QLatin1String("authenticated")) {
        markLoggedIn();
    } else if (name == QLatin1String("main_ready")) {
        markMainReady();
    } else if (name == QLatin1String("logout")) {
        onLogout();
    } else if (name == QLatin1String("online")) {
        // Being offline leaves the account logged in: the session goes back to Sincronizada, not
        // to Nenhuma.
        if (!payload.toBool())
            markDisconnected(Sessao::Sincronizada);
        else
            markConnected(); // once the main screen is up
    } else if (name == QLatin1String("stream_info")) {
        // Values other than those tested here raise no hint.
        const QString info = payload.toString();
        if (info == QLatin1String("PAIRING"))
            Q_EMIT statusHint(TStatusType::Server_ConnectingReaderCode);
        else if (info == QLatin1String("OPENING") || info == QLatin1String("CONNECTING")
            || info == QLatin1String("RESUMING") || info == QLatin1String("SYNCING"))
            Q_EMIT statusHint(TStatusType::Server_Connecting);
    } else if (name == QLatin1String("stream_mode")) {
        onStreamMode(payload.toString());
    } else if (name == QLatin1String("logout_reason")) {
        onLogoutReason(payload.toString());
    } else if (name == QLatin1String("ack")) {
        onAck(payload.toObject());
    } else if (name == QLatin1String("qrcode_idle")) {
        onQrIdle();
    } else if (name == QLatin1String("no_application")) {
        onPageWithoutApplication(payload.toString());
    } else if (name == QLatin1String("library_missing")) {
        onLibraryMissing(payload);
    }
}

void TWPPPageEngine::onReady(const QJsonObject &state)
{
    // The state comes first, since flushQueue() sends nothing until the page is Pronta. Calls made
    // by handlers from here on go out at once, ahead of those still queued.
    mudarEstado(Estado::Pronta);
    onPageReadyKeepAlive();
    if (stopped())
        return;
    reportVersions(state);
    if (stopped())
        return;

    // The session is settled before the main screen, the code and the queue, because the later
    // steps depend on logado().
    if (state.value(QStringLiteral("authenticated")).toBool()) {
        markLoggedIn();
    } else if (logado()) {
        // The new page has no session: ours (a logout that reloaded the page) or the phone's doing.
        onLogout();
    }
    if (!stopped() && state.value(QStringLiteral("mainReady")).toBool())
        markMainReady();
    if (stopped())
        return;
    const QString code = state.value(QStringLiteral("fullCode")).toString();
    if (!logado() && !code.isEmpty())
        Q_EMIT qrCodeChanged(code);
    // Last, so that the waiting calls go out once the login state of the new page is known.
    if (!stopped())
        flushQueue();
}

void TWPPPageEngine::onStreamMode(const QString &mode)
{
    // Empty for a mode that does not stop the stream, which is then not reported. This local hides
    // the member stopped() within the function.
    const QString stopped = WPPWebReasons::streamStopped(mode);
    if (stopped.isEmpty())
        return;
    QString info = mode;
    if (mode == QLatin1String("DEPRECATED_VERSION"))
        info += QStringLiteral(", ") + browserDescription();
    Q_EMIT warning(stopped, info);
}

void TWPPPageEngine::reportVersions(const QJsonObject &state)
{
    // A version the page did not give is shown as "desconhecida", so the line keeps its three
    // parts.
    const auto known
        = [](const QString &version) { return version.isEmpty() ? QStringLiteral("desconhecida") : version; };
    // Which bundle was injected is ours to say; a page that brings its own library says its version.
    const QString library
        = m_options.injectLibrary ? m_library.description() : known(state.value(QStringLiteral("version")).toString());
    Q_EMIT notice(QStringLiteral("Versões: navegador %1, wa-js %2, WhatsApp Web %3")
                      .arg(browserDescription(), library, known(state.value(QStringLiteral("whatsapp")).toString())));
}
