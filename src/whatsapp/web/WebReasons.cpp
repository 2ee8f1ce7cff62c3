/*
 * Turns the codes of WhatsApp Web and its library into the Portuguese text a user reads. Each
 * public function looks its code up in one constant table, and they differ in what an unlisted
 * code gives: requestRefused() shows the code and message as they came, sendFailed() a general
 * sentence with the code, sessionEnded() a reason chosen by prefix or a general one, and
 * streamStopped() an empty string. Keys match exactly, upper and lower case included.
 */
#include "whatsapp/web/WebReasons.h"

#include <QHash>

namespace WPPWebReasons {

namespace {

using Table = QHash<QString, QString>;

// Keeps the original code next to the translation, so a user's report can be traced: "Contato não
// encontrado no WhatsApp (contact_not_found)".
QString withCode(const QString &text, const QString &code)
{
    return text + QStringLiteral(" (") + code + u')';
}

// The library's codes that a send or a look-up can meet.
const Table &requestCodes()
{
    // Built on the first call and not at program start, once even if threads meet here; the
    // reference returned stays valid until the program ends. The other tables work the same way.
    static const Table table {
        { QStringLiteral("chat_not_found"),
            QStringLiteral("Conversa não encontrada: o número não tem WhatsApp ou não pôde ser localizado") },
        { QStringLiteral("invalid_wid"), QStringLiteral("Endereço de WhatsApp inválido") },
        { QStringLiteral("contact_not_found"), QStringLiteral("Contato não encontrado no WhatsApp") },
        { QStringLiteral("file_too_large"), QStringLiteral("Arquivo grande demais para o WhatsApp") },
        { QStringLiteral("incorrect_type"), QStringLiteral("Tipo de conteúdo não aceito pelo WhatsApp Web") },
        { QStringLiteral("send_required_params"), QStringLiteral("Faltam dados obrigatórios para o envio") },
        { QStringLiteral("send_the_required_fields"), QStringLiteral("Faltam dados obrigatórios para o envio") },
        { QStringLiteral("msg_not_found"), QStringLiteral("Mensagem não encontrada no WhatsApp Web") },
        { QStringLiteral("message_not_found"), QStringLiteral("Mensagem não encontrada no WhatsApp Web") },
        { QStringLiteral("not_in_chat"), QStringLiteral("A conta não participa desta conversa") },
        { QStringLiteral("group_not_exist"), QStringLiteral("O grupo não existe") },
        // Our page's own, for a look-up made before the chats are loaded.
        { QStringLiteral("not_main_ready"), QStringLiteral("O WhatsApp Web ainda está carregando as conversas") },
    };
    return table;
}

// ERROR_UNKNOWN is an entry like the others, for when that very result comes. A result missing
// here gets the default sentence of sendFailed() instead.
const Table &sendResults()
{
    static const Table table {
        { QStringLiteral("ERROR_NETWORK"), QStringLiteral("Falha de rede ao enviar a mensagem") },
        { QStringLiteral("ERROR_EXPIRED"), QStringLiteral("O envio expirou antes de o WhatsApp aceitar a mensagem") },
        { QStringLiteral("ERROR_CANCELLED"), QStringLiteral("O WhatsApp Web cancelou o envio") },
        { QStringLiteral("ERROR_UPLOAD"), QStringLiteral("Falha ao enviar o arquivo para o WhatsApp") },
        { QStringLiteral("ERROR_UNKNOWN"), QStringLiteral("O WhatsApp recusou a mensagem sem informar o motivo") },
    };
    return table;
}

// These are fragments in lower case, without a full stop, because sessionEnded() puts them after a
// colon; a new entry has to read on from there. Families of codes with a common prefix are handled
// in that function, not here.
const Table &logoutReasons()
{
    static const Table table {
        { QStringLiteral("user_initiated"),
            QStringLiteral("a conexão foi encerrada no celular ou neste WhatsApp Web") },
        { QStringLiteral("md_opt_out"), QStringLiteral("os aparelhos conectados foram desativados no celular") },
        { QStringLiteral("unknown_companion"),
            QStringLiteral("o celular não reconhece mais este computador como aparelho conectado") },
        { QStringLiteral("invalid_adv_status"),
            QStringLiteral("o celular não reconhece mais este computador como aparelho conectado") },
        { QStringLiteral("client_version_outdated"), QStringLiteral("esta versão do WhatsApp Web não é mais aceita") },
        { QStringLiteral("account_locked"), QStringLiteral("a conta do WhatsApp está bloqueada") },
        { QStringLiteral("primary_identity_key_change"),
            QStringLiteral("o WhatsApp foi reinstalado ou trocado de celular") },
        { QStringLiteral("storage_quota_exceeded"),
            QStringLiteral("o navegador ficou sem espaço para os dados do WhatsApp") },
        { QStringLiteral("cache_storage_open_failed"),
            QStringLiteral("o navegador não conseguiu abrir os dados guardados do WhatsApp") },
        { QStringLiteral("syncd_failure"), QStringLiteral("falha ao sincronizar com o celular") },
        { QStringLiteral("syncd_timeout"), QStringLiteral("o celular demorou demais para sincronizar") },
        { QStringLiteral("syncd_error_during_bootstrap"), QStringLiteral("falha ao sincronizar com o celular") },
        { QStringLiteral("critical_sync_timeout"), QStringLiteral("o celular demorou demais para sincronizar") },
        { QStringLiteral("history_sync_timeout"), QStringLiteral("o celular demorou demais para enviar o histórico") },
        { QStringLiteral("account_sync_timeout"), QStringLiteral("o celular demorou demais para sincronizar") },
        { QStringLiteral("account_sync_error"), QStringLiteral("falha ao sincronizar com o celular") },
    };
    return table;
}

// Whole sentences, unlike the logout reasons, since streamStopped() returns them as they are.
const Table &streamModes()
{
    static const Table table {
        { QStringLiteral("CONFLICT"),
            QStringLiteral("O WhatsApp Web foi aberto em outro navegador ou computador; esta conexão foi "
                           "suspensa") },
        { QStringLiteral("DEPRECATED_VERSION"), QStringLiteral("O WhatsApp Web recusou esta versão do navegador") },
        { QStringLiteral("TOS_BLOCK"), QStringLiteral("O WhatsApp bloqueou esta conexão") },
        { QStringLiteral("SMB_TOS_BLOCK"), QStringLiteral("O WhatsApp bloqueou esta conexão") },
        { QStringLiteral("PROXYBLOCK"), QStringLiteral("O WhatsApp bloqueou a conexão vinda desta rede") },
    };
    return table;
}

} // namespace

QString requestRefused(const QString &code, const QString &message)
{
    // An empty result means the code is not listed, as no entry has an empty text; an empty code
    // ends up there too. For a listed code the library's own message is dropped in favour of the
    // translation.
    const QString known = requestCodes().value(code);
    if (!known.isEmpty())
        return withCode(known, code);
    // Joins what there is without saying it twice: code "x" with message "y" gives "x - y", a
    // message equal to the code or without one stands alone, and a code without a message is shown
    // by itself.
    QString detail = code.isEmpty() || message == code ? message
        : message.isEmpty()                            ? code
                                                       : code + QStringLiteral(" - ") + message;
    // Reached only when both code and message are empty.
    if (detail.isEmpty())
        return QStringLiteral("Erro desconhecido do WhatsApp Web");
    return QStringLiteral("Erro do WhatsApp Web: ") + detail;
}

QString sendFailed(const QString &result)
{
    // An unlisted result such as ERROR_X still shows: "O WhatsApp Web não enviou a mensagem
    // (ERROR_X)".
    return withCode(sendResults().value(result, QStringLiteral("O WhatsApp Web não enviou a mensagem")), result);
}

QString sessionEnded(const QString &reason)
{
    // An exact entry wins, and the prefixes are tried only when there is none. "lid_abc" is not
    // listed, so it gets the sentence on migrating identifiers; "web_fail_abc" gets the internal
    // failure. An empty reason matches neither and ends in the general text. The code itself is
    // not shown here, unlike in the refusals of a request or a send.
    QString why = logoutReasons().value(reason);
    if (why.isEmpty() && reason.startsWith(QLatin1String("lid_")))
        why = QStringLiteral("falha do WhatsApp ao migrar os identificadores das conversas");
    else if (why.isEmpty() && reason.startsWith(QLatin1String("web_fail_")))
        why = QStringLiteral("falha interna do WhatsApp Web");
    else if (why.isEmpty())
        why = QStringLiteral("motivo não descrito pelo WhatsApp");
    return QStringLiteral("O WhatsApp encerrou a sessão: ") + why;
}

QString streamStopped(const QString &mode)
{
    // Empty for a mode not in the table, so a caller has to test for that before showing it.
    return streamModes().value(mode);
}

} // namespace WPPWebReasons
