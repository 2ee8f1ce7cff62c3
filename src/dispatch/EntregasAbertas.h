#pragma once

#include "config/LogFunction.h"
#include "dispatch/DiarioEnvios.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <limits>
#include <memory>
#include <optional>

struct FonteConfigurada;

// The hand-overs journaled and not yet settled: each one's entry on disk (the journal, diario()) and,
// by record, what its settlement and its time-out need to know of it (the message's identifier, its
// destination, its time-out's reservation, the source it came from).
//
// Any thread: the pass opens entries, the database worker settles and forgets them, the main thread
// adds those found at start-up and withdraws those still in the component's queue. m_mutex guards
// m_entregas and nothing else; no call holds it while it calls out.
class EntregasAbertas
{
public:
    struct Entrega
    {
        QString mensagemId;
        QString destino; // the address it went to
        quint64 numero = 0; // its time-out's reservation
        int esperas = 0; // periods already waited for WhatsApp
        bool daPartida = false; // found at 2 at start-up: not this run's hand-over
        // The source it was handed over from: its record is settled there, whatever Config.ini says
        // by then.
        std::shared_ptr<const FonteConfigurada> fonte;
        bool vencida = false; // its time-out fired at least once
    };

    // A message taken out of the component's queue before it was sent, and the source its record
    // came from (null: Config.ini's current one).
    struct Retirada
    {
        qint64 RegistroId = 0;
        std::shared_ptr<const FonteConfigurada> fonte;
    };

    explicit EntregasAbertas(LogConsoleFn log);

    DiarioEnvios &diario() { return m_diario; }
    const LogConsoleFn &log() const { return m_log; }

    // The record's hand-over (replacing an earlier one), or none of it any more.
    void Abrir(qint64 RegistroId, const Entrega &entrega);
    void Remover(qint64 RegistroId);
    // Settled: forgotten when its time-out was reserved before `antesDe` (a later hand-over keeps its own).
    void Fechar(qint64 RegistroId, quint64 antesDe = std::numeric_limits<quint64>::max());

    std::optional<Entrega> Ler(qint64 RegistroId) const;
    bool EmAndamento(qint64 RegistroId) const;
    // The source of the record's hand-over in flight; Config.ini's current one when none is known.
    std::shared_ptr<const FonteConfigurada> FonteDe(qint64 RegistroId) const;
    // One more period waited for WhatsApp by the hand-over of that reservation; 0 when it is gone.
    int ContarEspera(qint64 RegistroId, quint64 numero);
    // The time-out of the record's hand-over fires: true the first time for a hand-over of this run,
    // so that each one counts once however often it is looked up again.
    bool Vencer(qint64 RegistroId);
    // The withdrawn message `mensagemId`'s hand-over goes; its source, null when the record's entry
    // belongs to another message.
    std::shared_ptr<const FonteConfigurada> Retirar(qint64 RegistroId, const QString &mensagemId);

private:
    LogConsoleFn m_log;
    DiarioEnvios m_diario;
    mutable QMutex m_mutex;
    QHash<qint64, Entrega> m_entregas;
};
