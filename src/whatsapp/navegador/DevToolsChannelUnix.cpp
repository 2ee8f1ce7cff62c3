// The pipe to the browser on Linux and other Unix systems: two pipes whose far ends become the
// browser's file descriptors 3 and 4, read and written without blocking through socket notifiers.
#include <QtGlobal>

#ifdef Q_OS_UNIX

#include "whatsapp/navegador/DevToolsChannel.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

struct DevToolsChannel::Pipes
{
    int read = -1; // the browser's fd 4, our end
    int write = -1; // the browser's fd 3, our end
    QSocketNotifier *readNotifier = nullptr;
    QSocketNotifier *writeNotifier = nullptr;
};

void DevToolsChannel::PipesDeleter::operator()(Pipes *pipes) const
{
    delete pipes;
}

namespace {

// A write to the pipe of a browser that just died must fail with EPIPE, not end the program.
void ignoreBrokenPipes()
{
    struct sigaction current = {};
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
        ::signal(SIGPIPE, SIG_IGN);
}

QString systemError()
{
    return QString::fromLocal8Bit(strerror(errno));
}

} // namespace

bool DevToolsChannel::launch(QString *error)
{
    ignoreBrokenPipes();
    int toBrowser[2];
    int fromBrowser[2];
    if (::pipe2(toBrowser, O_CLOEXEC) != 0) {
        if (error)
            *error = systemError();
        return false;
    }
    if (::pipe2(fromBrowser, O_CLOEXEC) != 0) {
        if (error)
            *error = systemError();
        ::close(toBrowser[0]);
        ::close(toBrowser[1]);
        return false;
    }
    const int childRead = toBrowser[0];
    const int childWrite = fromBrowser[1];
    const pid_t parent = ::getpid();
    m_process.setChildProcessModifier([childRead, childWrite, parent] {
        // Moved out of the way first: either end may itself be 3 or 4. dup2 leaves the copies
        // without close-on-exec, so the browser inherits exactly these two.
        const int r = ::fcntl(childRead, F_DUPFD_CLOEXEC, 10);
        const int w = ::fcntl(childWrite, F_DUPFD_CLOEXEC, 10);
        if (r < 0 || w < 0 || ::dup2(r, 3) < 0 || ::dup2(w, 4) < 0)
            ::_exit(127);
#ifdef Q_OS_LINUX
        // Killed when the thread that started it ends: that is why start() runs on the main thread.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
        if (::getppid() != parent) // the program died before the line above
            ::_exit(127);
    });
    m_pipes.reset(new Pipes);
    m_pipes->write = toBrowser[1];
    m_pipes->read = fromBrowser[0];
    m_process.start();
    ::close(childRead);
    ::close(childWrite);
    ::fcntl(m_pipes->write, F_SETFL, ::fcntl(m_pipes->write, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_pipes->read, F_SETFL, ::fcntl(m_pipes->read, F_GETFL) | O_NONBLOCK);
    if (!m_process.waitForStarted(10000)) {
        if (error)
            *error = m_process.errorString();
        return false;
    }
    m_pipes->readNotifier = new QSocketNotifier(m_pipes->read, QSocketNotifier::Read, this);
    connect(m_pipes->readNotifier, &QSocketNotifier::activated, this, [this] {
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::read(m_pipes->read, buffer, sizeof buffer);
            if (got > 0) {
                takeIn(buffer, qsizetype(got));
                if (m_ended)
                    return;
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            takeInEnd();
            return;
        }
    });
    m_pipes->writeNotifier = new QSocketNotifier(m_pipes->write, QSocketNotifier::Write, this);
    m_pipes->writeNotifier->setEnabled(false);
    connect(m_pipes->writeNotifier, &QSocketNotifier::activated, this, &DevToolsChannel::flush);
    return true;
}

void DevToolsChannel::flush()
{
    while (!m_out.isEmpty() && m_pipes && m_pipes->write >= 0) {
        const ssize_t written = ::write(m_pipes->write, m_out.constData(), size_t(m_out.size()));
        if (written > 0) {
            m_out.remove(0, qsizetype(written));
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break; // the rest when the browser has read some
        } else {
            finish(QStringLiteral("o canal com o navegador foi fechado"));
            return;
        }
    }
    if (m_pipes && m_pipes->writeNotifier)
        m_pipes->writeNotifier->setEnabled(!m_out.isEmpty());
}

void DevToolsChannel::writeAllNow(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!m_out.isEmpty() && m_pipes && m_pipes->write >= 0) {
        const ssize_t written = ::write(m_pipes->write, m_out.constData(), size_t(m_out.size()));
        if (written > 0) {
            m_out.remove(0, qsizetype(written));
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A browser that reads nothing more is not waited for beyond the limit.
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd writable { m_pipes->write, POLLOUT, 0 };
            if (left.count() > 0 && ::poll(&writable, 1, int(left.count())) > 0)
                continue;
        }
        return;
    }
}

void DevToolsChannel::closePipes()
{
    if (!m_pipes)
        return;
    // Possibly from within one of their own signals.
    for (QSocketNotifier *notifier : { m_pipes->readNotifier, m_pipes->writeNotifier }) {
        if (notifier) {
            notifier->setEnabled(false);
            disconnect(notifier, nullptr, this, nullptr);
            notifier->deleteLater();
        }
    }
    if (m_pipes->read >= 0)
        ::close(m_pipes->read);
    if (m_pipes->write >= 0)
        ::close(m_pipes->write);
    m_pipes.reset();
}

#endif
