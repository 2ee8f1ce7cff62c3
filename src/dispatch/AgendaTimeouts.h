#pragma once

#include "dispatch/Relogio.h"

#include <QFuture>
#include <QMutex>
#include <QObject>
#include <QTimer>
#include <functional>
#include <map>

class EstadoDespacho;

// The confirmation time-out of each hand-over, without holding a thread while it waits: one
// single-shot timer on the owner's thread is armed for the earliest deadline; when it fires, every due
// entry is handed to the executor, where the action runs (it may block on the database there).
//
// A time-out belongs to its hand-over. It is reserved once the record is claimed and armed after the
// hand-over, so a result that settles the hand-over before the hand-over call returns still finds it;
// it is cancelled once the hand-over is settled; and a new hand-over of the same record (which proves
// the record went back to the queue) replaces it. An action that could not do its work (the database
// was unreachable) runs again one period later, unless the time-out was cancelled or replaced
// meanwhile.
//
// Every method may be called from any thread; deadlines count from the call that arms them. The object
// itself lives on a thread with an event loop (the main thread in the program).
class AgendaTimeouts : public QObject
{
    Q_OBJECT
public:
    // A hand-over's time-out unless set otherwise (setDuracao).
    static constexpr int DuracaoPadraoMs = 90000;

    // Runs where the executor runs it. False: the work could not be done and is tried again one
    // period later.
    using Acao = std::function<bool(qint64 RegistroId)>;
    // Runs a task elsewhere and gives its outcome (a cancelled future counts as not done).
    using Executor = std::function<QFuture<bool>(std::function<bool()>)>;

    // One hand-over's time-out. Numbers grow with every reservation and are never reused.
    struct Reserva
    {
        quint64 numero = 0; // 0: none
        qint64 RegistroId = 0;
    };

    explicit AgendaTimeouts(Acao acao, QObject *parent = nullptr);
    ~AgendaTimeouts() override;

    void setDuracao(int ms);
    int duracao() const;
    void setRelogio(const Relogio &relogio); // deadlines count on its monotonic time
    void setExecutor(Executor executor); // default: the global thread pool
    // Told how many hand-overs await their confirmation (every time-out held, also one being carried
    // out) at each change. Null: nobody is told.
    void setEstado(EstadoDespacho *estado);

    // The time-out of a new hand-over of the record, not yet counting; replaces the record's earlier one.
    Reserva Reservar(qint64 RegistroId);
    // Starts the reserved time-out's count: due after `ms`, the period when negative. Nothing when it
    // was cancelled or replaced meanwhile.
    void Armar(const Reserva &reserva, int ms = -1);
    // Reservar and Armar at once.
    Reserva Agendar(qint64 RegistroId);

    // Every reservation made before this moment has a number below the value returned.
    quint64 Marco() const;
    // Drops the reserved time-out of that hand-over.
    void Cancelar(const Reserva &reserva);
    // Drops the record's time-out when it was reserved before `marco` (a hand-over settled by a
    // statement that began at that moment); a hand-over made since keeps its own.
    void CancelarAnteriores(qint64 RegistroId, quint64 marco);
    // Drops every time-out; actions already handed to the executor still run, but none runs again.
    void Cancelar();

    // Time-outs waiting for their deadline or for their hand-over (not those being carried out).
    int pendentes() const;

public Q_SLOTS:
    // Hands over every entry whose deadline has passed and re-arms the timer for the next one.
    void DispararVencidos();

Q_SIGNALS:
    void Vencido(qint64 RegistroId); // on the owner's thread, as the entry goes to the executor

private:
    struct Entrada
    {
        quint64 numero = 0;
        qint64 prazo = -1; // -1: reserved, not armed yet
        bool executando = false;
    };

    void rearmar();
    void rearmarNaThreadDona();
    void concluir(qint64 RegistroId, quint64 numero, bool feito);
    // With m_mutex held.
    void retirarPrazo(qint64 RegistroId, const Entrada &entrada);
    void definirPrazo(qint64 RegistroId, Entrada &entrada, qint64 prazo);
    void contarEmVoo();

    Acao m_acao;
    Relogio m_relogio;
    Executor m_executor;
    EstadoDespacho *m_estado = nullptr;
    qint64 m_emVooContado = 0; // the figure last told m_estado
    QTimer m_timer;
    mutable QMutex m_mutex;
    std::map<qint64, Entrada> m_entradas; // record -> its current hand-over's time-out
    std::multimap<qint64, qint64> m_prazos; // deadline -> record, armed entries only
    quint64 m_proximoNumero = 1;
    int m_duracao = DuracaoPadraoMs;
};
