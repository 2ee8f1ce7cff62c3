#include "dispatch/InstanciaUnica.h"

#include "config/DataFolder.h"
#include "config/MessageBoxes.h"
#include "platform/DravolenError.h"

#include <QDir>
#include <QLockFile>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcInstancia, "dravolen.dispatch.instancia", QtWarningMsg)

std::unique_ptr<QLockFile> AdquirirInstanciaUnica(const QString &pastaDados)
{
    auto trava = std::make_unique<QLockFile>(QDir(pastaDados).filePath(QStringLiteral("Dravolen.lock")));
    // Only a live process's lock counts: a lock left by a killed program is taken over at once.
    trava->setStaleLockTime(0);
    if (trava->tryLock(0))
        return trava;
    if (trava->error() == QLockFile::LockFailedError)
        return nullptr;
    qCWarning(lcInstancia) << "lock file not usable, running without it:" << int(trava->error());
    return trava;
}

bool GarantirInstanciaUnica(MessageBoxes &caixas, std::unique_ptr<QLockFile> &trava, const LogConsoleFn &log)
{
    QString pasta;
    try {
        pasta = ObterPastaDados();
    } catch (const DravolenError &erro) {
        // Without a data folder there is nothing to share; the start-up check reports the folder.
        qCWarning(lcInstancia) << "no data folder:" << erro.message();
        return true;
    }
    trava = AdquirirInstanciaUnica(pasta);
    if (trava)
        return true;
    log(QString::fromUtf8(TextoJaEmExecucao), false);
    caixas.information(QString::fromUtf8(TextoJaEmExecucao));
    return false;
}
