#pragma once

#include <QString>
#include <functional>

// The event console as the core sees it: one line, information or error. Implementations are safe
// to call from any thread and never throw (the console window's LogConsole is the real one).
using LogConsoleFn = std::function<void(const QString &Msg, bool IsError)>;
