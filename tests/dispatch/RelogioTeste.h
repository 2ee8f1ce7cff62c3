#pragma once

#include "dispatch/Relogio.h"

#include <QDateTime>
#include <QString>
#include <atomic>

// A local moment as the tests write it: "2030-01-15 10:00".
inline QDateTime momento(const char *texto)
{
    return QDateTime::fromString(QString::fromLatin1(texto), QStringLiteral("yyyy-MM-dd HH:mm"));
}

// Wall time and monotonic time the test moves together; read from any thread.
struct RelogioTeste
{
    std::atomic<qint64> agora { momento("2030-01-15 10:00").toMSecsSinceEpoch() };
    Relogio relogio()
    {
        return Relogio { [this] { return agora.load(); }, [this] { return agora.load(); } };
    }
};
