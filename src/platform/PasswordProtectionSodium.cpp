#include <QtGlobal>

#ifndef Q_OS_WIN

#include "platform/DravolenError.h"
#include "platform/PasswordProtection.h"
#include "platform/PermissoesDados.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcSecret, "dravolen.platform.secret", QtInfoMsg)

namespace platform {

namespace {

constexpr char KeyFileName[] = "Config.key";

// Key bytes that are wiped when they go out of scope.
class SecretKey
{
public:
    SecretKey() { sodium_memzero(m_bytes, sizeof m_bytes); }
    ~SecretKey() { sodium_memzero(m_bytes, sizeof m_bytes); }
    SecretKey(const SecretKey &) = delete;
    SecretKey &operator=(const SecretKey &) = delete;
    unsigned char *data() { return m_bytes; }
    static constexpr size_t size = crypto_secretbox_KEYBYTES;

private:
    unsigned char m_bytes[crypto_secretbox_KEYBYTES];
};

QByteArray keyPath(const QString &keyFolder)
{
    return QFile::encodeName(QDir(keyFolder).filePath(QString::fromLatin1(KeyFileName)));
}

bool writeAll(int fd, const unsigned char *data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= size_t(written);
    }
    return ::fsync(fd) == 0;
}

// False when the file is missing, unreadable or not exactly one key long (a damaged key opens
// nothing, and must never be mistaken for a fresh one).
bool readKey(const QByteArray &path, SecretKey &key)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    size_t got = 0;
    unsigned char extra = 0;
    bool ok = true;
    while (ok && got < SecretKey::size) {
        const ssize_t n = ::read(fd, key.data() + got, SecretKey::size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            got += size_t(n);
    }
    if (ok) {
        ssize_t n;
        do {
            n = ::read(fd, &extra, 1);
        } while (n < 0 && errno == EINTR);
        ok = n == 0;
    }
    ::close(fd);
    if (!ok)
        qCDebug(lcSecret) << "key file is damaged:" << path;
    return ok;
}

// Creates the key file once. The key is written in full to a private temporary file that is then
// linked under the final name, which fails when another process or thread got there first; the
// loser reads the winner's key. Nobody ever sees a half-written key.
bool createKey(const QByteArray &path, const QString &keyFolder, SecretKey &key)
{
    QByteArray tempPath = path + ".XXXXXX";
    const int fd = ::mkostemp(tempPath.data(), O_CLOEXEC); // created with mode 0600
    if (fd < 0) {
        qCDebug(lcSecret) << "cannot create a key file in the folder of" << path << ::strerror(errno);
        return false;
    }
    randombytes_buf(key.data(), SecretKey::size);
    const bool written = aplicarPermissoesPastaDados(QFile::decodeName(tempPath), keyFolder, EntradaPastaDados::Arquivo)
        && writeAll(fd, key.data(), SecretKey::size);
    ::close(fd);
    if (!written) {
        ::unlink(tempPath.constData());
        return false;
    }
    if (::link(tempPath.constData(), path.constData()) == 0) {
        ::unlink(tempPath.constData());
        return true;
    }
    const int linkError = errno;
    if (linkError == EEXIST) {
        ::unlink(tempPath.constData());
        return readKey(path, key);
    }
    // File systems without hard links: rename over a missing name only. The existence check and the
    // rename are not one step, but both candidates are complete keys and the loser re-reads.
    if (::access(path.constData(), F_OK) == 0) {
        ::unlink(tempPath.constData());
        return readKey(path, key);
    }
    if (::rename(tempPath.constData(), path.constData()) != 0) {
        qCDebug(lcSecret) << "cannot place the key file" << path << ::strerror(errno);
        ::unlink(tempPath.constData());
        return false;
    }
    return readKey(path, key);
}

bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace

QString protectSecret(const QString &plain, const QString &keyFolder)
{
    const QByteArray path = keyPath(keyFolder);
    SecretKey key;
    if (!sodiumReady() || !(readKey(path, key) || createKey(path, keyFolder, key))) {
        throw DravolenError(QStringLiteral("Não foi possível preparar a chave de proteção da senha em \"%1\".")
                                .arg(QFile::decodeName(path)));
    }

    QByteArray message = plain.toUtf8();
    QByteArray sealed(qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + message.size(), '\0');
    auto *nonce = reinterpret_cast<unsigned char *>(sealed.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
        reinterpret_cast<const unsigned char *>(message.constData()), quint64(message.size()), nonce, key.data());
    sodium_memzero(message.data(), size_t(message.size()));
    return encodeProtectedSecret(sealed);
}

std::optional<QString> unprotectSecret(const QString &stored, const QString &keyFolder)
{
    const std::optional<QByteArray> sealed = decodeProtectedSecret(stored);
    if (!sealed || sealed->size() < qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES))
        return std::nullopt;
    SecretKey key;
    // Opening never creates a key: a value from another machine cannot open under a fresh one anyway.
    if (!sodiumReady() || !readKey(keyPath(keyFolder), key))
        return std::nullopt;

    const auto *nonce = reinterpret_cast<const unsigned char *>(sealed->constData());
    const qsizetype cipherSize = sealed->size() - qsizetype(crypto_secretbox_NONCEBYTES);
    QByteArray message(cipherSize - qsizetype(crypto_secretbox_MACBYTES), '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(message.data()),
            nonce + crypto_secretbox_NONCEBYTES, quint64(cipherSize), nonce, key.data())
        != 0) {
        qCDebug(lcSecret) << "protected value does not open under this key";
        return std::nullopt;
    }
    const QString plain = QString::fromUtf8(message);
    sodium_memzero(message.data(), size_t(message.size()));
    return plain;
}

} // namespace platform

#endif // !Q_OS_WIN
