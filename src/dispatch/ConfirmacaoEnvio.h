#pragma once

#include "config/LogFunction.h"
#include "dispatch/AgendaTimeouts.h"
#include "dispatch/EntregaEmCurso.h"
#include "dispatch/LoteConfirmacoes.h"
#include "dispatch/RecuperacaoPartida.h"
#include "dispatch/TimeoutsConfirmacao.h"

#include <QObject>
#include <QVariantList>
#include <memory>

class AvisosLiquidacao;
class Disjuntor;
class DiarioEnvios;
class EstadoDespacho;
class EntregasAbertas;
class FalhasEnvio;
class LiquidacaoRetorno;
class TentativasEnvio;
class ThreadBanco;
struct ConfigBanco;
struct FonteConfigurada;
class TWPPConnect;
struct TResponsesendTextMessage;
struct TErrorResponseClass;

// Settles records handed to WhatsApp, through its parts: a confirmed result marks the record processed
// (or deletes it under the cleanup mode sent with it), an unconfirmed result or an error returns it to
// the queue (LiquidacaoRetorno, confirmations batched by LoteConfirmacoes), and a time-out per
// hand-over returns it when nothing came back in time, after asking WhatsApp about the message
// (TimeoutsConfirmacao). Each hand-over's WhatsApp identifier is journaled before the component is
// called (EntregaEmCurso, EntregasAbertas); records left at 2 by an earlier run are recovered at
// start-up (RecuperacaoPartida).
//
// Create it on the main thread (its time-out timer lives there). The handlers run on whatever thread
// the component raises its events on (the main thread for the browser engine) and only hand the
// result to the database worker, which settles it and logs its line; a fired time-out does its work
// there too. One worker runs one task at a time, so a record's results are settled in the order they
// came. This object holds no lock: each part guards its own state.
//
// Every failure also goes to the pause after account failures (disjuntor()), and every return to the
// queue through the give-up (falhas()): its reason in the error column, its count, StatusFalha at
// MaxTentativas. The pass uses both for what it sees fail itself.
class ConfirmacaoEnvio : public QObject
{
    Q_OBJECT

public:
    static constexpr int DuracaoTimeoutPadrao = AgendaTimeouts::DuracaoPadraoMs;
    static constexpr int EsperasMaximas = TimeoutsConfirmacao::EsperasMaximas;
    static constexpr int PrimeiraConsultaPartidaMs = RecuperacaoPartida::PrimeiraConsultaPartidaMs;
    static constexpr int MaximoPorLote = LoteConfirmacoes::MaximoPorLote;
    static constexpr int RajadaMs = LoteConfirmacoes::RajadaMs;
    static constexpr int EsperaLoteMs = LoteConfirmacoes::EsperaLoteMs;

    // The worker must outlive this object. `estado` is told what the confirmations, failures, time-outs
    // and the pause do (null: nobody watches); it must outlive the worker's tasks.
    ConfirmacaoEnvio(
        LogConsoleFn log, ThreadBanco &trabalhador, EstadoDespacho *estado = nullptr, QObject *parent = nullptr);
    ~ConfirmacaoEnvio() override;

    // The time-out length and its clock, for tests and tuning.
    AgendaTimeouts &agenda();
    // The pause after account failures; lives on this object's thread.
    Disjuntor &disjuntor();
    // What a failure does to its record; any thread but the main one.
    FalhasEnvio &falhas();
    TentativasEnvio &tentativas();
    DiarioEnvios &diario();

    // The pass's hand-over about to be made (see EntregaEmCurso), joined to this object's open
    // hand-overs.
    class EntregaEmCurso : public ::EntregaEmCurso
    {
    public:
        EntregaEmCurso(ConfirmacaoEnvio &confirmacao, std::shared_ptr<const FonteConfigurada> fonte, qint64 RegistroId,
            const QString &endereco);
    };

    // EntregaEmCurso::Registrar.
    QString RegistrarEntrega(const AgendaTimeouts::Reserva &reserva, EntregaEmCurso &entrega);

    // A later row's hand-over, begun while the pass hands over the current one, so that its entry is
    // on disk by the time its record is claimed. Null while a hand-over of that record is in flight: its
    // entry must stay until the claim finds the record taken.
    std::unique_ptr<EntregaEmCurso> AnteciparEntrega(
        const std::shared_ptr<const FonteConfigurada> &fonte, qint64 RegistroId, const QString &endereco);

    // A journaled hand-over of the record awaits its settlement (this run's, or one found at start-up).
    bool EntregaEmAndamento(qint64 RegistroId) const;

    // RecuperacaoPartida::Recuperar. May throw DravolenError.
    void RecuperarNaPartida();

    // The history put these records back in the queue: their counts go, on the worker.
    void Reenviados(const ConfigBanco &banco, const QString &tabela, const QVariantList &ids);

    // Binds the result and error handlers to the component's events (direct: the result objects are
    // only valid during the call); the time-outs ask it about their messages. It must outlive this object.
    void Conectar(TWPPConnect *wpp);

    // The time-out of a hand-over in database mode, on the pass's thread: reserved once the record is
    // claimed, before the hand-over, so that a result arriving before the hand-over call returns finds
    // it; cancelled when the pass itself returned the record to the queue.
    AgendaTimeouts::Reserva ReservarTimeoutConfirmacao(qint64 RegistroId);
    // Its count starts when the component's engine takes the message sent with `mensagemId`, not while
    // the message waits in the component's queue, where WhatsApp cannot have it. Call before the send.
    void AgendarTimeoutAoTomar(const AgendaTimeouts::Reserva &reserva, const QString &mensagemId);
    // Its count starts now (a record the pass could not return itself).
    void AgendarTimeoutConfirmacao(const AgendaTimeouts::Reserva &reserva);
    void CancelarTimeoutConfirmacao(const AgendaTimeouts::Reserva &reserva);

    // Sending stops (`motivo`: the quiet window, the pause) while messages still wait in
    // the component's queue: they are taken out, so they are never sent, their time-outs go, and on the
    // worker each record's journal entry is removed and the record goes back to the queue if still at
    // 2, with one line. Any thread; nothing when the queue holds none.
    void RetirarDaFila(const QString &motivo);

    void ProcessarRetornoEnvio(const TResponsesendTextMessage *RespMensagem, const QString &Tipo);
    void WPPConnect1Get_sendTextMessageEx(const TResponsesendTextMessage *RespMensagem);
    void WPPConnect1Get_sendFileMessageEx(const TResponsesendTextMessage *RespMensagem);
    void WPPConnect1Get_ErrorResponse(const TErrorResponseClass *Response);

    // The program is ending, no pass runs any more: messages still in the component's queue are taken
    // out and their records returned as RetirarDaFila does, but on the caller's thread; then pending
    // time-outs are dropped and fired ones change nothing.
    void Encerrar();

Q_SIGNALS:
    // The record was marked processed or deleted on WhatsApp's confirmation; on the worker's thread.
    void RegistroConcluido(qint64 RegistroId);

private:
    void executar(const DecisaoRetorno &decisao);
    void contarFalha(AlcanceErro alcance);

    ThreadBanco &m_trabalhador;
    EstadoDespacho *m_estado;
    LogConsoleFn m_log;
    // Shared with the worker's tasks and the pass's hand-overs, which may end after this object.
    std::shared_ptr<EntregasAbertas> m_entregas;
    std::shared_ptr<AvisosLiquidacao> m_avisos;
    std::shared_ptr<LiquidacaoRetorno> m_liquidacao;
    std::shared_ptr<LoteConfirmacoes> m_lote;
    std::unique_ptr<TimeoutsConfirmacao> m_timeouts;
    Disjuntor *m_disjuntor;
};
