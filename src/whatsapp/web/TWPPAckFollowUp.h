#pragma once

#include "whatsapp/TWPPEngine.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

// Followed-up sends that WhatsApp Web answered with ack 0, until the first acknowledgement that
// settles them (1 or more; a negative one too, although WhatsApp Web reports none as a change: a
// failed message is found by the look-up at the dispatch's time-out). Also keeps, for a while, the
// settling acks of messages not tracked yet: an ack may overtake the send's own answer. Every entry
// expires and both maps are capped, so nothing grows without bound.
//
// A receipt's identifier is rebuilt from who sent the receipt: the contact's LID where the message went
// to its phone number, the group plus the member who read it in a group. So an acknowledgement is
// matched by the message's own part of the identifier and by a chat both know, not by the whole text.
class TWPPAckFollowUp
{
public:
    using Clock = std::chrono::steady_clock;

    // A message identifier's parts: "<from me>_<chat>_<own part>[_<participant>]".
    struct Key
    {
        QString chat;
        QString part;
    };
    static Key keyOf(const QString &messageId);

    struct Settled
    {
        TWPPSendRequest request;
        QString messageId; // as the send was answered with
    };

    explicit TWPPAckFollowUp(std::chrono::milliseconds lifetime, int capacity = 5000);

    static bool settles(double ack) { return ack >= 1 || ack < 0; }

    // Starts following a send known under chats (its identifier's chat, the address ...); when an ack
    // that settles it was already seen, returns that ack and keeps nothing.
    std::optional<double> track(const QString &messageId, const QStringList &chats, const TWPPSendRequest &request);

    // An acknowledgement of the message with this own part, in one of chats: the tracked send it
    // settles, if any. With rememberUntracked, a settling ack for a message not tracked yet is kept for
    // a later track().
    std::optional<Settled> acknowledge(
        const QString &part, const QStringList &chats, double ack, bool rememberUntracked);

    // Drops what has outlived its lifetime and returns the sends that never settled.
    QList<TWPPSendRequest> expire();

    bool isEmpty() const { return m_tracked.isEmpty() && m_early.isEmpty(); }
    int trackedCount() const { return int(m_tracked.size()); }

private:
    struct Tracked
    {
        TWPPSendRequest request;
        QString messageId;
        QStringList chats;
        Clock::time_point deadline;
    };
    struct EarlyAck
    {
        double ack = 0;
        QStringList chats;
        Clock::time_point deadline;
    };

    template <typename Map> void makeRoom(Map &map);
    static bool shareAChat(const QStringList &a, const QStringList &b);

    std::chrono::milliseconds m_lifetime;
    int m_capacity;
    // By own part; two entries under one part are two chats' messages, told apart by their chats.
    QMultiHash<QString, Tracked> m_tracked;
    QMultiHash<QString, EarlyAck> m_early;
};
