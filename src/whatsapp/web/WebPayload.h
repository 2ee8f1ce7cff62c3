#pragma once

#include "whatsapp/TWPPEngine.h"
#include "whatsapp/WPPTypes.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// Translation between the engine's requests and results and the JSON the page glue speaks.
namespace WPPWebPayload {

QString sendMethod(const TWPPSendRequest &request); // "sendText" or "sendFile"
QJsonObject sendArguments(const TWPPSendRequest &request);

// SendTextMessageEx's options text ("createChat: true, markIsRead: false") as library options. Only
// known flags with a true/false value pass; anything else is dropped (linkPreview too: the page
// always sends without a preview).
QJsonObject textOptions(const QString &options);

TResponsesendTextMessage sendResponse(
    const TWPPSendRequest &request, const QString &messageId, double ack, const QString &chatId);
// statusCode: 400 when WhatsApp Web refused the send, 503 when the page lost or never took it.

// The page's error object {code, message}: WhatsApp Web's code (empty when it gave none) and the
// text the user reads, which names the code.
struct PageError
{
    QString code;
    QString text;
};
PageError pageError(const QJsonValue &error);

TPnLidEntryResponseClass pnLidEntry(const QJsonValue &answer);

// The page's answer to a message look-up, {found, ack}; Indisponivel when it is not such an answer.
TWPPEstadoMensagem messageState(const QJsonValue &answer);

} // namespace WPPWebPayload
