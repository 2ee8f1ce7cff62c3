#include "SenhaPadraoFirebird.h"

#include "ConfiguracaoIni.h"

QString SenhaPadraoFirebirdInicial()
{
    return QStringLiteral("pindorabe");
}

QString SenhaPadraoFirebird(const ConfigBanco &banco)
{
    return banco.SenhaPadraoFB.value_or(SenhaPadraoFirebirdInicial());
}
