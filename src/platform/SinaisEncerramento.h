#pragma once

#include <QString>
#include <functional>
#include <memory>

// The system's requests to end the program: SIGTERM, SIGINT and SIGHUP elsewhere; on Windows the
// console's control events (Ctrl+C, Ctrl+Break, closing the console, logoff, shutdown) and the end of
// the session. Each request reaches `aoSolicitar` from the event loop of the thread that created the
// object, with the request's name ("SIGTERM" ...); the signal handler itself only wakes that loop.
// One object per process, created after the application object and kept until the program's end.
class SinaisEncerramento
{
public:
    using AoSolicitar = std::function<void(const QString &nome)>;

    explicit SinaisEncerramento(AoSolicitar aoSolicitar);
    ~SinaisEncerramento();
    SinaisEncerramento(const SinaisEncerramento &) = delete;
    SinaisEncerramento &operator=(const SinaisEncerramento &) = delete;

    // Puts our handlers back wherever a library has replaced them; any thread, cheap when nothing
    // changed. The Firebird client installs SIGINT and SIGTERM handlers of its own at its first call,
    // which shut its connections down and leave the program running.
    static void Reafirmar();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
