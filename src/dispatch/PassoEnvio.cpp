/*
 * Carries out the single steps of a sending pass: whether sending is allowed now, the waits before
 * a message, the lookup of a destination, and the recording of sends and failures. The time of the
 * last send, the caps and the pause live in the shared context; the object itself remembers the
 * last address looked up. The waits run in short slices so that the end of the program is noticed,
 * and the wait for the queue also asks EnvioPermitido between slices. Log and status are optional
 * and skipped when not set.
 */
#include "dispatch/PassoEnvio.h"

#include "dispatch/ConexaoCacheIDs.h"
#include "dispatch/ConfirmacaoEnvio.h"
#include "dispatch/Disjuntor.h"
#include "dispatch/EstadoDespacho.h"
#include "dispatch/FalhasEnvio.h"
#include "whatsapp/TWPPConnect.h"

#include <QDeadlineTimer>

PassoEnvio::PassoEnvio(const Contexto &contexto, const ConfiguracaoCiclo &config, ConexaoCacheIDs *cache)
    : m_ctx(contexto)
    , m_config(config)
    , m_cache(cache)
    , m_status(contexto.dep.LogConsole)
{ }

void PassoEnvio::log(const QString &msg, bool isError) const
{
    if (m_ctx.dep.LogConsole)
        m_ctx.dep.LogConsole(msg, isError);
}

void PassoEnvio::marcarEnvio()
{
    // The clock is read once, so the anti-ban delay, the caps and the status all count the same
    // moment.
    const qint64 agora = m_ctx.relogio.msDesdeEpoca();
    m_ctx.FHoraUltimoEnvio = agora;
    m_ctx.limites.Registrar(m_cache, agora, m_ctx.dep.LogConsole);
    if (EstadoDespacho *estado = m_ctx.dep.estado)
        estado->ContarEntregue(agora);
}

void PassoEnvio::definirFonte(bool respondeu, qint64 pendentes)
{
    if (EstadoDespacho *estado = m_ctx.dep.estado)
        estado->DefinirFonte(respondeu, pendentes);
}

void PassoEnvio::contarFalhaPropria()
{
    // What the pass refuses or fails at falls on the row (its destination, its content, its
    // attachment), as the give-up counts it, never on the account.
    if (EstadoDespacho *estado = m_ctx.dep.estado)
        estado->ContarFalha(AlcanceErro::Destino);
}

bool PassoEnvio::EnvioPermitido()
{
    // The pause is asked first and the caps only when it lets sending through, so retomada comes
    // from whichever of the two refused.
    bool permitido = false;
    std::optional<QDateTime> retomada;
    // The pause tells its own start and end; the caps are looked at once it is over.
    Disjuntor &disjuntor = m_ctx.confirmacao.disjuntor();
    if (!disjuntor.EnvioPermitido()) {
        retomada = disjuntor.pausadoAte();
    } else if (m_ctx.limites.EnvioPermitido(m_ctx.relogio.msDesdeEpoca(), m_ctx.dep.LogConsole)) {
        permitido = true;
    } else {
        retomada = m_ctx.limites.retomada();
        // A cap counts each message as it is queued, so none waiting there is beyond it.
        if (m_ctx.limites.emSilencio())
            m_ctx.confirmacao.RetirarDaFila(QStringLiteral("Horário de silêncio"));
    }
    // 0 stands for no known end: sending is allowed, or it is refused without a time to resume.
    if (EstadoDespacho *estado = m_ctx.dep.estado)
        estado->DefinirPausa(!permitido && retomada ? retomada->toMSecsSinceEpoch() : 0);
    return permitido;
}

bool PassoEnvio::AguardarVagaNaFila()
{
    TWPPConnect *wpp = m_ctx.dep.WPPConnect1;
    if (!wpp)
        return true;
    const int limiteMs = m_ctx.confirmacao.agenda().duracao();
    const QDeadlineTimer prazo(limiteMs);
    while (!wpp->AguardarVagaNaFila(PassoEsperaVagaMs)) {
        // Checked before the deadline, so a pause or the end of the program stops the wait without
        // logging a stalled queue.
        if (m_ctx.terminando() || !EnvioPermitido())
            return false;
        if (prazo.hasExpired()) {
            log(QStringLiteral("Fila do WhatsApp parada: nenhuma mensagem saiu em ") + QString::number(limiteMs / 1000)
                    + QStringLiteral(" s. Nova tentativa no próximo ciclo."),
                true);
            return false;
        }
    }
    return true;
}

// Records a failure of the pass itself and settles what becomes of the time-out reserved for the
// record: it is either scheduled or cancelled on every way out, including the exception, which is
// passed on to the caller.
void PassoEnvio::falhaNoPasso(
    qint64 id, const QString &motivo, const QString &linha, const AgendaTimeouts::Reserva &timeout)
{
    contarFalhaPropria();
    ConfirmacaoEnvio &confirmacao = m_ctx.confirmacao;
    FalhasEnvio::Desfecho desfecho;
    try {
        desfecho = confirmacao.falhas().Registrar({ id, motivo, true, m_config.fonte });
    } catch (...) {
        // The time-out returns the record later.
        confirmacao.AgendarTimeoutConfirmacao(timeout);
        throw;
    }
    // With these two results the record cannot be counted as dealt with, so the time-out stays as
    // its way back. After any other result it is dropped.
    if (desfecho.resultado == StatusRegistro::Resultado::SemConexao
        || desfecho.resultado == StatusRegistro::Resultado::Incerto)
        confirmacao.AgendarTimeoutConfirmacao(timeout);
    else
        confirmacao.CancelarTimeoutConfirmacao(timeout);
    if (!desfecho.abandonado)
        log(FalhasEnvio::ComTentativa(linha, desfecho.tentativa, desfecho.maximo), true);
}

bool PassoEnvio::AguardarAntiBan()
{
    const qint64 ultimo = m_ctx.FHoraUltimoEnvio.load();
    // 0 means nothing was sent yet. The absolute difference lets a clock set back by over a minute
    // count as idle too. The division drops the fraction: 60,999 ms gives 60 and still waits,
    // 61,000 ms gives 61 and skips the delay.
    if (ultimo == 0 || qAbs(m_ctx.relogio.msDesdeEpoca() - ultimo) / 1000 > 60) {
        log(QStringLiteral("⚡ Fila ociosa ou 1º envio. Disparo imediato (Anti-Ban pulado)."));
        return true;
    }
    // The draw is in milliseconds, as the log line's division shows. Sleeping in steps of 500
    // rounds it up: 7,200 takes fifteen steps, 7,500 ms in all, and is logged as 7s.
    qint64 restante = m_ctx.sortear(m_config.MinDelaySec, m_config.MaxDelaySec);
    if (restante <= 0)
        return true;
    log(QStringLiteral("⏳ Aguardando ") + QString::number(restante / 1000) + QStringLiteral("s (Anti-Ban)..."));
    while (restante > 0) {
        if (m_ctx.terminando())
            return false;
        m_ctx.dormir(500);
        restante -= 500;
    }
    return true;
}

void PassoEnvio::DecidirConsulta(const QString &digitos, const QString &endereco)
{
    // A missing or closed cache is no error; the decision then rests on the last address alone.
    if (m_cache && m_cache->aberta() && m_cache->TelefoneConhecido(digitos)) {
        log(QStringLiteral("⚡ [CACHE L2] Destino (") + digitos
            + QStringLiteral(") já conhecido. Consulta na Meta pulada!"));
        return;
    }
    // Compares with the previous lookup only: for addresses A, B, A unknown to the cache, A is
    // asked for twice, while A, A asks once.
    if (endereco != m_ultimoEnderecoConsultado) {
        log(QStringLiteral("[DEPURADOR] Solicitando validação WPPConnect1.GetPnLidEntry(") + endereco
            + QStringLiteral(")"));
        m_ctx.dep.WPPConnect1->GetPnLidEntry(endereco);
        m_ultimoEnderecoConsultado = endereco;
        return;
    }
    log(QStringLiteral("⚡ [CACHE L1] Destino idêntico ao anterior. Consulta na Meta pulada!"));
}
