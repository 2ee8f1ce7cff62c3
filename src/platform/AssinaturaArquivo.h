#pragma once

#include <QString>
#include <QtGlobal>

namespace platform {

// What tells one state of a file from the next without reading it: two signatures are equal only
// while nobody wrote, replaced or removed the file. A file replaced by a rename has another identity;
// one rewritten in place has another modification time (nanoseconds where the system keeps them).
struct AssinaturaArquivo
{
    bool existe = false;
    qint64 tamanho = -1;
    qint64 modificadoNs = 0;
    qint64 alteradoNs = 0; // status change (Unix) or creation (Windows)
    quint64 dispositivo = 0;
    quint64 identidade = 0; // inode; 0 where the system gives none

    friend bool operator==(const AssinaturaArquivo &, const AssinaturaArquivo &) = default;
};

AssinaturaArquivo assinaturaArquivo(const QString &caminho);

} // namespace platform
