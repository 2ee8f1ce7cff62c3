#pragma once

#include "whatsapp/TWPPEngine.h"

// Name of a send operation as error responses report it in RetEvent ("sendTextMessageEx" ...).
QString NomeRetornoEnvio(TWPPSendRequest::Kind kind);

// Name of the component operation that handed a send over ("SendTextMessageEx" ...).
QString NomeOperacaoEnvio(TWPPSendRequest::Kind kind);

// The error response of a send: its correlation texts and address given back with the error.
TErrorResponseClass RespostaErroEnvio(const TWPPSendRequest &request, const QString &error, int statusCode);
