#pragma once

#include "config/JanelaSilencio.h"
#include "config/LogFunction.h"
#include "dispatch/EnviosRecentes.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

class ConexaoCacheIDs;
struct ConfiguracaoCiclo;

// Caps and quiet hours: the pass claims nothing while a cap is reached or the quiet window is on, says
// once when sending resumes, and goes on by itself when it does. Lives with the cycle, across passes,
// and is used by one pass at a time.
class LimitesEnvio
{
public:
    struct Regras
    {
        int LimitePorHora = 0; // hand-overs in any 60 minutes; 0 or less: none
        int LimitePorDia = 0; // hand-overs per local calendar day; 0 or less: none
        std::optional<JanelaSilencio> silencio;
    };

    struct Parada
    {
        enum class Motivo { Silencio, LimiteDia, LimiteHora };
        Motivo motivo; // what stops sending now
        QDateTime retomada; // the first moment every rule allows a hand-over again, local time
    };

    static constexpr qint64 JanelaHoraMs = 60 * 60 * 1000;

    // Whether `momentos` (hand-over times, ms since the epoch, any order) stop a hand-over at `agoraMs`.
    static std::optional<Parada> Verificar(const Regras &regras, const QList<qint64> &momentos, qint64 agoraMs);
    // Hand-overs before this count for no rule any more: the start of the local day or an hour ago.
    static qint64 Corte(qint64 agoraMs);
    // The console line of a stop.
    static QString LinhaParada(const Regras &regras, const Parada &parada, const QDateTime &agora);
    // When sending resumes, as the lines say it: "às 14:35", or "em 16/01/2030 às 00:00" on another day.
    static QString QuandoRetoma(const QDateTime &momento, const QDateTime &agora);

    // At the start of a pass: takes the pass's settings (an invalid quiet window is told once and
    // ignored) and brings the recorded hand-overs up to date.
    void IniciarPasso(const ConfiguracaoCiclo &config, ConexaoCacheIDs *cache, qint64 agoraMs, const LogConsoleFn &log);
    // Whether a hand-over may go now; a stop is logged when it begins (or its end changes), not at every pass.
    bool EnvioPermitido(qint64 agoraMs, const LogConsoleFn &log);
    // Whether the stop the last EnvioPermitido found is the quiet window.
    bool emSilencio() const { return m_motivo == Parada::Motivo::Silencio; }
    // When sending resumes, while the last EnvioPermitido found it stopped.
    std::optional<QDateTime> retomada() const { return m_retomadaAnunciada; }
    void Registrar(ConexaoCacheIDs *cache, qint64 momentoMs, const LogConsoleFn &log);

private:
    Regras m_regras;
    EnviosRecentes m_envios;
    std::optional<QDateTime> m_retomadaAnunciada;
    std::optional<Parada::Motivo> m_motivo;
    QString m_silencioInvalidoRelatado;
};
