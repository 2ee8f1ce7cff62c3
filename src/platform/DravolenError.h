#pragma once

#include <QString>
#include <stdexcept>

// An operation's failure with a text for the user (console line, message box). Operations that the
// program describes as "failing with the system's error text" throw this; callers catch it at the
// level that reports.
class DravolenError : public std::runtime_error
{
public:
    explicit DravolenError(const QString &message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    { }
    QString message() const { return m_message; }

private:
    QString m_message;
};
