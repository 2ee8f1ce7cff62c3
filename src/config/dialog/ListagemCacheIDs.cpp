#include "ListagemCacheIDs.h"

#include "CacheIDs.h"

QList<RegistroCacheID> ListarCacheIDs(const QString &caminhoCache)
{
    // The cache belongs to the dispatch area; the dialog only shows it.
    QList<RegistroCacheID> registros;
    for (const MapeamentoCacheID &m : LerCacheIDs(caminhoCache))
        registros.append({ m.telefone, m.whatsappId, m.nomePerfil, m.dataRegistro });
    return registros;
}
