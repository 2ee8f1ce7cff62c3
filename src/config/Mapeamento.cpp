#include "Mapeamento.h"

#include "IniFile.h"

MapeamentoCampos LerMapeamento(const IniFile &ini)
{
    MapeamentoCampos mapeamento;
    for (const CampoMapeamento &campo : CamposMapeamento)
        mapeamento.*campo.campo = ini.ReadString(SecaoMapeamento, campo.chave, campo.padrao);
    return mapeamento;
}
