#pragma once

#include "config/LogFunction.h"
#include "dispatch/AgendaTimeouts.h"
#include "dispatch/DiarioEnvios.h"
#include "dispatch/RetornoEnvio.h"
#include "dispatch/StatusRegistro.h"

#include <QFuture>
#include <QObject>
#include <QVariantList>
#include <memory>

class Disjuntor;
class FalhasEnvio;
class TentativasEnvio;
class ThreadBanco;
struct ConfigBanco;
struct FonteConfigurada;
class TWPPConnect;
struct TResponsesendTextMessage;
struct TErrorResponseClass;

// Settles records handed to WhatsApp: a confirmed result marks the record processed (or deletes it
// under the cleanup mode sent with it), an unconfirmed result or an error returns it to the queue, and
// a time-out per hand-over returns it when nothing came back in time. A hand-over whose settling
// statement succeeded has its time-out cancelled; one whose statement failed keeps it, so the record
// still goes back to the queue.
//
// Create it on the main thread (its time-out timer lives there). The handlers run on whatever thread
// the component raises its events on (the main thread for the browser engine) and only hand the
// result to the database worker, which settles it and logs its line; a fired time-out does its work
// there too. One worker runs one task at a time, so a record's results are settled in the order they
// came. Confirmations that wait for the worker together are settled together, in one transaction (one
// commit for a burst of them); any other result closes the batch, so the order still holds.
//
// Each hand-over's WhatsApp identifier is journaled before the component is called (RegistrarEntrega).
// Before a record goes back to the queue without WhatsApp's answer (its time-out, a confirmation
// whose marking failed, a record found at 2 at start-up) WhatsApp is asked about that message: found
// with an acknowledgement, the record is settled as confirmed and the message is not sent again; found
// still waiting (ack 0), or WhatsApp not reachable, it is asked again one period later, at most
// EsperasMaximas times; not found, the record goes back to the queue.
//
// Every failure also goes to the pause after account failures (disjuntor()), and every return to the
// queue through the give-up (falhas()): its reason in the error column, its count, StatusFalha at
// MaxTentativas. The pass uses both for what it sees fail itself.
class ConfirmacaoEnvio : public QObject
{
    Q_OBJECT
    struct Estado;

public:
    static constexpr int DuracaoTimeoutPadrao = 90000;
    // Periods a record waits for a message WhatsApp holds without acknowledging it, or for WhatsApp
    // to answer at all, before it goes back to the queue.
    static constexpr int EsperasMaximas = 5;
    // A record found at 2 at start-up is first asked about this long after the start: time for the
    // link to come up. Then once a period, as any other.
    static constexpr int PrimeiraConsultaPartidaMs = 15000;
    // Confirmations settled in one transaction at most: a burst's transaction stays short.
    static constexpr int MaximoPorLote = 200;
    // Batches taken less than RajadaMs apart are a burst: each then waits up to EsperaLoteMs for more
    // confirmations to join it before it is settled.
    static constexpr int RajadaMs = 1000;
    static constexpr int EsperaLoteMs = 20;

    // The worker must outlive this object.
    ConfirmacaoEnvio(LogConsoleFn log, ThreadBanco &trabalhador, QObject *parent = nullptr);
    ~ConfirmacaoEnvio() override;

    // The time-out length and its clock, for tests and tuning.
    AgendaTimeouts &agenda();
    // The pause after account failures; lives on this object's thread.
    Disjuntor &disjuntor();
    // What a failure does to its record; any thread but the main one.
    FalhasEnvio &falhas();
    TentativasEnvio &tentativas();
    DiarioEnvios &diario();

    // A hand-over about to be made, on the pass's thread, created before the record is claimed, for a
    // record of the source the pass listed (`fonte`): the WhatsApp identifier chosen for the message,
    // written to the journal on the journal's own thread while the pass claims the record. Once the
    // record is claimed and its time-out reserved, RegistrarEntrega waits for the entry to be on disk.
    // Given up without that (the record was not pending any more, or the claim failed), the object
    // puts the journal back as it was for a hand-over of the record still in flight, and drops the
    // entry otherwise.
    class EntregaEmCurso
    {
    public:
        EntregaEmCurso(ConfirmacaoEnvio &confirmacao, std::shared_ptr<const FonteConfigurada> fonte, qint64 RegistroId,
            const QString &endereco);
        ~EntregaEmCurso();
        EntregaEmCurso(const EntregaEmCurso &) = delete;
        EntregaEmCurso &operator=(const EntregaEmCurso &) = delete;

        qint64 registro() const { return m_registro; }
        const QString &endereco() const { return m_endereco; }

    private:
        friend class ConfirmacaoEnvio;
        bool gravada(); // waits for the journal's write
        std::shared_ptr<Estado> m_estado;
        qint64 m_registro;
        std::shared_ptr<const FonteConfigurada> m_fonte;
        DiarioEnvios::Chave m_chave;
        QString m_endereco;
        QString m_mensagemId;
        QFuture<bool> m_gravacao;
        bool m_registrada = false;
    };

    // The record of `entrega` was claimed and its time-out reserved: the identifier to send with,
    // once its entry is on disk. The identifier is given whether or not the journal could be written;
    // a hand-over that could not be journaled goes back to the queue unasked, as before.
    QString RegistrarEntrega(const AgendaTimeouts::Reserva &reserva, EntregaEmCurso &entrega);

    // A later row's hand-over, begun while the pass hands over the current one, so that its entry is
    // on disk by the time its record is claimed. Null while a hand-over of that record is in flight: its
    // entry must stay until the claim finds the record taken.
    std::unique_ptr<EntregaEmCurso> AnteciparEntrega(
        const std::shared_ptr<const FonteConfigurada> &fonte, qint64 RegistroId, const QString &endereco);

    // A journaled hand-over of the record awaits its settlement (this run's, or one found at start-up).
    bool EntregaEmAndamento(qint64 RegistroId) const;

    // Start-up, on the main thread: records left at 2 go back to the queue, except those whose
    // hand-over is journaled to the destination the record still has. Each of those gets a time-out as
    // if it had just been handed over (its first one shorter, PrimeiraConsultaPartidaMs) and is
    // settled by what WhatsApp says of its message; one not found goes back to the queue without
    // counting as a failure. May throw DravolenError.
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
    struct Lote;
    void executar(const DecisaoRetorno &decisao);
    struct Retirada
    {
        qint64 RegistroId = 0;
        std::shared_ptr<const FonteConfigurada> fonte; // null: Config.ini's current one
    };
    // The followed-up messages still in the component's queue, taken out, with their time-outs.
    QList<Retirada> retirarDaFila();
    static void Liquidar(Estado &estado, const DecisaoRetorno &decisao, quint64 marco);
    static void LiquidarLote(Estado &estado, const std::shared_ptr<Lote> &lote);
    static void Concluir(Estado &estado, const DecisaoRetorno &decisao, quint64 marco, bool feito, QString linha);

    ThreadBanco &m_trabalhador;
    std::shared_ptr<Estado> m_estado;
    AgendaTimeouts *m_agenda;
    Disjuntor *m_disjuntor;
};
