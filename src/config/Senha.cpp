#include "config/Senha.h"

#include "config/DataFolder.h"
#include "platform/DravolenError.h"
#include "platform/PasswordProtection.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSenha, "dravolen.config.senha", QtInfoMsg)

// Readers of Config.ini see at most this many characters of a value.
constexpr qsizetype MaxStoredLength = 2047;

QString ProtegerSenha(const QString &plain)
{
    if (plain.isEmpty())
        return {};
    QString stored = platform::protectSecret(plain, ObterPastaDados());
    // The protected form is longer than the password; cut by a reader it would no longer open and
    // the password would silently come back empty.
    if (stored.size() > MaxStoredLength)
        throw DravolenError(QStringLiteral("A senha é longa demais para ser gravada protegida."));
    return stored;
}

QString RevelarSenha(const QString &stored)
{
    if (!platform::isProtectedSecret(stored))
        return stored;
    const std::optional<QString> plain = platform::unprotectSecret(stored, ObterPastaDados());
    if (!plain) {
        // The marker text must never reach a login as if it were the password.
        qCDebug(lcSenha) << "stored password does not open on this machine";
        return {};
    }
    return *plain;
}
