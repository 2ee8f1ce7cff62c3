#include "whatsapp/web/TWPPAckFollowUp.h"

#include "whatsapp/web/WebLog.h"

TWPPAckFollowUp::TWPPAckFollowUp(std::chrono::milliseconds lifetime, int capacity)
    : m_lifetime(lifetime)
    , m_capacity(qMax(1, capacity))
{ }

// When full, the entry closest to its expiry goes first; a full map means something upstream never
// answers, and the oldest entries are the least likely to settle.
template <typename Map> void TWPPAckFollowUp::makeRoom(Map &map)
{
    while (map.size() >= m_capacity) {
        auto oldest = map.begin();
        for (auto it = map.begin(); it != map.end(); ++it) {
            if (it->deadline < oldest->deadline)
                oldest = it;
        }
        qCWarning(lcWhatsAppWeb) << "follow-up map full, dropping" << oldest.key();
        map.erase(oldest);
    }
}

std::optional<double> TWPPAckFollowUp::track(const QString &messageId, const TWPPSendRequest &request)
{
    const auto early = m_early.constFind(messageId);
    if (early != m_early.constEnd()) {
        const double ack = early->ack;
        m_early.erase(early);
        return ack;
    }
    if (!m_tracked.contains(messageId))
        makeRoom(m_tracked);
    m_tracked.insert(messageId, Tracked { request, Clock::now() + m_lifetime });
    return std::nullopt;
}

std::optional<TWPPSendRequest> TWPPAckFollowUp::acknowledge(
    const QString &messageId, double ack, bool rememberUntracked)
{
    if (!settles(ack))
        return std::nullopt;
    const auto tracked = m_tracked.constFind(messageId);
    if (tracked != m_tracked.constEnd()) {
        TWPPSendRequest request = tracked->request;
        m_tracked.erase(tracked);
        return request;
    }
    // Only the first settling ack counts; a later one must not replace it.
    if (rememberUntracked && !m_early.contains(messageId)) {
        makeRoom(m_early);
        m_early.insert(messageId, EarlyAck { ack, Clock::now() + m_lifetime });
    }
    return std::nullopt;
}

QList<TWPPSendRequest> TWPPAckFollowUp::expire()
{
    const auto now = Clock::now();
    QList<TWPPSendRequest> expired;
    for (auto it = m_tracked.begin(); it != m_tracked.end();) {
        if (it->deadline <= now) {
            expired.append(it->request);
            it = m_tracked.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = m_early.begin(); it != m_early.end();) {
        if (it->deadline <= now)
            it = m_early.erase(it);
        else
            ++it;
    }
    return expired;
}
