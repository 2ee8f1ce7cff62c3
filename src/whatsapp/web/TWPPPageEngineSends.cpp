// Sends and their acknowledgements: what is asked of the page, how its answer and the
// acknowledgements that follow settle a followed-up send, and giving up on one.
#include "whatsapp/web/TWPPPageEngine.h"

#include "whatsapp/web/WebPayload.h"
#include "whatsapp/web/WebReasons.h"

#include <QJsonArray>

namespace {

const QString kNeverSettled = QStringLiteral("O WhatsApp Web não confirmou o envio a tempo");
const QString kSentWithoutId
    = QStringLiteral("O WhatsApp Web enviou a mensagem sem o identificador escolhido; ela não poderá ser consultada");

// Whose send a line is about: the record's, or the address of a send nobody follows up.
QString whoseSend(const TWPPSendRequest &request)
{
    return request.followedUp() ? QStringLiteral("ID ") + request.seuID : request.address;
}

// The page's own code for a file send it stopped waiting for (bridge.js).
const QLatin1String kPageGaveUp("send_unanswered");

} // namespace

void TWPPPageEngine::send(const TWPPSendRequest &request)
{
    WPPWebPayload::SendSettings settings;
    settings.markAsRead = m_options.markAsRead;
    // The page gives up a sweep ahead of the engine, so its answer, not the engine's clock, ends the
    // wait while the page lives.
    settings.waitLimit = m_options.followUpTimeout - m_sweepTimer.intervalAsDuration();
    Call c;
    c.kind = CallKind::Send;
    c.method = WPPWebPayload::sendMethod(request);
    c.args = WPPWebPayload::sendArguments(request, settings);
    c.request = request;
    call(c);
}

bool TWPPPageEngine::pageGaveUp(const QString &code)
{
    return code == kPageGaveUp;
}

// WhatsApp Web may still deliver it: an error here would put the record back in the queue and risk
// a second copy, while the dispatch's own time-out settles the record by asking WhatsApp first.
void TWPPPageEngine::giveUpOnSend(const TWPPSendRequest &request)
{
    Q_EMIT warning(kNeverSettled, whoseSend(request));
}

void TWPPPageEngine::onSendAnswered(const Call &c, const QJsonObject &result)
{
    // WhatsApp Web may answer a send it did not make instead of rejecting it.
    const QString verdict = result.value(QStringLiteral("result")).toString();
    if (!verdict.isEmpty() && verdict != QLatin1String("OK")) {
        failCall(c, WPPWebReasons::sendFailed(verdict), 400, verdict);
        return;
    }
    const QString keyDropped = result.value(QStringLiteral("keyDropped")).toString();
    if (!keyDropped.isEmpty()) {
        Q_EMIT warning(kSentWithoutId, whoseSend(c.request) + QStringLiteral(": ") + keyDropped);
        if (stopped())
            return;
    }
    if (!c.request.followedUp())
        return;
    const QString messageId = result.value(QStringLiteral("id")).toString();
    const QString chatId = result.value(QStringLiteral("to")).toString();
    double ack = result.value(QStringLiteral("ack")).toDouble();
    if (!TWPPAckFollowUp::settles(ack) && !messageId.isEmpty()) {
        const QStringList chats { TWPPAckFollowUp::keyOf(messageId).chat, chatId, c.request.address };
        const auto early = m_followUp.track(messageId, chats, c.request);
        if (!early) {
            scheduleSweep();
            return;
        }
        ack = *early;
    }
    Q_EMIT sendResult(c.request.kind, WPPWebPayload::sendResponse(c.request, messageId, ack, chatId));
}

// {ack, chat, chatPn, keys: [{id, remote}]}: chatPn is the phone number of a chat reported by its
// LID, where the page knows it.
void TWPPPageEngine::onAck(const QJsonObject &payload)
{
    const double ack = payload.value(QStringLiteral("ack")).toDouble();
    // An ack can overtake the send's own answer only while a followed-up send is in flight.
    const bool remember = std::any_of(m_calls.cbegin(), m_calls.cend(),
        [](const Call &c) { return c.dispatched && c.kind == CallKind::Send && c.request.followedUp(); });
    const QStringList chats { payload.value(QStringLiteral("chat")).toString(),
        payload.value(QStringLiteral("chatPn")).toString() };
    const QJsonArray keys = payload.value(QStringLiteral("keys")).toArray();
    for (const QJsonValue &key : keys) {
        const QString part = key[QStringLiteral("id")].toString();
        const auto settled = m_followUp.acknowledge(
            part, chats + QStringList { key[QStringLiteral("remote")].toString() }, ack, remember);
        if (settled) {
            Q_EMIT sendResult(
                settled->request.kind, WPPWebPayload::sendResponse(settled->request, settled->messageId, ack, {}));
            if (stopped())
                return;
        }
    }
    if (remember)
        scheduleSweep();
}
