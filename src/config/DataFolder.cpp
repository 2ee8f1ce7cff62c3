#include "DataFolder.h"

// Placeholder until the configuration store lands: only the program folder.
static QString g_caminhoAplicacao;

QString CaminhoAplicacao()
{
    return g_caminhoAplicacao;
}

void DefinirCaminhoAplicacao(const QString &folder)
{
    g_caminhoAplicacao = folder;
}
