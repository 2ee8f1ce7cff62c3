// The pipe to the browser on Windows. The browser reads its C runtime descriptors 3 and 4, which a
// program receives in the table the C runtime keeps in STARTUPINFO's cbReserved2/lpReserved2: the
// count of descriptors, one flag byte each, then one handle each. Each direction is a named pipe of
// one instance with a random name, whose far end we open ourselves at once (nobody else can take
// it afterwards) and hand to the browser as an inherited, plain handle; our end is read and written
// with overlapped I/O, told by event notifiers. The browser runs in a job object that kills it when
// the program's handle to the job closes, also when the program is killed.
#include <QtGlobal>

#ifdef Q_OS_WIN

#include "whatsapp/navegador/DevToolsChannel.h"

#include "whatsapp/web/WebLog.h"

#include <QRandomGenerator>
#include <QWinEventNotifier>

#include <qt_windows.h>

#include <cstring>
#include <vector>

struct DevToolsChannel::Pipes
{
    HANDLE read = INVALID_HANDLE_VALUE; // our end of the browser's descriptor 4
    HANDLE write = INVALID_HANDLE_VALUE; // our end of the browser's descriptor 3
    OVERLAPPED readIo {};
    OVERLAPPED writeIo {};
    bool reading = false; // an overlapped read is under way
    bool writing = false; // an overlapped write is under way
    QWinEventNotifier *readNotifier = nullptr;
    QWinEventNotifier *writeNotifier = nullptr;
    char readBuffer[65536];
    QByteArray written; // the bytes of the write under way, untouched until it completes

    ~Pipes()
    {
        // An operation still under way writes into this structure: cancelled and waited for first.
        for (auto [handle, io, busy] :
            { std::tuple { read, &readIo, reading }, std::tuple { write, &writeIo, writing } }) {
            if (handle == INVALID_HANDLE_VALUE)
                continue;
            if (busy) {
                DWORD ignored = 0;
                ::CancelIoEx(handle, io);
                ::GetOverlappedResult(handle, io, &ignored, TRUE);
            }
            ::CloseHandle(handle);
        }
        for (HANDLE event : { readIo.hEvent, writeIo.hEvent }) {
            if (event)
                ::CloseHandle(event);
        }
    }
};

void DevToolsChannel::PipesDeleter::operator()(Pipes *pipes) const
{
    delete pipes;
}

namespace {

// Descriptor flags of the C runtime's table.
constexpr unsigned char kOpen = 0x01;
constexpr unsigned char kPipe = 0x08;

QString systemError(DWORD code = ::GetLastError())
{
    return qt_error_string(int(code));
}

// One job for every browser the program starts, never closed: the system closes it when the program
// ends, however it ends, and kills what runs in it.
HANDLE browserJob()
{
    static const HANDLE job = [] {
        HANDLE created = ::CreateJobObjectW(nullptr, nullptr);
        if (!created)
            return HANDLE(nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits {};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!::SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
            ::CloseHandle(created);
            return HANDLE(nullptr);
        }
        return created;
    }();
    return job;
}

// One direction: our end (overlapped) and the browser's (inheritable, plain). ourEndReads: we read
// what the browser writes.
bool createPipe(bool ourEndReads, HANDLE *ours, HANDLE *browsers, QString *error)
{
    const QString name = QStringLiteral("\\\\.\\pipe\\dravolen-devtools-%1-%2")
                             .arg(::GetCurrentProcessId())
                             .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
    const std::wstring wide = name.toStdWString();
    *ours = ::CreateNamedPipeW(wide.c_str(),
        (ourEndReads ? PIPE_ACCESS_INBOUND : PIPE_ACCESS_OUTBOUND) | FILE_FLAG_OVERLAPPED
            | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 65536, 65536, 0, nullptr);
    if (*ours == INVALID_HANDLE_VALUE) {
        if (error)
            *error = systemError();
        return false;
    }
    SECURITY_ATTRIBUTES inherited { sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE };
    // Fails when anyone else connected first: the pipe is then not ours to trust.
    *browsers = ::CreateFileW(
        wide.c_str(), ourEndReads ? GENERIC_WRITE : GENERIC_READ, 0, &inherited, OPEN_EXISTING, 0, nullptr);
    if (*browsers == INVALID_HANDLE_VALUE) {
        if (error)
            *error = systemError();
        ::CloseHandle(*ours);
        *ours = INVALID_HANDLE_VALUE;
        return false;
    }
    return true;
}

} // namespace

bool DevToolsChannel::launch(QString *error)
{
    m_pipes.reset(new Pipes);
    Pipes &pipes = *m_pipes;
    HANDLE browserRead = INVALID_HANDLE_VALUE;
    HANDLE browserWrite = INVALID_HANDLE_VALUE;
    if (!createPipe(false, &pipes.write, &browserRead, error))
        return false;
    if (!createPipe(true, &pipes.read, &browserWrite, error)) {
        ::CloseHandle(browserRead);
        return false;
    }
    pipes.readIo.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    pipes.writeIo.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!pipes.readIo.hEvent || !pipes.writeIo.hEvent) {
        if (error)
            *error = systemError();
        ::CloseHandle(browserRead);
        ::CloseHandle(browserWrite);
        return false;
    }

    // The C runtime's table: descriptors 0 to 2 left to the standard handles, 3 and 4 our pipe.
    constexpr int count = 5;
    auto table = std::make_shared<std::vector<BYTE>>(sizeof(int) + count * (1 + sizeof(HANDLE)));
    std::memcpy(table->data(), &count, sizeof(int));
    for (int fd = 0; fd < count; ++fd) {
        const HANDLE handle = fd == 3 ? browserRead : fd == 4 ? browserWrite : INVALID_HANDLE_VALUE;
        (*table)[sizeof(int) + fd] = handle == INVALID_HANDLE_VALUE ? 0 : kOpen | kPipe;
        std::memcpy(table->data() + sizeof(int) + count + fd * sizeof(HANDLE), &handle, sizeof(HANDLE));
    }
    auto started = std::make_shared<PROCESS_INFORMATION *>(nullptr);
    m_process.setCreateProcessArgumentsModifier([table, started](QProcess::CreateProcessArguments *args) {
        args->startupInfo->cbReserved2 = WORD(table->size());
        args->startupInfo->lpReserved2 = table->data();
        args->inheritHandles = TRUE;
        // Put in the job before it runs, so that no process it starts escapes the job.
        args->flags |= CREATE_SUSPENDED;
        *started = args->processInformation;
    });
    m_process.start();
    // The browser holds its own copies now.
    ::CloseHandle(browserRead);
    ::CloseHandle(browserWrite);
    if (!m_process.waitForStarted(10000) || !*started) {
        if (error)
            *error = m_process.errorString();
        return false;
    }
    const HANDLE job = browserJob();
    if (!job || !::AssignProcessToJobObject(job, (*started)->hProcess)) {
        // Without the job the browser would outlive a killed program and keep its profile locked.
        if (error)
            *error = QStringLiteral("o navegador não pôde ser ligado ao programa (%1)").arg(systemError());
        m_process.kill();
        m_process.waitForFinished(5000);
        return false;
    }
    ::ResumeThread((*started)->hThread);

    pipes.readNotifier = new QWinEventNotifier(pipes.readIo.hEvent, this);
    connect(pipes.readNotifier, &QWinEventNotifier::activated, this, [this] {
        if (!m_pipes)
            return;
        Pipes &p = *m_pipes;
        DWORD got = 0;
        p.reading = false;
        const bool ok = ::GetOverlappedResult(p.read, &p.readIo, &got, FALSE);
        if (!ok) {
            takeInEnd();
            return;
        }
        takeIn(p.readBuffer, qsizetype(got));
        if (!m_ended)
            readMore();
    });
    pipes.writeNotifier = new QWinEventNotifier(pipes.writeIo.hEvent, this);
    connect(pipes.writeNotifier, &QWinEventNotifier::activated, this, [this] {
        if (!m_pipes)
            return;
        Pipes &p = *m_pipes;
        DWORD done = 0;
        p.writing = false;
        ::ResetEvent(p.writeIo.hEvent);
        if (!::GetOverlappedResult(p.write, &p.writeIo, &done, FALSE)) {
            finish(QStringLiteral("o canal com o navegador foi fechado"));
            return;
        }
        p.written.remove(0, qsizetype(done));
        flush();
    });
    readMore();
    return !m_ended;
}

void DevToolsChannel::readMore()
{
    Pipes &p = *m_pipes;
    // Completed at once or later, the event tells it: the result is always taken there.
    if (::ReadFile(p.read, p.readBuffer, sizeof p.readBuffer, nullptr, &p.readIo)
        || ::GetLastError() == ERROR_IO_PENDING) {
        p.reading = true;
        return;
    }
    takeInEnd();
}

void DevToolsChannel::flush()
{
    if (!m_pipes || m_pipes->write == INVALID_HANDLE_VALUE || m_pipes->writing)
        return;
    Pipes &p = *m_pipes;
    if (p.written.isEmpty())
        p.written = std::exchange(m_out, {});
    if (p.written.isEmpty())
        return;
    if (::WriteFile(p.write, p.written.constData(), DWORD(p.written.size()), nullptr, &p.writeIo)
        || ::GetLastError() == ERROR_IO_PENDING) {
        p.writing = true;
        return;
    }
    finish(QStringLiteral("o canal com o navegador foi fechado"));
}

void DevToolsChannel::writeAllNow(std::chrono::milliseconds limit)
{
    if (!m_pipes || m_pipes->write == INVALID_HANDLE_VALUE)
        return;
    Pipes &p = *m_pipes;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (p.writing) {
            // A browser that reads nothing more is not waited for beyond the limit.
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (::WaitForSingleObject(p.writeIo.hEvent, DWORD(std::max<qint64>(0, left.count()))) != WAIT_OBJECT_0)
                return;
            DWORD done = 0;
            p.writing = false;
            ::ResetEvent(p.writeIo.hEvent);
            if (!::GetOverlappedResult(p.write, &p.writeIo, &done, FALSE))
                return;
            p.written.remove(0, qsizetype(done));
        }
        if (p.written.isEmpty() && m_out.isEmpty())
            return;
        flush();
        if (!p.writing)
            return;
    }
}

void DevToolsChannel::closePipes()
{
    if (!m_pipes)
        return;
    // Possibly from within one of their own signals. Disabled, they no longer wait on the events.
    for (QWinEventNotifier *notifier : { m_pipes->readNotifier, m_pipes->writeNotifier }) {
        if (notifier) {
            notifier->setEnabled(false);
            disconnect(notifier, nullptr, this, nullptr);
            notifier->deleteLater();
        }
    }
    m_pipes.reset();
}

#endif
