/*
 * Leaves access to the folder's inherited list: no permissions are computed or set, and only file
 * creation does real work.
 */
#include <QtGlobal>

#ifdef Q_OS_WIN

#include "platform/PermissoesDados.h"

#include <QFile>

namespace platform {

std::optional<QFileDevice::Permissions> permissoesPastaDados(const QString &, EntradaPastaDados)
{
    return std::nullopt;
}

bool aplicarPermissoesPastaDados(const QString &, const QString &, EntradaPastaDados)
{
    return true;
}

bool criarArquivoPastaDados(const QString &caminho, const QString &)
{
    QFile arquivo(caminho);
    // NewOnly makes the open fail on an existing file instead of truncating it; the second test
    // then turns that case into success.
    return arquivo.open(QIODevice::WriteOnly | QIODevice::NewOnly) || QFile::exists(caminho);
}

} // namespace platform

#endif // Q_OS_WIN
