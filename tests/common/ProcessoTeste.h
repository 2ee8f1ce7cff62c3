#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace ProcessoTeste {

// Runs a server tool to its end (90 s at most). False, with the command and its output in `erro`, when
// it failed.
inline bool rodar(const QString &programa, const QStringList &argumentos, QString &erro)
{
    QProcess processo;
    processo.setProcessChannelMode(QProcess::MergedChannels);
    processo.start(programa, argumentos);
    if (processo.waitForFinished(90000) && processo.exitStatus() == QProcess::NormalExit && processo.exitCode() == 0)
        return true;
    erro = programa + QStringLiteral(" failed: ") + QString::fromLocal8Bit(processo.readAll());
    return false;
}

} // namespace ProcessoTeste
