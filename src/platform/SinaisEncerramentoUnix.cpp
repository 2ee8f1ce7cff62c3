/*
 * Turns end signals into calls on the event loop through a self-pipe. The handler writes the
 * signal's number as one byte, the notifier wakes the loop of the thread that created the object,
 * and Ler turns the byte into a name for the callback. The write descriptor is the only state the
 * handler shares with the rest, so it is atomic, while the mutex orders installing, restoring and
 * removing.
 */
#include <QtGlobal>

#ifndef Q_OS_WIN

#include "platform/SinaisEncerramento.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int Sinais[] = { SIGTERM, SIGINT, SIGHUP };

QMutex g_mutex; // installing and removing; never taken inside the handler
std::atomic<int> g_escrita { -1 }; // write end of the self-pipe while an object exists

QString NomeSinal(int sinal)
{
    switch (sinal) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QStringLiteral("sinal %1").arg(sinal);
    }
}

// Only async-signal-safe work: one byte into a non-blocking pipe (a full pipe already holds a request).
void AoSinal(int sinal)
{
    // The signal may interrupt code that is about to read errno, and write can change it.
    const int errnoSalvo = errno;
    const int fd = g_escrita.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(sinal);
        [[maybe_unused]] const ssize_t escritos = ::write(fd, &byte, 1);
    }
    errno = errnoSalvo;
}

void Instalar(int sinal)
{
    struct sigaction acao = {};
    acao.sa_handler = AoSinal;
    sigemptyset(&acao.sa_mask);
    acao.sa_flags = SA_RESTART;
    ::sigaction(sinal, &acao, nullptr);
}

} // namespace

struct SinaisEncerramento::Private
{
    int pipe[2] = { -1, -1 };
    std::unique_ptr<QSocketNotifier> notificador;
    AoSolicitar aoSolicitar;

    // Reads until the pipe is empty, where the non-blocking read returns -1 and ends the loop; a
    // blocking pipe would hang the event loop here. Two bytes waiting give two callbacks.
    void Ler()
    {
        unsigned char bytes[16];
        ssize_t lidos;
        while ((lidos = ::read(pipe[0], bytes, sizeof bytes)) > 0) {
            for (ssize_t i = 0; i < lidos; ++i)
                aoSolicitar(NomeSinal(bytes[i]));
        }
    }
};

SinaisEncerramento::SinaisEncerramento(AoSolicitar aoSolicitar)
    : d(std::make_unique<Private>())
{
    d->aoSolicitar = std::move(aoSolicitar);
    // On failure both descriptors stay -1 and no handler is installed; the destructor and
    // Reafirmar recognise that state and do nothing.
    if (::pipe2(d->pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("dravolen: no pipe for the end signals (errno %d); they end the program at once", errno);
        return;
    }
    d->notificador = std::make_unique<QSocketNotifier>(d->pipe[0], QSocketNotifier::Read);
    QObject::connect(
        d->notificador.get(), &QSocketNotifier::activated, d->notificador.get(), [p = d.get()] { p->Ler(); });

    QMutexLocker trava(&g_mutex);
    // Published before the handlers are installed, so the first signal already finds the pipe.
    g_escrita.store(d->pipe[1]);
    for (int sinal : Sinais)
        Instalar(sinal);
}

SinaisEncerramento::~SinaisEncerramento()
{
    if (d->pipe[0] < 0)
        return;
    {
        // Default actions come back first, then the descriptor is withdrawn, and the notifier goes
        // before the pipe it watches is closed.
        QMutexLocker trava(&g_mutex);
        for (int sinal : Sinais)
            std::signal(sinal, SIG_DFL);
        g_escrita.store(-1);
    }
    d->notificador.reset();
    ::close(d->pipe[0]);
    ::close(d->pipe[1]);
}

void SinaisEncerramento::Reafirmar()
{
    QMutexLocker trava(&g_mutex);
    if (g_escrita.load() < 0)
        return;
    for (int sinal : Sinais) {
        struct sigaction atual = {};
        // SA_SIGINFO is tested first because such a handler is kept in sa_sigaction, which may
        // share storage with sa_handler.
        if (::sigaction(sinal, nullptr, &atual) == 0 && ((atual.sa_flags & SA_SIGINFO) || atual.sa_handler != AoSinal))
            Instalar(sinal);
    }
}

#endif
