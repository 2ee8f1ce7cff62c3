#include <QtGlobal>

#ifndef Q_OS_WIN

#include "platform/PastaCompartilhada.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

IdentidadeArquivo identidade(const struct stat &st)
{
    return { quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec };
}

int semInterrupcao(const auto &chamada)
{
    int r;
    do {
        r = chamada();
    } while (r < 0 && errno == EINTR);
    return r;
}

struct Descritor
{
    int fd;
    ~Descritor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

PastaCompartilhada::PastaCompartilhada(const QString &caminho)
    : m_caminho(caminho)
{
    const QByteArray nativo = QFile::encodeName(caminho);
    m_pasta
        = semInterrupcao([&] { return ::open(nativo.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
    if (m_pasta < 0) {
        m_ausente = errno == ENOENT;
        m_erro = errno == ELOOP ? QStringLiteral("a pasta é um link") : qt_error_string(errno);
    }
}

PastaCompartilhada::~PastaCompartilhada()
{
    if (m_pasta >= 0)
        ::close(m_pasta);
}

bool PastaCompartilhada::aberta() const
{
    return m_pasta >= 0;
}

std::optional<IdentidadeArquivo> PastaCompartilhada::criar(
    const QString &nome, const QByteArray &conteudo, bool &ocupado, QString &erro)
{
    ocupado = false;
    const QByteArray nativo = QFile::encodeName(nome);
    // O_EXCL fails on any entry of the name, a link included, so nothing is ever written through one.
    Descritor arquivo { semInterrupcao([&] {
        return ::openat(m_pasta, nativo.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    }) };
    if (arquivo.fd < 0) {
        ocupado = errno == EEXIST;
        erro = qt_error_string(errno);
        return std::nullopt;
    }
    // What was begun goes on a failure, if the name still leads to it.
    const auto desistir = [&](int codigo) -> std::optional<IdentidadeArquivo> {
        erro = qt_error_string(codigo);
        struct stat st;
        if (::fstat(arquivo.fd, &st) == 0)
            excluir(nome, identidade(st));
        return std::nullopt;
    };
    for (qsizetype escrito = 0; escrito < conteudo.size();) {
        const ssize_t n = ::write(arquivo.fd, conteudo.constData() + escrito, size_t(conteudo.size() - escrito));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return desistir(n < 0 ? errno : ENOSPC);
        escrito += n;
    }
    // On disk before its times are taken: a network file system may set them only when the data reaches it.
    struct stat st;
    if (semInterrupcao([&] { return ::fsync(arquivo.fd); }) != 0 || ::fstat(arquivo.fd, &st) != 0)
        return desistir(errno);
    return identidade(st);
}

PastaCompartilhada::Leitura PastaCompartilhada::ler(
    const QString &nome, QByteArray &conteudo, IdentidadeArquivo &id, QString &erro)
{
    const QByteArray nativo = QFile::encodeName(nome);
    // Non-blocking, so that a FIFO of that name cannot hold the open; the type is checked on what was opened.
    Descritor arquivo { semInterrupcao([&] {
        return ::openat(m_pasta, nativo.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    }) };
    if (arquivo.fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return Leitura::Ausente;
        if (errno == ELOOP)
            return Leitura::Link;
        erro = qt_error_string(errno);
        return Leitura::Erro;
    }
    struct stat st;
    if (::fstat(arquivo.fd, &st) != 0) {
        erro = qt_error_string(errno);
        return Leitura::Erro;
    }
    if (!S_ISREG(st.st_mode))
        return Leitura::Ausente;
    conteudo.clear();
    char bloco[65536];
    for (;;) {
        const ssize_t n = ::read(arquivo.fd, bloco, sizeof bloco);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            erro = qt_error_string(errno);
            return Leitura::Erro;
        }
        if (n == 0)
            break;
        conteudo.append(bloco, qsizetype(n));
    }
    if (::fstat(arquivo.fd, &st) != 0) {
        erro = qt_error_string(errno);
        return Leitura::Erro;
    }
    id = identidade(st);
    return Leitura::Lido;
}

bool PastaCompartilhada::excluir(const QString &nome, const IdentidadeArquivo &id)
{
    const QByteArray nativo = QFile::encodeName(nome);
    struct stat st;
    if (::fstatat(m_pasta, nativo.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)
        || identidade(st) != id)
        return false;
    // Another entry put under the name between the check and the removal would lose only its name in
    // this folder: unlinkat never follows a link, and a file linked elsewhere keeps its bytes.
    return ::unlinkat(m_pasta, nativo.constData(), 0) == 0;
}

} // namespace platform

#endif
