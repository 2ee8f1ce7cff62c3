/*
 * Builds the JSON arguments of a send and turns the page's answers into the engine's types.
 * sendMethod() and sendArguments() both branch on isFile(), so they must be given the same request
 * for the method and its fields to agree. On the way back a missing or mistyped field reads as
 * Qt's empty value and raises no error, while messageState() reports an answer without a boolean
 * found. The functions keep no state between calls.
 */
#include "whatsapp/web/WebPayload.h"

#include "whatsapp/WPPEnvio.h"
#include "whatsapp/web/WebReasons.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace WPPWebPayload {

QString sendMethod(const TWPPSendRequest &request)
{
    return request.isFile() ? QStringLiteral("sendFile") : QStringLiteral("sendText");
}

QJsonObject sendArguments(const TWPPSendRequest &request, const SendSettings &settings)
{
    QJsonObject args { { QStringLiteral("to"), request.address },
        { QStringLiteral("markIsRead"), settings.markAsRead } };
    if (!request.messageId.isEmpty())
        args.insert(QStringLiteral("messageId"), request.messageId);
    if (request.isFile()) {
        // One fallback serves both the data URL and mimeType, so the two never disagree.
        const QString mime = request.mimeType.isEmpty() ? QStringLiteral("application/octet-stream") : request.mimeType;
        // The three bytes abc sent as text/plain become data:text/plain;base64,YWJj. Base64 makes
        // four characters of three bytes, so the text is a third larger than the file, and it is
        // held in memory whole.
        args.insert(QStringLiteral("dataUrl"),
            QString(QStringLiteral("data:") % mime % QStringLiteral(";base64,")
                % QString::fromLatin1(request.fileData.toBase64())));
        args.insert(QStringLiteral("fileName"), request.fileName);
        args.insert(QStringLiteral("mimeType"), mime);
        // Without a caption of its own the library shows the file name as one typed by the user.
        if (!request.text.isEmpty())
            args.insert(QStringLiteral("caption"), request.text);
        // Zero or less leaves the field out, which is how the page is told there is no bound; 30
        // seconds go as 30000.
        if (settings.waitLimit.count() > 0)
            args.insert(QStringLiteral("waitLimitMs"), double(settings.waitLimit.count()));
    } else {
        args.insert(QStringLiteral("text"), request.text);
        args.insert(QStringLiteral("options"), textOptions(request.options));
    }
    return args;
}

QJsonObject textOptions(const QString &options)
{
    static const QStringList known { QStringLiteral("createChat"), QStringLiteral("detectMentioned") };
    // Anchored at both ends, so a part must be exactly one pair: "createChat: yes" does not match
    // and is dropped.
    static const QRegularExpression pair(
        QStringLiteral("^\\s*(\\w+)\\s*:\\s*(true|false)\\s*$"), QRegularExpression::CaseInsensitiveOption);
    QJsonObject result;
    const auto parts = options.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        const auto match = pair.match(part);
        if (!match.hasMatch())
            continue;
        // The key goes in as spelled in known, not as typed: "CREATECHAT: True" gives createChat
        // true. A flag given twice keeps its last value.
        for (const QString &name : known) {
            if (name.compare(match.captured(1), Qt::CaseInsensitive) == 0)
                result.insert(name, match.captured(2).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0);
        }
    }
    return result;
}

TResponsesendTextMessage sendResponse(
    const TWPPSendRequest &request, const QString &messageId, double ack, const QString &chatId)
{
    TResponsesendTextMessage r = RespostaEnvio(request, messageId, ack);
    // The page's chat id replaces the one from RespostaEnvio() only when there is one.
    if (!chatId.isEmpty())
        r.chatid = chatId;
    r.Telefone = request.address.section(QLatin1Char('@'), 0, 0);
    return r;
}

PageError pageError(const QJsonValue &error)
{
    // An error may also come as plain text, which then has no code and serves as the detail.
    if (error.isString())
        return { QString(), WPPWebReasons::requestRefused(QString(), error.toString()) };
    const QJsonObject o = error.toObject();
    const QString code = o.value(QStringLiteral("code")).toString();
    return { code, WPPWebReasons::requestRefused(code, o.value(QStringLiteral("message")).toString()) };
}

TPnLidEntryResponseClass pnLidEntry(const QJsonValue &answer)
{
    const QJsonObject o = answer.toObject();
    TPnLidEntryResponseClass entry;
    // An id counts as present only when it is an object; for null, text or a missing field, out is
    // left as it was. An object lacking its fields still counts, with empty strings.
    const auto wid = [](const QJsonValue &v, bool &has, TPnLidEntryResponseClass::Wid &out) {
        has = v.isObject();
        if (has) {
            out.id = v[QStringLiteral("id")].toString();
            out._serialized = v[QStringLiteral("_serialized")].toString();
        }
    };
    wid(o.value(QStringLiteral("lid")), entry.hasLid, entry.lid);
    wid(o.value(QStringLiteral("phoneNumber")), entry.hasPhoneNumber, entry.phoneNumber);
    const QJsonValue contact = o.value(QStringLiteral("contact"));
    entry.hasContact = contact.isObject();
    if (entry.hasContact) {
        entry.contact.pushname = contact[QStringLiteral("pushname")].toString();
        entry.contact.name = contact[QStringLiteral("name")].toString();
    }
    return entry;
}

TWPPEstadoMensagem messageState(const QJsonValue &answer)
{
    TWPPEstadoMensagem state;
    // Indexing an answer that is not an object gives undefined, so the test below catches that
    // case too.
    const QJsonValue found = answer[QStringLiteral("found")];
    // Anything but a plain answer tells nothing: taken for "not found", it would send a second copy.
    if (!found.isBool()) {
        state.erro = QStringLiteral("Resposta inesperada do WhatsApp Web à consulta da mensagem");
        return state;
    }
    if (found.toBool()) {
        state.situacao = TWPPEstadoMensagem::Situacao::Encontrada;
        // An ack that is missing or not a number reads as 0.
        state.Ack = answer[QStringLiteral("ack")].toDouble();
    } else {
        state.situacao = TWPPEstadoMensagem::Situacao::NaoEncontrada;
    }
    return state;
}

} // namespace WPPWebPayload
