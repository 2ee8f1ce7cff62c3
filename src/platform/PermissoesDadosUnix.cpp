/*
 * Decides the mode bits of entries in the data folder and applies them. The group that owns the
 * folder is compared with the process's effective group on each call, so nothing is cached;
 * setting an existing entry's mode and creating a new file both take their bits from that one
 * decision.
 */
#include <QtGlobal>

#ifndef Q_OS_WIN

#include "platform/PermissoesDados.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Only owner and group flags are translated: bits for others are never produced, and the ReadUser
// family has no mode bit of its own.
mode_t modoUnix(QFileDevice::Permissions p)
{
    mode_t modo = 0;
    modo |= p.testFlag(QFileDevice::ReadOwner) ? S_IRUSR : 0;
    modo |= p.testFlag(QFileDevice::WriteOwner) ? S_IWUSR : 0;
    modo |= p.testFlag(QFileDevice::ExeOwner) ? S_IXUSR : 0;
    modo |= p.testFlag(QFileDevice::ReadGroup) ? S_IRGRP : 0;
    modo |= p.testFlag(QFileDevice::WriteGroup) ? S_IWGRP : 0;
    modo |= p.testFlag(QFileDevice::ExeGroup) ? S_IXGRP : 0;
    return modo;
}

} // namespace

std::optional<QFileDevice::Permissions> permissoesPastaDados(const QString &pastaDados, EntradaPastaDados entrada)
{
    // ReadUser and its kin are the owner's bits as Qt reports them for this process.
    QFileDevice::Permissions p
        = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;
    if (entrada == EntradaPastaDados::Pasta)
        p |= QFileDevice::ExeOwner | QFileDevice::ExeUser;
    // If the folder cannot be examined it counts as not shared, which gives the narrower
    // owner-only permissions.
    struct stat st;
    const bool compartilhada = ::stat(QFile::encodeName(pastaDados).constData(), &st) == 0 && st.st_gid != ::getegid();
    if (compartilhada) {
        p |= QFileDevice::ReadGroup | QFileDevice::WriteGroup;
        if (entrada == EntradaPastaDados::Pasta)
            p |= QFileDevice::ExeGroup;
    }
    return p;
}

bool aplicarPermissoesPastaDados(const QString &caminho, const QString &pastaDados, EntradaPastaDados entrada)
{
    const QByteArray nativo = QFile::encodeName(caminho);
    struct stat st;
    if (::lstat(nativo.constData(), &st) != 0 || S_ISLNK(st.st_mode))
        return false;
    // Dereferenced without a test because permissoesPastaDados here returns a value on every path.
    mode_t modo = modoUnix(*permissoesPastaDados(pastaDados, entrada));
    if (S_ISDIR(st.st_mode))
        modo |= st.st_mode & S_ISGID; // what passes the shared group on to new entries
    // Skipping a needless chmod also matters for the result: an entry owned by another user of the
    // group, already with the right mode, succeeds here where chmod would be refused.
    if ((st.st_mode & 07777) == modo)
        return true;
    return ::chmod(nativo.constData(), modo) == 0;
}

bool criarArquivoPastaDados(const QString &caminho, const QString &pastaDados)
{
    const QByteArray nativo = QFile::encodeName(caminho);
    // Starts as 0600 and is widened only afterwards, so at no moment is it more open than
    // intended.
    const int fd = ::open(nativo.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return errno == EEXIST;
    // The umask may have taken bits a shared folder's group needs; fchmod is not subject to it.
    const bool ok = ::fchmod(fd, modoUnix(*permissoesPastaDados(pastaDados, EntradaPastaDados::Arquivo))) == 0;
    ::close(fd);
    return ok;
}

} // namespace platform

#endif // !Q_OS_WIN
