#include "SenhaPadraoFirebird.h"

#include "IniFile.h"
#include "Senha.h"

QString SenhaPadraoFirebirdInicial()
{
    return QStringLiteral("pindorabe");
}

QString SenhaPadraoFirebird(const IniFile &ini)
{
    if (!ini.ValueExists(QStringLiteral("Banco"), QStringLiteral("SenhaPadraoFB")))
        return SenhaPadraoFirebirdInicial();
    return RevelarSenha(ini.ReadString(QStringLiteral("Banco"), QStringLiteral("SenhaPadraoFB"), QString()));
}
