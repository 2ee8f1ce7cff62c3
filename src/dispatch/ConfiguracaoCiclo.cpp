#include "ConfiguracaoCiclo.h"

#include "IniFile.h"

ConfiguracaoCiclo ConfiguracaoCiclo::Ler(const QString &caminhoConfig)
{
    const IniFile ini(caminhoConfig);
    const QString config = QStringLiteral("Config");
    ConfiguracaoCiclo c;
    c.CleanMode = ini.ReadInteger(config, QStringLiteral("CleanMode"), 0);
    bool ok = false;
    const int dias = ini.ReadString(config, QStringLiteral("CleanDays"), QStringLiteral("30")).toInt(&ok);
    c.CleanDays = ok ? dias : 30;
    c.Add55 = ini.ReadBool(config, QStringLiteral("Add55"), true);
    c.MinDelaySec = ini.ReadInteger(config, QStringLiteral("MinDelaySec"), 3);
    c.MaxDelaySec = ini.ReadInteger(config, QStringLiteral("MaxDelaySec"), 10);
    c.DriverID = ini.ReadString(QStringLiteral("Banco"), QStringLiteral("DriverID"), QStringLiteral("FB")).toUpper();
    c.Database = ini.ReadString(QStringLiteral("Banco"), QStringLiteral("Database"), QString());
    c.mapeamento = LerMapeamento(ini);
    return c;
}
