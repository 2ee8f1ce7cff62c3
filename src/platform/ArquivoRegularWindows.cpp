#include <QtGlobal>

#ifdef Q_OS_WIN

#include "platform/ArquivoRegular.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace platform {

// Windows folders hold no FIFOs or sockets (named pipes live apart, under \\.\pipe\), so the type
// checked before the open is the type that is read.
std::optional<ArquivoLido> lerArquivoRegular(const QString &caminho)
{
    QFileInfo antes(caminho);
    if (!antes.isFile())
        return std::nullopt;
    const qint64 tamanhoAntes = antes.size();
    const QDateTime modificadoAntes = antes.lastModified();

    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::ReadOnly))
        return std::nullopt;
    ArquivoLido lido;
    lido.conteudo = arquivo.readAll();
    if (arquivo.error() != QFileDevice::NoError)
        return std::nullopt;
    arquivo.close();

    QFileInfo depois(caminho);
    lido.tamanho = depois.size();
    lido.modificadoMs = depois.lastModified().toMSecsSinceEpoch();
    lido.alteradoDuranteLeitura = tamanhoAntes != lido.tamanho || modificadoAntes != depois.lastModified()
        || lido.conteudo.size() != lido.tamanho;
    return lido;
}

} // namespace platform

#endif
