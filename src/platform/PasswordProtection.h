#pragma once

#include <QString>
#include <optional>

namespace platform {

// Secrets kept in Config.ini are stored protected and bound to this machine: DPAPI in machine scope
// on Windows; elsewhere authenticated encryption under a random key kept in keyFolder (created once,
// readable by its owner only). A protected value carries a marker prefix that plain values lack.

// Throws DravolenError when the secret cannot be protected (no key can be made or read).
QString protectSecret(const QString &plain, const QString &keyFolder);

// The secret inside a protected value; nothing when the value is not in the protected form, is
// damaged, or was protected on another machine or under another key.
std::optional<QString> unprotectSecret(const QString &stored, const QString &keyFolder);

bool isProtectedSecret(const QString &stored);

// Shared by the platform implementations: the marker and the encoding of the protected bytes.
QString encodeProtectedSecret(const QByteArray &bytes);
std::optional<QByteArray> decodeProtectedSecret(const QString &stored);

} // namespace platform
