#include "config/TempoLimiteBanco.h"

#include "config/ConfiguracaoIni.h"
#include "config/IniFile.h"

int TempoLimiteBanco::Ler(const IniFile &ini)
{
    const int segundos = ini.ReadInteger(ConfigBanco::Secao, QString(Chave), PadraoSegundos);
    return segundos > 0 ? segundos : PadraoSegundos;
}

QString TempoLimiteBanco::TextoEsgotado(int segundos)
{
    return QStringLiteral("Tempo limite de %1 segundo(s) esgotado sem resposta do banco de dados.").arg(segundos);
}
