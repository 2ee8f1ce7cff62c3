#pragma once

#include "config/ConfiguracaoIni.h"
#include "database/DriverBanco.h"

#include <QString>
#include <memory>

struct FonteConfigurada;

// The settings a dispatch pass reads from Config.ini, once, at its start.
struct ConfiguracaoCiclo
{
    int CleanMode = ConfigGeral().CleanMode;
    int CleanDays = ConfigGeral().diasLimpeza();
    bool Add55 = ConfigGeral().Add55;
    int MinDelaySec = ConfigGeral().MinDelaySec;
    int MaxDelaySec = ConfigGeral().MaxDelaySec;
    QString atrasoInvalido = ConfigGeral().atrasoInvalido; // see ConfigGeral
    int LimitePorHora = ConfigGeral().LimitePorHora;
    int LimitePorDia = ConfigGeral().LimitePorDia;
    QString HorarioSilencio = ConfigGeral().HorarioSilencio; // as written (config/JanelaSilencio reads it)
    QString DriverID = ConfigBanco().identificador(); // upper case
    QString Database; // the drop folder in drop-folder mode
    QString PastasAnexos = ConfigGeral().PastasAnexos; // as written (dispatch/OrigemAnexo reads it)
    // The data source and its mapping, from the same reading: the pass lists, claims and settles there.
    std::shared_ptr<const FonteConfigurada> fonte;

    bool modoPastaINI() const
    {
        const DriverBanco *driver = DriverPorIdentificador(DriverID);
        return driver && driver->modoPastaINI();
    }

    // Reads the given file (missing keys take their defaults).
    static ConfiguracaoCiclo Ler(const QString &caminhoConfig);

    // The line that says the anti-ban wait's keys were replaced by their defaults; empty when they were not.
    QString LinhaAtrasoInvalido() const;
};
