#include <QtGlobal>

#ifndef Q_OS_WIN

#include "platform/PermissoesDados.h"
#include "platform/TravaArquivo.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr qsizetype MaxConteudo = 4096; // a lock holds a few short lines

// The system's reason in the program's words; the system's own text for the rarer ones.
QString motivoErrno(int erro)
{
    switch (erro) {
    case ENOSPC:
        return QStringLiteral("disco cheio");
    case EDQUOT:
        return QStringLiteral("cota de disco esgotada");
    case EACCES:
    case EPERM:
        return QStringLiteral("permissão negada");
    case EROFS:
        return QStringLiteral("sistema de arquivos somente leitura");
    case ENOENT:
        return QStringLiteral("pasta inexistente");
    default:
        return QString::fromLocal8Bit(::strerror(erro));
    }
}

} // namespace

struct TravaArquivo::Nativo
{
    int fd = -1;
};

std::unique_ptr<TravaArquivo> TravaArquivo::abrir(const QString &caminho, const QString &pastaDados, QString &motivo)
{
    const QByteArray nativo = QFile::encodeName(caminho);
    bool criado = false;
    int fd = ::open(nativo.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(nativo.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
        criado = fd >= 0;
        if (fd < 0 && errno == EEXIST) // made by another program starting at the same moment
            fd = ::open(nativo.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    }
    // A file left behind that can no longer be written still carries the lock, which needs no writing.
    if (fd < 0 && (errno == EACCES || errno == EROFS)) {
        // When there is no such file, the reason is the first one (the folder cannot be written).
        const int primeiro = errno;
        fd = ::open(nativo.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT)
            errno = primeiro;
    }
    if (fd < 0) {
        motivo = motivoErrno(errno);
        return nullptr;
    }
    if (criado)
        aplicarPermissoesPastaDados(caminho, pastaDados, EntradaPastaDados::Arquivo);

    std::unique_ptr<TravaArquivo> trava(new TravaArquivo);
    trava->m_nativo = std::make_unique<Nativo>();
    trava->m_nativo->fd = fd;
    int r;
    do {
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r == 0)
        trava->m_bloqueio = Bloqueio::Obtido;
    else
        trava->m_bloqueio = errno == EWOULDBLOCK ? Bloqueio::Ocupado : Bloqueio::Indisponivel;

    QByteArray conteudo(MaxConteudo, '\0');
    ssize_t lidos;
    do {
        lidos = ::pread(fd, conteudo.data(), size_t(conteudo.size()), 0);
    } while (lidos < 0 && errno == EINTR);
    conteudo.truncate(lidos > 0 ? qsizetype(lidos) : 0);
    trava->m_conteudo = conteudo;
    return trava;
}

TravaArquivo::~TravaArquivo()
{
    if (m_nativo && m_nativo->fd >= 0)
        ::close(m_nativo->fd);
}

bool TravaArquivo::gravar(const QByteArray &conteudo)
{
    const int fd = m_nativo->fd;
    if (::ftruncate(fd, 0) != 0)
        return false;
    qsizetype feito = 0;
    while (feito < conteudo.size()) {
        const ssize_t n = ::pwrite(fd, conteudo.constData() + feito, size_t(conteudo.size() - feito), off_t(feito));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        feito += qsizetype(n);
    }
    return true;
}

bool processoVivo(qint64 pid)
{
    if (pid <= 0 || pid != qint64(pid_t(pid)))
        return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

} // namespace platform

#endif // !Q_OS_WIN
