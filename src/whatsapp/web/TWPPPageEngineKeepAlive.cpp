// Keeping WhatsApp Web's page alive without anyone watching: load retries, the readiness and ping
// watchdogs, renewal of idle QR codes, the memory limit and the switches that keep a hidden page at pace.
#include "whatsapp/web/TWPPPageEngine.h"

#include "platform/MemoriaProcesso.h"
#include "whatsapp/web/WebLog.h"

using namespace std::chrono_literals;

namespace {

const QString kConnecting = QStringLiteral("Conectando ao WhatsApp Web...");
const QString kQrExpiredNotice
    = QStringLiteral("O QRCode expirou sem ser lido.\nClique no botão do WhatsApp para gerar um novo.");

} // namespace

qint64 TWPPPageEngine::seconds(std::chrono::milliseconds duration)
{
    return std::max<qint64>(1, (duration.count() + 500) / 1000);
}

std::chrono::milliseconds TWPPPageEngine::grown(
    std::chrono::milliseconds first, int times, std::chrono::milliseconds cap)
{
    auto value = first;
    for (int i = 0; i < times && value < cap; ++i)
        value *= 2;
    return std::min(value, cap);
}

bool TWPPPageEngine::sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(-1) == b.port(-1);
}

void TWPPPageEngine::setUpKeepAlive()
{
    m_loadRetryTimer.setSingleShot(true);
    connect(&m_loadRetryTimer, &QTimer::timeout, this, [this] {
        Q_EMIT linkNotice(kConnecting);
        if (!stopped())
            loadAddress();
    });

    m_readyWatchTimer.setSingleShot(true);
    connect(&m_readyWatchTimer, &QTimer::timeout, this, [this] {
        if (isPageReady())
            return;
        ++m_notReadyReloads;
        if (m_browserRefused) {
            // Said already, at most hourly: a line at every reload would tell nothing new. Nor is a
            // bundle from the data folder to blame for it.
            qCDebug(lcWhatsAppWeb) << "reloading the page that refuses the browser";
            loadAddress();
            return;
        }
        if (rejectLibraryNotReady())
            return;
        reloadPage(QStringLiteral("O WhatsApp Web não ficou pronto em %1 s; recarregando a página")
                       .arg(seconds(m_readyWatchTimer.intervalAsDuration())),
            m_options.address.toString());
    });

    m_pingTimer.setInterval(m_options.pingInterval);
    connect(&m_pingTimer, &QTimer::timeout, this, &TWPPPageEngine::ping);
    m_pingDeadline.setSingleShot(true);
    m_pingDeadline.setInterval(m_options.pingTimeout);
    connect(&m_pingDeadline, &QTimer::timeout, this, [this] {
        m_pingId = 0;
        if (isPageReady())
            reloadPage(QStringLiteral("O WhatsApp Web parou de responder; recarregando a página"),
                QStringLiteral("sem resposta em %1 s").arg(seconds(m_options.pingTimeout)));
    });

    m_memoryTimer.setInterval(m_options.memoryCheckInterval);
    connect(&m_memoryTimer, &QTimer::timeout, this, &TWPPPageEngine::checkMemory);

    connect(this, &TWPPEngine::linkNotice, this, [this](const QString &text) { m_panelNotice = text; });
}

void TWPPPageEngine::onLoadStartedKeepAlive()
{
    // Whatever loads now is watched afresh; a ping of the page that goes unanswered is no fault.
    m_loadRetryTimer.stop();
    m_pingTimer.stop();
    m_pingDeadline.stop();
    m_pingId = 0;
    m_readyWatchTimer.start(m_browserRefused
            ? m_options.pageReadyLimitMax
            : grown(m_options.pageReadyLimit, m_notReadyReloads, m_options.pageReadyLimitMax));
    if (m_options.memoryLimitMB > 0 && !m_memoryTimer.isActive())
        m_memoryTimer.start();
}

void TWPPPageEngine::loadSucceeded(const QUrl &url)
{
    if (live() && sameOrigin(url, m_options.address) && m_loadFailures > 0) {
        m_loadFailures = 0;
        Q_EMIT linkNotice(QString());
    }
}

void TWPPPageEngine::loadFailed(const QUrl &url, const QString &reason)
{
    if (live() && sameOrigin(url, m_options.address)) {
        m_readyWatchTimer.stop();
        scheduleLoadRetry(reason);
    }
}

void TWPPPageEngine::scheduleLoadRetry(const QString &reason)
{
    ++m_loadFailures;
    const auto pause = grown(m_options.loadRetryFirst, m_loadFailures - 1, m_options.loadRetryMax);
    m_loadRetryTimer.start(pause);

    Q_EMIT statusHint(TStatusType::Server_TimeOut);
    if (stopped())
        return;
    Q_EMIT warning(QStringLiteral("Falha ao carregar o WhatsApp Web"),
        QStringLiteral("%1 (%2); nova tentativa em %3 s")
            .arg(m_options.address.toString(), reason)
            .arg(seconds(pause)));
    if (!stopped())
        Q_EMIT linkNotice(
            QStringLiteral("Sem conexão com o WhatsApp Web.\nNova tentativa em %1 s.").arg(seconds(pause)));
}

bool TWPPPageEngine::retryLoadNow()
{
    if (!m_loadRetryTimer.isActive())
        return false;
    // Someone is there: the pauses start short again.
    m_loadFailures = 0;
    m_loadRetryTimer.stop();
    Q_EMIT linkNotice(kConnecting);
    if (!stopped())
        loadAddress();
    return true;
}

void TWPPPageEngine::reloadPage(const QString &error, const QString &info)
{
    Q_EMIT warning(error, info);
    if (stopped())
        return;
    // The same page and profile: the stored login comes back with it. The load's start fails the
    // calls in flight.
    loadAddress();
}

void TWPPPageEngine::onPageReadyKeepAlive()
{
    m_readyWatchTimer.stop();
    m_notReadyReloads = 0;
    m_pingTimer.start();
    endRefusal();
}

void TWPPPageEngine::ping()
{
    if (!isPageReady() || m_pingId != 0)
        return;
    m_pingId = m_nextId++;
    m_pingDeadline.start();
    requestToPage(m_pingId, QStringLiteral("ping"), QStringLiteral("{}"));
}

void TWPPPageEngine::onPingAnswered()
{
    m_pingId = 0;
    ++m_answeredPings;
    m_pingDeadline.stop();
}

void TWPPPageEngine::onQrIdle()
{
    if (logado())
        return;
    if (m_qrGaveUp) {
        Q_EMIT linkNotice(kQrExpiredNotice); // a reloaded page let its code go idle too
        return;
    }
    if (m_qrRenewed >= m_options.qrRenewals) {
        // Nobody is scanning: renewing for ever would only keep WhatsApp busy.
        m_qrGaveUp = true;
        Q_EMIT warning(QStringLiteral("O QRCode expirou sem ser lido; clique no botão do WhatsApp para gerar um novo"),
            QStringLiteral("%1 renovações").arg(m_qrRenewed));
        if (!stopped())
            Q_EMIT linkNotice(kQrExpiredNotice);
        return;
    }
    ++m_qrRenewed;
    Call c;
    c.kind = CallKind::AuthCode;
    c.method = QStringLiteral("refreshQR"); // the new code arrives as auth_code_change
    call(c);
}

bool TWPPPageEngine::renewQrAfterGivingUp()
{
    if (!m_qrGaveUp)
        return false;
    m_qrGaveUp = false;
    m_qrRenewed = 0;
    Q_EMIT linkNotice(QString());
    if (stopped())
        return true;
    Call c;
    c.kind = CallKind::AuthCode;
    c.method = QStringLiteral("refreshQR");
    call(c);
    return true;
}

void TWPPPageEngine::checkMemory()
{
    if (m_options.memoryLimitMB <= 0)
        return;
    readMemory([this](qint64 bytes) {
        if (!live())
            return;
        qCDebug(lcWhatsAppWeb) << "browser resident" << bytes;
        Q_EMIT memoryRead(bytes);
        if (stopped())
            return;
        m_memoryOver = bytes > qint64(m_options.memoryLimitMB) * 1024 * 1024 ? bytes : 0;
        reloadIfOverMemory();
    });
}

void TWPPPageEngine::reloadIfOverMemory()
{
    if (m_memoryOver == 0 || sendsInFlight())
        return;
    // A fresh page that is still above the limit would otherwise be reloaded at every check.
    const auto now = TWPPAckFollowUp::Clock::now();
    if (m_lastMemoryReload != TWPPAckFollowUp::Clock::time_point {}
        && now - m_lastMemoryReload < m_options.memoryReloadSpacing)
        return;
    m_lastMemoryReload = now;
    const qint64 over = m_memoryOver;
    m_memoryOver = 0;
    Q_EMIT warning(QStringLiteral("Memória do navegador acima do limite; recarregando o WhatsApp Web"),
        QStringLiteral("%1 MB de %2 MB").arg(over / (1024 * 1024)).arg(m_options.memoryLimitMB));
    if (!stopped())
        reloadForMemory();
}

bool TWPPPageEngine::sendsInFlight() const
{
    // Queued sends wait for the next page; a send the page holds, or whose acknowledgement is
    // awaited, would be lost with it and its record sent again.
    return !m_followUp.isEmpty() || std::any_of(m_calls.cbegin(), m_calls.cend(), [](const Call &c) {
        return c.dispatched && c.kind == CallKind::Send;
    });
}

void TWPPPageEngine::reloadForMemory()
{
    loadAddress();
}

QByteArrayList TWPPPageEngine::keepPaceSwitches()
{
    return { QByteArrayLiteral("--disable-background-timer-throttling"),
        QByteArrayLiteral("--disable-renderer-backgrounding"),
        QByteArrayLiteral("--disable-backgrounding-occluded-windows") };
}

qint64 TWPPPageEngine::residentBytes(qint64 pid) const
{
    return m_options.residentBytes ? m_options.residentBytes(pid) : platform::memoriaResidente(pid);
}
