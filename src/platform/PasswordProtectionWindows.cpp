#include <QtGlobal>

#ifdef Q_OS_WIN

#include "platform/DravolenError.h"
#include "platform/PasswordProtection.h"

#include <qt_windows.h>
#include <wincrypt.h>

namespace platform {

namespace {

// Bytes returned by the data-protection API, released with LocalFree on every path.
struct ProtectedBlob
{
    DATA_BLOB blob { 0, nullptr };
    ~ProtectedBlob()
    {
        if (blob.pbData) {
            SecureZeroMemory(blob.pbData, blob.cbData);
            LocalFree(blob.pbData);
        }
    }
};

} // namespace

// Machine scope: any account of this machine can open the value (the program may run under another
// account than the one that saved it), no other machine can. The key folder is not used here.
QString protectSecret(const QString &plain, const QString &)
{
    QByteArray message = plain.toUtf8();
    DATA_BLOB in { DWORD(message.size()), reinterpret_cast<BYTE *>(message.data()) };
    ProtectedBlob out;
    const BOOL ok = CryptProtectData(
        &in, L"Dravolen", nullptr, nullptr, nullptr, CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_UI_FORBIDDEN, &out.blob);
    SecureZeroMemory(message.data(), size_t(message.size()));
    if (!ok) {
        throw DravolenError(
            QStringLiteral("Não foi possível proteger a senha: %1").arg(qt_error_string(int(GetLastError()))));
    }
    return encodeProtectedSecret(QByteArray(reinterpret_cast<const char *>(out.blob.pbData), int(out.blob.cbData)));
}

std::optional<QString> unprotectSecret(const QString &stored, const QString &)
{
    std::optional<QByteArray> sealed = decodeProtectedSecret(stored);
    if (!sealed)
        return std::nullopt;
    DATA_BLOB in { DWORD(sealed->size()), reinterpret_cast<BYTE *>(sealed->data()) };
    ProtectedBlob out;
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob))
        return std::nullopt;
    return QString::fromUtf8(reinterpret_cast<const char *>(out.blob.pbData), qsizetype(out.blob.cbData));
}

} // namespace platform

#endif // Q_OS_WIN
