/*
 * Turns look-up answers into phone-to-identifier mappings in the ID cache. The handler runs on the
 * thread that emits the event, copies what it needs out of the answer, queues the write on the
 * database worker and logs a line. Answers lacking a phone or an identifier are ignored, and
 * standard exceptions go no further than the debug log.
 */
#include "dispatch/AprendizadoIDs.h"

#include "config/DataFolder.h"
#include "database/ThreadBanco.h"
#include "dispatch/CacheIDs.h"
#include "dispatch/RegrasEnvio.h"
#include "whatsapp/TWPPConnect.h"
#include "whatsapp/WPPTypes.h"

#include <QLoggingCategory>

#include <exception>

Q_LOGGING_CATEGORY(lcAprendizado, "dravolen.dispatch.cache.aprendizado", QtWarningMsg)

AprendizadoIDs::AprendizadoIDs(LogConsoleFn log, ThreadBanco &trabalhador, QObject *parent)
    : QObject(parent)
    , m_log(std::move(log))
    , m_trabalhador(trabalhador)
{ }

void AprendizadoIDs::Conectar(TWPPConnect *wpp)
{
    connect(wpp, &TWPPConnect::OnGetPnLidEntry, this, &AprendizadoIDs::WPPConnect1GetPnLidEntry, Qt::DirectConnection);
}

void AprendizadoIDs::WPPConnect1GetPnLidEntry(const TPnLidEntryResponseClass *Response)
{
    if (!Response)
        return;
    try {
        QString identificador;
        if (Response->hasLid)
            identificador = Response->lid._serialized;
        // The phone number's own serialized id is the fallback when the lid is absent or empty.
        if (identificador.isEmpty() && Response->hasPhoneNumber)
            identificador = Response->phoneNumber._serialized;

        const QString telefone = Response->hasPhoneNumber ? SomenteDigitos(Response->phoneNumber.id) : QString();

        QString nome;
        if (Response->hasContact) {
            // A pushname made only of blanks counts as missing and the contact's name is taken
            // instead; a usable pushname is kept untrimmed.
            nome = Response->contact.pushname.trimmed().isEmpty() ? Response->contact.name : Response->contact.pushname;
        }

        if (telefone.isEmpty() || identificador.isEmpty())
            return;
        GravarCacheID(telefone, identificador, nome);
        if (m_log) {
            m_log(QStringLiteral("✓ APRENDIZADO: Tel (") + telefone + QStringLiteral(") | Nome (") + nome
                    + QStringLiteral(")"),
                false);
        }
    } catch (const std::exception &e) {
        qCDebug(lcAprendizado) << "look-up answer dropped:" << e.what();
    }
}

void AprendizadoIDs::GravarCacheID(const QString &Telefone, const QString &WhatsAppID, const QString &NomePerfil)
{
    // The strings are captured by value because the answer may be gone when the task runs. The
    // handler's try does not reach the worker thread, so the task catches its own exceptions.
    m_trabalhador.Executar([Telefone, WhatsAppID, NomePerfil] {
        try {
            if (!GravarCacheIDAgora(ObterCaminhoCache(), Telefone, WhatsAppID, NomePerfil))
                qCDebug(lcAprendizado) << "mapping of" << Telefone << "not stored";
        } catch (const std::exception &e) {
            qCDebug(lcAprendizado) << "mapping of" << Telefone << "not stored:" << e.what();
        }
    });
}
