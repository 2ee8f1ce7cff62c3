#pragma once

#include "whatsapp/TWPPEngine.h"
#include "whatsapp/WPPTypes.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <chrono>

// Translation between the engine's requests and results and the JSON the page glue speaks.
namespace WPPWebPayload {

// What the engine adds to every send, whatever the row asks.
struct SendSettings
{
    bool markAsRead = false; // the chat marked as read by the send (MarcarComoLida)
    // How long the page waits for a file send's answer before it gives up on it; zero: no bound.
    std::chrono::milliseconds waitLimit { 0 };
};

QString sendMethod(const TWPPSendRequest &request); // "sendText" or "sendFile"
QJsonObject sendArguments(const TWPPSendRequest &request, const SendSettings &settings);

// SendTextMessageEx's options text ("createChat: true, detectMentioned: false") as library options.
// Only known flags with a true/false value pass; anything else is dropped (linkPreview and
// markIsRead too: the page always sends without a preview, and marks the chat as read only as the
// settings say).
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
