#include "whatsapp/WPPEnvio.h"

#include <QRandomGenerator>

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

TResponsesendTextMessage RespostaEnvio(const TWPPSendRequest &request, const QString &messageId, double ack)
{
    TResponsesendTextMessage r;
    r.SeuID = request.seuID;
    r.Seuid2 = request.seuID2;
    r.Seuid3 = request.seuID3;
    r.Seuid4 = request.seuID4;
    r.Ack = ack;
    r.ID = messageId;
    r.chatid = request.address;
    return r;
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

QString NovoIdMensagem(const QString &address)
{
    return QStringLiteral("true_") + address + QStringLiteral("_3EB0")
        + QString::number(QRandomGenerator::system()->generate64(), 16).toUpper().rightJustified(16, u'0');
}

QString IdMensagemPara(const QString &messageId, const QString &address)
{
    const QString prefixo = QStringLiteral("true_");
    const qsizetype fim = messageId.lastIndexOf(u'_');
    if (!messageId.startsWith(prefixo) || fim <= prefixo.size())
        return messageId;
    return prefixo + address + messageId.mid(fim);
}
