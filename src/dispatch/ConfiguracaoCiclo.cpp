/*
 * Copies one reading of Config.ini into the plain values a dispatch pass works with, keeping the
 * source object beside them, and words the warning about replaced delay keys.
 */
#include "dispatch/ConfiguracaoCiclo.h"

#include "config/ConfiguracaoIni.h"
#include "database/FonteConfigurada.h"

ConfiguracaoCiclo ConfiguracaoCiclo::Ler(const QString &caminhoConfig)
{
    ConfiguracaoCiclo c;
    c.fonte = FonteConfigurada::Atual(caminhoConfig);
    // Both references point into the object c.fonte holds, so they stay valid while the fields are
    // filled.
    const ConfigGeral &geral = c.fonte->geral;
    const ConfigBanco &banco = c.fonte->banco;
    c.CleanMode = geral.CleanMode;
    c.CleanDays = geral.diasLimpeza();
    c.Add55 = geral.Add55;
    c.MinDelaySec = geral.MinDelaySec;
    c.MaxDelaySec = geral.MaxDelaySec;
    c.atrasoInvalido = geral.atrasoInvalido;
    c.LimitePorHora = geral.LimitePorHora;
    c.LimitePorDia = geral.LimitePorDia;
    c.HorarioSilencio = geral.HorarioSilencio;
    c.DriverID = banco.identificador();
    // An unset Database becomes a null string here instead of an error.
    c.Database = banco.Database.value_or(QString());
    c.PastasAnexos = geral.PastasAnexos;
    return c;
}

QString ConfiguracaoCiclo::LinhaAtrasoInvalido() const
{
    if (atrasoInvalido.isEmpty())
        return {};
    // The text shows the rejected input first, then the values this struct carries.
    return QStringLiteral("Atraso anti-ban inválido no Config.ini (") + atrasoInvalido
        + QStringLiteral("): use segundos inteiros não negativos, com MinDelaySec até MaxDelaySec. Usados MinDelaySec=")
        + QString::number(MinDelaySec) + QStringLiteral(" e MaxDelaySec=") + QString::number(MaxDelaySec)
        + QStringLiteral(".");
}
