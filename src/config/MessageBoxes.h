#pragma once

#include <QString>

// The program's message boxes, behind an interface so that tests can answer them. The window and the
// dialogs use the widget implementation; tests use ScriptedMessageBoxes (tests/common).
class MessageBoxes
{
public:
    virtual ~MessageBoxes() = default;

    virtual void information(const QString &text) = 0; // information icon, OK
    virtual void message(const QString &text) = 0; // no icon, OK
    virtual void error(const QString &text) = 0; // error icon, OK
    virtual bool question(const QString &text) = 0; // question icon, Yes/No; true for Yes
    virtual bool errorQuestion(const QString &text) = 0; // error icon, Yes/No; true for Yes
};
