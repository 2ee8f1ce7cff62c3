#pragma once

#include "config/LogFunction.h"
#include "config/MessageBoxes.h"

// The message boxes of a program nobody sits at (the service): each box is one console line, and each
// question is answered No, the answer that never starts what nobody asked for (ending the program,
// resending messages). The start-up's question about the data source is not asked there at all: the
// check tries again by itself.
class CaixasServico : public MessageBoxes
{
public:
    explicit CaixasServico(LogConsoleFn log);

    // Where the lines go from now on (the console, once the window exists).
    void setLog(LogConsoleFn log);

    void information(const QString &text) override;
    void message(const QString &text) override;
    void error(const QString &text) override;
    bool question(const QString &text) override;
    bool errorQuestion(const QString &text) override;

    // A box's text as one line: its own lines joined by a space.
    static QString Linha(const QString &text);

private:
    LogConsoleFn m_log;
};
