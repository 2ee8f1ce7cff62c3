#include "config_ui/SenhaPadraoFirebird.h"

#include "config/ConfiguracaoIni.h"

QString SenhaPadraoFirebirdInicial()
{
    return QStringLiteral("pindorabe");
}

QString SenhaPadraoFirebird(const ConfigBanco &banco)
{
    return banco.SenhaPadraoFB.value_or(SenhaPadraoFirebirdInicial());
}
