#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace platform {

// A file read whole, with its size and modification time as they were after the read.
struct ArquivoLido
{
    QByteArray conteudo;
    qint64 tamanho = 0;
    qint64 modificadoMs = 0; // ms since the epoch
    // The size or modification time changed while the file was being read: the content may be
    // half of one version and half of another.
    bool alteradoDuranteLeitura = false;
};

// Reads a regular file without ever blocking on it. Anything else at the path (a FIFO, a socket, a
// device, a folder, also one put in place of the file after it was listed) is not read; neither is
// a file that cannot be opened or read. Nothing is returned then.
std::optional<ArquivoLido> lerArquivoRegular(const QString &caminho);

// The same for a full path already resolved and checked by the caller (QFileInfo's canonical path: no
// link, no "." or ".."), read without following any link on the way: a link put in place of the file,
// or of one of its folders, since the check makes the read fail, so the bytes read are those of the
// file at the path checked.
std::optional<ArquivoLido> lerArquivoCanonico(const QString &caminhoCanonico);

} // namespace platform
