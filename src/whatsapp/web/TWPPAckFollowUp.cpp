/*
 * Pairs sends with the acknowledgements that settle them, whichever of the two comes first.
 * track() looks among the early acks before storing a send, and acknowledge() looks among the
 * stored sends before keeping an ack, so a pair meets once and leaves the maps. Both maps share
 * one lifetime and one capacity, and expire() must be called from time to time to clear them.
 */
#include "whatsapp/web/TWPPAckFollowUp.h"

#include "whatsapp/web/WebLog.h"

// At least 1: with a capacity of 0, makeRoom() would find an empty map full and erase its end.
TWPPAckFollowUp::TWPPAckFollowUp(std::chrono::milliseconds lifetime, int capacity)
    : m_lifetime(lifetime)
    , m_capacity(qMax(1, capacity))
{ }

TWPPAckFollowUp::Key TWPPAckFollowUp::keyOf(const QString &messageId)
{
    // No part of an address holds "_": the chat is the second field, the own part the third.
    const QStringList fields = messageId.split(u'_');
    if (fields.size() < 3)
        return {};
    return { fields.at(1), fields.at(2) };
}

bool TWPPAckFollowUp::shareAChat(const QStringList &a, const QStringList &b)
{
    // Empty names are skipped, so two unknown chats do not count as the same one.
    return std::any_of(a.cbegin(), a.cend(), [&b](const QString &chat) { return !chat.isEmpty() && b.contains(chat); });
}

// When full, the entry closest to its expiry goes first; a full map means something upstream never
// answers, and the oldest entries are the least likely to settle.
template <typename Map> void TWPPAckFollowUp::makeRoom(Map &map)
{
    // Runs before an insert, so the map holds at most m_capacity entries after it. A send dropped
    // here is only logged: expire() will not return it.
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

std::optional<double> TWPPAckFollowUp::track(
    const QString &messageId, const QStringList &chats, const TWPPSendRequest &request)
{
    const QString part = keyOf(messageId).part;
    for (auto early = m_early.find(part); early != m_early.end() && early.key() == part; ++early) {
        if (shareAChat(early->chats, chats)) {
            const double ack = early->ack;
            m_early.erase(early);
            return ack;
        }
    }
    // Tracking the same message again replaces its entry and restarts its lifetime; another
    // message with the same own part stays.
    for (auto it = m_tracked.find(part); it != m_tracked.end() && it.key() == part;) {
        if (it->messageId == messageId)
            it = m_tracked.erase(it);
        else
            ++it;
    }
    makeRoom(m_tracked);
    m_tracked.insert(part, Tracked { request, messageId, chats, Clock::now() + m_lifetime });
    return std::nullopt;
}

std::optional<TWPPAckFollowUp::Settled> TWPPAckFollowUp::acknowledge(
    const QString &part, const QStringList &chats, double ack, bool rememberUntracked)
{
    if (!settles(ack) || part.isEmpty())
        return std::nullopt;
    for (auto it = m_tracked.find(part); it != m_tracked.end() && it.key() == part; ++it) {
        if (shareAChat(it->chats, chats)) {
            // Copied before the erase, which destroys the entry the iterator points to.
            Settled settled { it->request, it->messageId };
            m_tracked.erase(it);
            return settled;
        }
    }
    // Only the first settling ack counts; a later one must not replace it.
    if (!rememberUntracked)
        return std::nullopt;
    // With ack 1 kept and ack 3 arriving next for the same chat, a later track() still returns 1.
    for (auto it = m_early.find(part); it != m_early.end() && it.key() == part; ++it) {
        if (shareAChat(it->chats, chats))
            return std::nullopt;
    }
    makeRoom(m_early);
    m_early.insert(part, EarlyAck { ack, chats, Clock::now() + m_lifetime });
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
    // Early acks go without a report, as no send is known for them.
    for (auto it = m_early.begin(); it != m_early.end();) {
        if (it->deadline <= now)
            it = m_early.erase(it);
        else
            ++it;
    }
    return expired;
}
