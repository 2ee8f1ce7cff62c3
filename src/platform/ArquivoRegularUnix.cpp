#include <QtGlobal>

#ifndef Q_OS_WIN

#include "platform/ArquivoRegular.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

qint64 modificadoMs(const struct stat &st)
{
    return qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

bool mesmaVersao(const struct stat &a, const struct stat &b)
{
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

} // namespace

std::optional<ArquivoLido> lerArquivoRegular(const QString &caminho)
{
    const QByteArray nativo = QFile::encodeName(caminho);
    // Non-blocking, so that a FIFO put at the path after its listing cannot hold the open; the type is
    // then checked on what was actually opened.
    int fd = -1;
    do {
        fd = ::open(nativo.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return std::nullopt;
    struct Fechar
    {
        int fd;
        ~Fechar() { ::close(fd); }
    } fechar { fd };

    struct stat antes;
    if (::fstat(fd, &antes) != 0 || !S_ISREG(antes.st_mode))
        return std::nullopt;

    ArquivoLido lido;
    char bloco[65536];
    for (;;) {
        const ssize_t n = ::read(fd, bloco, sizeof bloco);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        lido.conteudo.append(bloco, qsizetype(n));
    }

    struct stat depois;
    if (::fstat(fd, &depois) != 0)
        return std::nullopt;
    lido.tamanho = qint64(depois.st_size);
    lido.modificadoMs = modificadoMs(depois);
    lido.alteradoDuranteLeitura = !mesmaVersao(antes, depois) || lido.conteudo.size() != lido.tamanho;
    return lido;
}

} // namespace platform

#endif
