#pragma once

#include "config/MessageBoxes.h"

#include <QList>
#include <QString>
#include <QtTest/QTest>

// Message boxes answered by the test: every box shown is recorded, questions take the next queued
// answer (a question with no queued answer fails the test).
class ScriptedMessageBoxes : public MessageBoxes
{
public:
    enum class Kind { Information, Message, Error, Question, ErrorQuestion };
    struct Shown
    {
        Kind kind;
        QString text;
    };

    void setNextAnswer(bool yes) { m_answers.append(yes); }

    void information(const QString &text) override { m_shown.append({ Kind::Information, text }); }
    void message(const QString &text) override { m_shown.append({ Kind::Message, text }); }
    void error(const QString &text) override { m_shown.append({ Kind::Error, text }); }
    bool question(const QString &text) override { return answer(Kind::Question, text); }
    bool errorQuestion(const QString &text) override { return answer(Kind::ErrorQuestion, text); }

    const QList<Shown> &shown() const { return m_shown; }
    int pendingAnswers() const { return int(m_answers.size()); }
    void clear()
    {
        m_shown.clear();
        m_answers.clear();
    }

private:
    bool answer(Kind kind, const QString &text)
    {
        m_shown.append({ kind, text });
        if (m_answers.isEmpty()) {
            qWarning("ScriptedMessageBoxes: unexpected question: %s", qPrintable(text));
            return false;
        }
        return m_answers.takeFirst();
    }

    QList<Shown> m_shown;
    QList<bool> m_answers;
};
