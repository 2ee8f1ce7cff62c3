#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>

// A browser started as our child and driven through the DevTools protocol over a pipe: JSON
// messages ended by a NUL byte, the browser reading its file descriptor 3 and writing 4 (on Windows
// the C runtime's descriptors, handed over as inherited handles). Never a port: the protocol has no
// authentication, and any local user reaching a port could take the browser over. The browser dies
// with the program, also when the program is killed: a parent-death signal on Linux, a job object
// that kills it when the program's handle closes on Windows.
//
// Commands carry an identifier and get one reply each, or an error when none comes within their
// limit or the browser ends. The browser's end (its process finished or its pipe closed) is reported
// once through ended(). The pipe itself is the platform's (DevToolsChannelUnix.cpp,
// DevToolsChannelWindows.cpp).
class DevToolsChannel : public QObject
{
    Q_OBJECT
public:
    // result: the reply's "result"; error: empty when the command succeeded.
    using Reply = std::function<void(const QJsonObject &result, const QString &error)>;

    explicit DevToolsChannel(QObject *parent = nullptr);
    ~DevToolsChannel() override; // kills a browser still running, without waiting for it to close

    // Starts program with arguments (plus the pipe switch). Call from a thread that lives as long as
    // the program (the main thread): the parent-death signal follows the thread that started the
    // child. False with the reason in error when it cannot start.
    bool start(const QString &program, const QStringList &arguments, QString *error = nullptr);

    // sessionId: empty for the browser itself, else a page's session (Target.attachToTarget).
    void command(const QString &method, const QJsonObject &params, const QString &sessionId,
        std::chrono::milliseconds limit, Reply reply = {});

    // Asks the browser to close (so it writes its profile out), kills it after wait. Reports nothing.
    void close(std::chrono::milliseconds wait);

    bool running() const;
    qint64 pid() const;

Q_SIGNALS:
    void received(const QString &method, const QJsonObject &params, const QString &sessionId);
    void ended(const QString &reason);

private:
    struct Pending
    {
        Reply reply;
        std::chrono::steady_clock::time_point deadline;
        QString method;
    };

    struct Pipes; // our ends of the pipe, the platform's
    struct PipesDeleter
    {
        void operator()(Pipes *pipes) const;
    };

    // The platform's: the process started with the pipe (false with the reason in error), what can
    // be written of m_out now, m_out written at once within limit (nothing will run the event loop),
    // and the pipe closed, possibly from within one of its own notifications.
    bool launch(QString *error);
    void flush();
    void writeAllNow(std::chrono::milliseconds limit);
    void closePipes();
#ifdef Q_OS_WIN
    void readMore();
#endif

    void takeIn(const char *data, qsizetype size); // bytes read from the browser
    void takeInEnd(); // its end of the pipe closed
    void dispatchMessage(const QByteArray &message);
    void expire();
    void finish(const QString &reason);

    QProcess m_process;
    std::unique_ptr<Pipes, PipesDeleter> m_pipes;
    QByteArray m_in;
    QByteArray m_out;
    int m_nextId = 1;
    QHash<int, Pending> m_pending;
    QTimer m_expiry;
    bool m_ended = false;
};
