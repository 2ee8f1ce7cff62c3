#pragma once

#include "config/LogFunction.h"

#include <QMutex>
#include <QStringList>

// Collects console lines from any thread as "I: text" (information) or "E: text" (error).
class LogTeste
{
public:
    LogConsoleFn fn()
    {
        return [this](const QString &msg, bool isError) {
            QMutexLocker lock(&m_mutex);
            m_linhas.append((isError ? QStringLiteral("E: ") : QStringLiteral("I: ")) + msg);
        };
    }
    QStringList linhas() const
    {
        QMutexLocker lock(&m_mutex);
        return m_linhas;
    }
    int quantas() const
    {
        QMutexLocker lock(&m_mutex);
        return int(m_linhas.size());
    }
    void limpar()
    {
        QMutexLocker lock(&m_mutex);
        m_linhas.clear();
    }

private:
    mutable QMutex m_mutex;
    QStringList m_linhas;
};
