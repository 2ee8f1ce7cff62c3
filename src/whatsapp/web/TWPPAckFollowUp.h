#pragma once

#include "whatsapp/TWPPEngine.h"

#include <QHash>
#include <QList>
#include <QString>
#include <chrono>
#include <optional>

// Followed-up sends that WhatsApp Web answered with ack 0, keyed by WhatsApp's message identifier,
// until the first acknowledgement change that settles them (1 or more, or negative). Also keeps, for
// a while, the settling acks of messages not tracked yet: an ack change may overtake the send's own
// answer. Every entry expires and both maps are capped, so nothing grows without bound.
class TWPPAckFollowUp
{
public:
    using Clock = std::chrono::steady_clock;

    explicit TWPPAckFollowUp(std::chrono::milliseconds lifetime, int capacity = 5000);

    static bool settles(double ack) { return ack >= 1 || ack < 0; }

    // Starts following a send; when an ack that settles it was already seen, returns that ack and
    // keeps nothing.
    std::optional<double> track(const QString &messageId, const TWPPSendRequest &request);

    // An ack change for one message: the tracked send it settles, if any. With rememberUntracked, a
    // settling ack for a message not tracked yet is kept for a later track().
    std::optional<TWPPSendRequest> acknowledge(const QString &messageId, double ack, bool rememberUntracked);

    // Drops what has outlived its lifetime and returns the sends that never settled.
    QList<TWPPSendRequest> expire();

    bool isEmpty() const { return m_tracked.isEmpty() && m_early.isEmpty(); }
    int trackedCount() const { return int(m_tracked.size()); }

private:
    struct Tracked
    {
        TWPPSendRequest request;
        Clock::time_point deadline;
    };
    struct EarlyAck
    {
        double ack = 0;
        Clock::time_point deadline;
    };

    template <typename Map> void makeRoom(Map &map);

    std::chrono::milliseconds m_lifetime;
    int m_capacity;
    QHash<QString, Tracked> m_tracked;
    QHash<QString, EarlyAck> m_early;
};
