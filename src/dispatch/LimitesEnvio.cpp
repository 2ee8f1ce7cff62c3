/*
 * Decides whether a hand-over may go out at a given instant under the quiet window and the daily
 * and hourly caps, and works out when sending resumes. IniciarPasso loads the rules and the
 * recorded times for a pass; EnvioPermitido then judges an instant against them, and Registrar
 * adds a hand-over's time for later answers. The arithmetic sits in functions that get rules,
 * times and instant as arguments, while the object keeps the rules, the times and what was already
 * logged.
 */
#include "dispatch/LimitesEnvio.h"

#include "dispatch/ConfiguracaoCiclo.h"

#include <algorithm>

namespace {

// One rule's stop and the instant that rule alone lets go; another rule may still hold then.
struct Bloqueio
{
    LimitesEnvio::Parada::Motivo motivo;
    qint64 fimMs;
};

// startOfDay gives the first instant that exists on the date, so a day whose midnight a clock
// change skips still has a start.
qint64 inicioDoDia(const QDate &dia)
{
    return dia.startOfDay().toMSecsSinceEpoch();
}

// Rules are tried in a fixed order, quiet window, day, hour, and the first that holds is returned:
// inside the quiet window that is the reason given even when a cap is reached too.
std::optional<Bloqueio> bloqueio(const LimitesEnvio::Regras &regras, const QList<qint64> &momentos, qint64 t)
{
    using Motivo = LimitesEnvio::Parada::Motivo;
    // Asked before every hand-over: with no rule set (the default) it costs no local-time conversion.
    if (!regras.silencio && regras.LimitePorDia <= 0 && regras.LimitePorHora <= 0)
        return std::nullopt;
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(t);
    if (regras.silencio && regras.silencio->contem(local))
        return Bloqueio { Motivo::Silencio, regras.silencio->fimApos(local).toMSecsSinceEpoch() };

    if (regras.LimitePorDia > 0) {
        const qint64 inicio = inicioDoDia(local.date());
        // The next day's start, not 24 hours later: a local day with a clock change lasts 23 or 25
        // hours.
        const qint64 fim = inicioDoDia(local.date().addDays(1));
        const auto hoje
            = std::count_if(momentos.cbegin(), momentos.cend(), [&](qint64 m) { return m >= inicio && m < fim; });
        if (hoje >= regras.LimitePorDia)
            return Bloqueio { Motivo::LimiteDia, fim };
    }

    if (regras.LimitePorHora > 0) {
        QList<qint64> janela;
        for (qint64 m : momentos) {
            // A hand-over exactly 60 minutes old no longer counts, which is what makes the end
            // computed below a free moment already.
            if (m > t - LimitesEnvio::JanelaHoraMs && m <= t)
                janela.append(m);
        }
        if (janela.size() >= regras.LimitePorHora) {
            // Free again once enough of the oldest hand-overs have left the window.
            std::sort(janela.begin(), janela.end());
            // With a cap of 3 and hand-overs at 10:00, 10:05, 10:10, 10:20 and 10:30, index 5 - 3
            // = 2 picks 10:10, so the end is 11:10: by then only two are left in the window.
            return Bloqueio { Motivo::LimiteHora,
                janela.at(janela.size() - regras.LimitePorHora) + LimitesEnvio::JanelaHoraMs };
        }
    }
    return std::nullopt;
}

} // namespace

QString LimitesEnvio::QuandoRetoma(const QDateTime &momento, const QDateTime &agora)
{
    const QDateTime local = momento.toLocalTime();
    const QString hora = local.toString(QStringLiteral("HH:mm"));
    if (local.date() == agora.toLocalTime().date())
        return QStringLiteral("às ") + hora;
    return QStringLiteral("em ") + local.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" às ") + hora;
}

std::optional<LimitesEnvio::Parada> LimitesEnvio::Verificar(
    const Regras &regras, const QList<qint64> &momentos, qint64 agoraMs)
{
    const std::optional<Bloqueio> agora = bloqueio(regras, momentos, agoraMs);
    if (!agora)
        return std::nullopt;
    // One rule's end may fall inside another's stop (the day cap ends at midnight, in the quiet window).
    qint64 retomada = agora->fimMs;
    // Asks again at each end found, until no rule holds there: a day cap with quiet hours
    // 22:00-07:00 goes from midnight to 07:00. The round limit keeps rules that chain on from
    // looping forever.
    for (int i = 0; i < 8; ++i) {
        const std::optional<Bloqueio> depois = bloqueio(regras, momentos, retomada);
        if (!depois)
            break;
        retomada = depois->fimMs;
    }
    // The reason stays that of the first stop, even when a later rule sets the end.
    return Parada { agora->motivo, QDateTime::fromMSecsSinceEpoch(retomada) };
}

qint64 LimitesEnvio::Corte(qint64 agoraMs)
{
    const qint64 inicioHoje = inicioDoDia(QDateTime::fromMSecsSinceEpoch(agoraMs).date());
    // The earlier of the two serves both caps: at 00:20 the hour reaches back to 23:20 yesterday,
    // while at 15:00 the day's start is the earlier.
    return qMin(inicioHoje, agoraMs - JanelaHoraMs);
}

QString LimitesEnvio::LinhaParada(const Regras &regras, const Parada &parada, const QDateTime &agora)
{
    QString motivo;
    switch (parada.motivo) {
    case Parada::Motivo::Silencio:
        motivo = QStringLiteral("Horário de silêncio (") + (regras.silencio ? regras.silencio->texto() : QString())
            + QStringLiteral(")");
        break;
    case Parada::Motivo::LimiteDia:
        motivo = QStringLiteral("Limite de ") + QString::number(regras.LimitePorDia)
            + QStringLiteral(" envios por dia atingido");
        break;
    case Parada::Motivo::LimiteHora:
        motivo = QStringLiteral("Limite de ") + QString::number(regras.LimitePorHora)
            + QStringLiteral(" envios por hora atingido");
        break;
    }
    return QStringLiteral("⏸ ") + motivo + QStringLiteral(". Envios serão retomados ")
        + QuandoRetoma(parada.retomada, agora) + QStringLiteral(".");
}

void LimitesEnvio::IniciarPasso(
    const ConfiguracaoCiclo &config, ConexaoCacheIDs *cache, qint64 agoraMs, const LogConsoleFn &log)
{
    m_regras.LimitePorHora = config.LimitePorHora;
    m_regras.LimitePorDia = config.LimitePorDia;
    m_regras.silencio = JanelaSilencio::Interpretar(config.HorarioSilencio);
    if (JanelaSilencio::Valido(config.HorarioSilencio)) {
        // A valid setting forgets the text last told, so the same mistake made again later is
        // reported again.
        m_silencioInvalidoRelatado.clear();
    } else if (config.HorarioSilencio != m_silencioInvalidoRelatado) {
        m_silencioInvalidoRelatado = config.HorarioSilencio;
        if (log) {
            log(QStringLiteral("HorarioSilencio inválido no Config.ini (\"") + config.HorarioSilencio
                    + QStringLiteral("\"): use HH:MM-HH:MM, por exemplo 22:00-07:00. Horário de silêncio ignorado."),
                true);
        }
    }
    m_envios.Sincronizar(cache, Corte(agoraMs), log);
}

bool LimitesEnvio::EnvioPermitido(qint64 agoraMs, const LogConsoleFn &log)
{
    const std::optional<Parada> parada = Verificar(m_regras, m_envios.momentos(), agoraMs);
    m_motivo = parada ? std::optional(parada->motivo) : std::nullopt;
    if (!parada) {
        m_retomadaAnunciada.reset();
        return true;
    }
    // Compared by the end, not the reason. The reset above, when sending is free, makes the next
    // stop count as new.
    if (m_retomadaAnunciada != parada->retomada) {
        m_retomadaAnunciada = parada->retomada;
        if (log)
            log(LinhaParada(m_regras, *parada, QDateTime::fromMSecsSinceEpoch(agoraMs)), false);
    }
    return false;
}

void LimitesEnvio::Registrar(ConexaoCacheIDs *cache, qint64 momentoMs, const LogConsoleFn &log)
{
    // With a cap on, each hand-over is on disk before the next, so a crash loses no count. Without
    // one, the times go to the table at the next pass's start in one write, not one write each (the
    // cache file is synced at every write): a cap switched on later still counts them.
    const bool limitado = m_regras.LimitePorHora > 0 || m_regras.LimitePorDia > 0;
    m_envios.Registrar(limitado ? cache : nullptr, momentoMs, log);
}
