#pragma once

#include "Mapeamento.h"

#include <QString>

// The settings a dispatch pass reads from Config.ini, once, at its start.
struct ConfiguracaoCiclo
{
    int CleanMode = 0;
    int CleanDays = 30;
    bool Add55 = true;
    int MinDelaySec = 3;
    int MaxDelaySec = 10;
    QString DriverID = QStringLiteral("FB"); // upper case
    QString Database; // the drop folder in drop-folder mode
    MapeamentoCampos mapeamento;

    bool modoPastaINI() const { return DriverID == QLatin1String("INI"); }

    // Reads the given file (missing keys take their defaults).
    static ConfiguracaoCiclo Ler(const QString &caminhoConfig);
};
