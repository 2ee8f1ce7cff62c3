#include "FirebirdCliente.h"

#include "DataFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>

Q_LOGGING_CATEGORY(lcFirebird, "dravolen.config.firebird", QtWarningMsg)

namespace {

QMutex g_mutex;
bool g_tentado = false;
QString g_carregado;

} // namespace

void CarregarClienteFirebird()
{
    QMutexLocker lock(&g_mutex);
    if (g_tentado)
        return;
    g_tentado = true;

    const QString pasta = CaminhoAplicacao();
    if (pasta.isEmpty())
        return;
#ifdef Q_OS_WIN
    const QString arquivo = QDir(pasta).filePath(QStringLiteral("fbclient.dll"));
#else
    const QString arquivo = QDir(pasta).filePath(QStringLiteral("libfbclient.so"));
#endif
    if (!QFileInfo::exists(arquivo))
        return;

    // Loaded globally and never unloaded: the Firebird driver plugin, loaded afterwards, binds to
    // this copy instead of looking the client library up on the system's path.
    auto *biblioteca = new QLibrary(arquivo);
    biblioteca->setLoadHints(QLibrary::ExportExternalSymbolsHint);
    if (biblioteca->load()) {
        g_carregado = QFileInfo(arquivo).absoluteFilePath();
    } else {
        qCDebug(lcFirebird) << "client library not loaded:" << biblioteca->errorString();
        delete biblioteca;
    }
}

QString ClienteFirebirdCarregado()
{
    QMutexLocker lock(&g_mutex);
    return g_carregado;
}
