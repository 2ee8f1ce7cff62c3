#pragma once

#include "config/LogFunction.h"
#include "dispatch/AgendaTimeouts.h"
#include "dispatch/EntregasAbertas.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <memory>

class AvisosLiquidacao;
class EstadoDespacho;
class LiquidacaoRetorno;
class QObject;
class ThreadBanco;
class TWPPConnect;

// The confirmation time-out of each hand-over, and what happens when one fires. The time-out counts
// from the moment the component's engine takes the message (it waits in m_naFila until then). When it
// fires, WhatsApp is asked about that message before the record goes back to the queue: found with an
// acknowledgement, the record is settled as confirmed and the message is not sent again; found still
// waiting (ack 0), or WhatsApp not reachable, it is asked again one period later, at most
// EsperasMaximas times; not found, the record goes back to the queue.
//
// Threads: the pass reserves, arms and cancels time-outs (any thread); the timer lives on the thread
// that creates this object (the main one); a fired time-out's look-up and statement run on the
// database worker. m_naFilaMutex guards m_naFila; the look-up's own state (whether WhatsApp could be
// asked a moment ago) is guarded inside the shared Consulta, which the worker's tasks keep alive.
class TimeoutsConfirmacao
{
public:
    static constexpr int EsperasMaximas = 5;

    // `parent` owns the timer (it lives on its thread). The worker must outlive this object, and
    // `estado` (told of each hand-over's first time-out and of the hand-overs awaiting confirmation;
    // may be null) the worker's tasks.
    TimeoutsConfirmacao(LogConsoleFn log, ThreadBanco &trabalhador, std::shared_ptr<EntregasAbertas> entregas,
        std::shared_ptr<LiquidacaoRetorno> liquidacao, std::shared_ptr<AvisosLiquidacao> avisos, int duracaoMs,
        EstadoDespacho *estado, QObject *parent);

    AgendaTimeouts &agenda() { return *m_agenda; }

    // The look-ups ask `wpp`, and a time-out waiting for its message to be taken starts counting when
    // the engine takes it (`contexto`: the connection's lifetime). It must outlive this object.
    void Conectar(TWPPConnect *wpp, QObject *contexto);

    AgendaTimeouts::Reserva Reservar(qint64 RegistroId);
    void ArmarAoTomar(const AgendaTimeouts::Reserva &reserva, const QString &mensagemId);
    void Armar(const AgendaTimeouts::Reserva &reserva, int ms = -1);
    void Cancelar(const AgendaTimeouts::Reserva &reserva);
    quint64 Marco() const;

    // The followed-up messages still in the component's queue, taken out, their time-outs and open
    // hand-overs gone.
    QList<EntregasAbertas::Retirada> RetirarDaFila();

    // No time-out is armed any more and fired ones change nothing; Encerrar also drops pending ones.
    void Desligar();
    void Encerrar();
    bool encerrando() const;

private:
    struct Consulta;
    void largarNaFila(const AgendaTimeouts::Reserva &reserva);

    std::shared_ptr<EntregasAbertas> m_entregas;
    std::shared_ptr<Consulta> m_consulta;
    AgendaTimeouts *m_agenda;
    QMutex m_naFilaMutex;
    // Time-outs whose message still waits in the component's queue, by message identifier.
    QHash<QString, AgendaTimeouts::Reserva> m_naFila;
};
