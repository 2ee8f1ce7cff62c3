#include "whatsapp/WPPEnvio.h"

QString NomeRetornoEnvio(TWPPSendRequest::Kind kind)
{
    switch (kind) {
    case TWPPSendRequest::Kind::TextEx:
        return QStringLiteral("sendTextMessageEx");
    case TWPPSendRequest::Kind::FileEx:
        return QStringLiteral("sendFileMessageEx");
    case TWPPSendRequest::Kind::Text:
        return QStringLiteral("sendTextMessage");
    case TWPPSendRequest::Kind::File:
        return QStringLiteral("sendFileMessage");
    }
    return {};
}

QString NomeOperacaoEnvio(TWPPSendRequest::Kind kind)
{
    switch (kind) {
    case TWPPSendRequest::Kind::TextEx:
        return QStringLiteral("SendTextMessageEx");
    case TWPPSendRequest::Kind::FileEx:
        return QStringLiteral("SendFileMessageEx");
    case TWPPSendRequest::Kind::Text:
        return QStringLiteral("Send");
    case TWPPSendRequest::Kind::File:
        return QStringLiteral("SendFile");
    }
    return {};
}

TErrorResponseClass RespostaErroEnvio(const TWPPSendRequest &request, const QString &error, int statusCode)
{
    TErrorResponseClass e;
    e.RetEvent = NomeRetornoEnvio(request.kind);
    e.Seuid = request.seuID;
    e.Seuid2 = request.seuID2;
    e.Seuid3 = request.seuID3;
    e.Seuid4 = request.seuID4;
    e.chatid = request.address;
    e.Error = error;
    e.statusCode = statusCode;
    return e;
}
