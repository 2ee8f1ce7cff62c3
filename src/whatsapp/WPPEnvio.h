#pragma once

#include "whatsapp/TWPPEngine.h"

// Name of a send operation as error responses report it in RetEvent ("sendTextMessageEx" ...).
QString NomeRetornoEnvio(TWPPSendRequest::Kind kind);

// Name of the component operation that handed a send over ("SendTextMessageEx" ...).
QString NomeOperacaoEnvio(TWPPSendRequest::Kind kind);

// The result of a send: its correlation texts, WhatsApp's acknowledgement and identifier, and the
// address as the chat. The phone is each engine's to fill.
TResponsesendTextMessage RespostaEnvio(const TWPPSendRequest &request, const QString &messageId, double ack);

// The error response of a send: its correlation texts and address given back with the error.
TErrorResponseClass RespostaErroEnvio(const TWPPSendRequest &request, const QString &error, int statusCode);

// A new identifier for a message to `address` ("5511999998888@c.us"), in WhatsApp Web's own form for
// messages this account sends: "true_<address>_3EB0" followed by 16 random hexadecimal digits.
QString NovoIdMensagem(const QString &address);

// The same identifier for another address (the chat WhatsApp knows the destination by): its own
// part kept, the address replaced. Anything not in that form is given back as it is.
QString IdMensagemPara(const QString &messageId, const QString &address);
