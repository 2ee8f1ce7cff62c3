#include <QtGlobal>

#ifndef Q_OS_WIN

#include "platform/ArquivoRegular.h"

#include <QFile>
#include <QList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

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

// A descriptor closed when its owner goes; moving one in closes the one held before.
struct Descritor
{
    int fd = -1;
    explicit Descritor(int f)
        : fd(f)
    { }
    Descritor(const Descritor &) = delete;
    Descritor &operator=(Descritor &&outro) noexcept
    {
        if (this != &outro) {
            fechar();
            fd = std::exchange(outro.fd, -1);
        }
        return *this;
    }
    ~Descritor() { fechar(); }
    void fechar()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

// Reads what `fd` refers to when it is a regular file; closes it.
std::optional<ArquivoLido> lerDescritor(int fd)
{
    if (fd < 0)
        return std::nullopt;
    const Descritor fechar { fd };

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

int abrir(int pasta, const char *nome, int flags)
{
    int fd = -1;
    do {
        fd = ::openat(pasta, nome, flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Non-blocking, so that a FIFO put at the path after its listing cannot hold the open; the type is
// then checked on what was actually opened.
constexpr int FlagsArquivo = O_RDONLY | O_NONBLOCK | O_NOCTTY;

} // namespace

std::optional<ArquivoLido> lerArquivoRegular(const QString &caminho)
{
    return lerDescritor(abrir(AT_FDCWD, QFile::encodeName(caminho).constData(), FlagsArquivo));
}

std::optional<ArquivoLido> lerArquivoCanonico(const QString &caminhoCanonico)
{
    const QByteArray nativo = QFile::encodeName(caminhoCanonico);
    if (!nativo.startsWith('/'))
        return std::nullopt;
#ifdef O_PATH
    // Folders the user may only search (no listing) are walked too.
    constexpr int FlagsPasta = O_PATH | O_DIRECTORY | O_NOFOLLOW;
#else
    constexpr int FlagsPasta = O_RDONLY | O_DIRECTORY | O_NOFOLLOW;
#endif
    // One component at a time from the root, each opened in the folder opened before it.
    const QList<QByteArray> partes = nativo.split('/');
    Descritor pasta { abrir(AT_FDCWD, "/", FlagsPasta) };
    for (qsizetype i = 1; i + 1 < partes.size() && pasta.fd >= 0; ++i) {
        if (partes.at(i).isEmpty())
            continue;
        pasta = Descritor { abrir(pasta.fd, partes.at(i).constData(), FlagsPasta) };
    }
    if (pasta.fd < 0 || partes.size() < 2 || partes.last().isEmpty())
        return std::nullopt;
    return lerDescritor(abrir(pasta.fd, partes.last().constData(), FlagsArquivo | O_NOFOLLOW));
}

} // namespace platform

#endif
