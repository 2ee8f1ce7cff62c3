#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

// Resident memory (VmRSS) of a process in kB: this one by default; -1 when it is gone or the system
// has no /proc. For the benchmarks.
inline qint64 memoriaResidenteKb(const QString &processo = QStringLiteral("self"))
{
    QFile status(QStringLiteral("/proc/%1/status").arg(processo));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &linha : status.readAll().split('\n')) {
        if (linha.startsWith("VmRSS:"))
            return linha.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}
