#include "dispatch/ConfiguracaoCiclo.h"

#include "config/ConfiguracaoIni.h"
#include "config/IniFile.h"

ConfiguracaoCiclo ConfiguracaoCiclo::Ler(const QString &caminhoConfig)
{
    const IniFile ini(caminhoConfig);
    const ConfigGeral geral = ConfigGeral::Ler(ini);
    const ConfigBanco banco = ConfigBanco::Ler(ini);
    ConfiguracaoCiclo c;
    c.CleanMode = geral.CleanMode;
    c.CleanDays = geral.diasLimpeza();
    c.Add55 = geral.Add55;
    c.MinDelaySec = geral.MinDelaySec;
    c.MaxDelaySec = geral.MaxDelaySec;
    c.LimitePorHora = geral.LimitePorHora;
    c.LimitePorDia = geral.LimitePorDia;
    c.HorarioSilencio = geral.HorarioSilencio;
    c.DriverID = banco.identificador();
    c.Database = banco.Database.value_or(QString());
    c.mapeamento = LerMapeamento(ini);
    return c;
}
