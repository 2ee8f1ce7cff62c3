#include "platform/PasswordProtection.h"

#include <QByteArray>

namespace platform {

namespace {
// Version 1: base64 of the platform's protected bytes.
constexpr QLatin1String ProtectedMarker("DPX1:");
} // namespace

bool isProtectedSecret(const QString &stored)
{
    return stored.startsWith(ProtectedMarker);
}

QString encodeProtectedSecret(const QByteArray &bytes)
{
    return ProtectedMarker + QString::fromLatin1(bytes.toBase64());
}

std::optional<QByteArray> decodeProtectedSecret(const QString &stored)
{
    if (!isProtectedSecret(stored))
        return std::nullopt;
    const QByteArray text = stored.mid(ProtectedMarker.size()).trimmed().toLatin1();
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    return decoded.decoded;
}

} // namespace platform
