#include "platform/AssinaturaArquivo.h"

#ifdef Q_OS_WIN
#include <QDateTime>
#include <QFileInfo>
#else
#include <QFile>
#include <sys/stat.h>
#endif

namespace platform {

AssinaturaArquivo assinaturaArquivo(const QString &caminho)
{
    AssinaturaArquivo a;
#ifdef Q_OS_WIN
    const QFileInfo info(caminho);
    if (!info.exists())
        return a;
    a.existe = true;
    a.tamanho = info.size();
    a.modificadoNs = info.lastModified().toMSecsSinceEpoch() * 1000000;
    a.alteradoNs = info.birthTime().toMSecsSinceEpoch() * 1000000;
#else
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(caminho).constData(), &st) != 0)
        return a;
    a.existe = true;
    a.tamanho = qint64(st.st_size);
    a.modificadoNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    a.alteradoNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    a.dispositivo = quint64(st.st_dev);
    a.identidade = quint64(st.st_ino);
#endif
    return a;
}

} // namespace platform
