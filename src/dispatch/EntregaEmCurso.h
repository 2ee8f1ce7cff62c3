#pragma once

#include "dispatch/AgendaTimeouts.h"
#include "dispatch/DiarioEnvios.h"

#include <QFuture>
#include <QString>
#include <memory>

class EntregasAbertas;
struct FonteConfigurada;

// A hand-over about to be made, on the pass's thread, created before the record is claimed, for a
// record of the source the pass listed (`fonte`): the WhatsApp identifier chosen for the message,
// written to the journal on the journal's own thread while the pass claims the record. Once the
// record is claimed and its time-out reserved, Registrar waits for the entry to be on disk. Given up
// without that (the record was not pending any more, or the claim failed), the object puts the journal
// back as it was for a hand-over of the record still in flight, and drops the entry otherwise.
//
// One thread (the pass's); the open hand-overs it joins are shared, so it may outlive their owner.
class EntregaEmCurso
{
public:
    EntregaEmCurso(std::shared_ptr<EntregasAbertas> entregas, std::shared_ptr<const FonteConfigurada> fonte,
        qint64 RegistroId, const QString &endereco);
    ~EntregaEmCurso();
    EntregaEmCurso(const EntregaEmCurso &) = delete;
    EntregaEmCurso &operator=(const EntregaEmCurso &) = delete;

    qint64 registro() const { return m_registro; }
    const QString &endereco() const { return m_endereco; }

    // The record was claimed and its time-out reserved: the identifier to send with, once its entry is
    // on disk. The identifier is given whether or not the journal could be written; a hand-over that
    // could not be journaled goes back to the queue unasked.
    QString Registrar(const AgendaTimeouts::Reserva &reserva);

private:
    bool gravada(); // waits for the journal's write
    std::shared_ptr<EntregasAbertas> m_entregas;
    qint64 m_registro;
    std::shared_ptr<const FonteConfigurada> m_fonte;
    DiarioEnvios::Chave m_chave;
    QString m_endereco;
    QString m_mensagemId;
    QFuture<bool> m_gravacao;
    bool m_registrada = false;
};
