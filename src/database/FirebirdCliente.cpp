#include "database/FirebirdCliente.h"

#include "config/DataFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>

#include <optional>

Q_LOGGING_CATEGORY(lcFirebird, "dravolen.database.firebird", QtWarningMsg)

namespace {

// The program folder's client library, once loaded, stays with its owner to the end of the process:
// the driver plugin is bound to it, and QLibrary never unloads on destruction.
struct ClientePrograma
{
    QMutex mutex;
    bool tentado = false;
    std::optional<QLibrary> biblioteca;
    QString caminho;
};

ClientePrograma &clientePrograma()
{
    static ClientePrograma cliente;
    return cliente;
}

} // namespace

void CarregarClienteFirebird()
{
    ClientePrograma &c = clientePrograma();
    QMutexLocker lock(&c.mutex);
    if (c.tentado)
        return;
    c.tentado = true;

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

    // Loaded globally: the Firebird driver plugin, loaded afterwards, binds to this copy instead of
    // looking the client library up on the system's path.
    c.biblioteca.emplace(arquivo);
    c.biblioteca->setLoadHints(QLibrary::ExportExternalSymbolsHint);
    if (c.biblioteca->load()) {
        c.caminho = QFileInfo(arquivo).absoluteFilePath();
    } else {
        qCDebug(lcFirebird) << "client library not loaded:" << c.biblioteca->errorString();
        c.biblioteca.reset();
    }
}

QString ClienteFirebirdCarregado()
{
    ClientePrograma &c = clientePrograma();
    QMutexLocker lock(&c.mutex);
    return c.caminho;
}

QFunctionPointer SimboloClienteFirebird(const char *simbolo)
{
    ClientePrograma &c = clientePrograma();
    QMutexLocker lock(&c.mutex);
    if (c.biblioteca)
        return c.biblioteca->resolve(simbolo);
#ifdef Q_OS_WIN
    QLibrary sistema(QStringLiteral("fbclient"));
#else
    QLibrary sistema(QStringLiteral("fbclient"), 2);
#endif
    return sistema.resolve(simbolo);
}
