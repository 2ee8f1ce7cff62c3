// Message look-ups: a caller's thread waits, bounded, for what the engine's thread answers.
#include "whatsapp/TWPPConnectPrivate.h"

#include <QDeadlineTimer>
#include <QThread>

namespace {

QString txtSemResposta()
{
    return QStringLiteral("O WhatsApp não respondeu à consulta a tempo");
}

TWPPEstadoMensagem Indisponivel(const QString &erro)
{
    TWPPEstadoMensagem e;
    e.situacao = TWPPEstadoMensagem::Situacao::Indisponivel;
    e.erro = erro;
    return e;
}

} // namespace

void TWPPConnect::Private::Consulta::responder(const TWPPEstadoMensagem &e)
{
    QMutexLocker trava(&mutex);
    // The first answer is kept; a later call changes nothing and wakes no one.
    if (respondida)
        return;
    estado = e;
    respondida = true;
    pronta.wakeAll();
}

// Several threads may ask about the same message, each with its own entry, so one answer from the
// engine settles them all. A further answer for that identifier finds no entry and does nothing.
void TWPPConnect::Private::responderConsultas(const QString &mensagemId, const TWPPEstadoMensagem &estado)
{
    QList<std::shared_ptr<Consulta>> respondidas;
    {
        // Entries leave the table under the lock and are answered after it is released, so
        // consultasMutex is not held while a Consulta's own mutex is taken.
        QMutexLocker trava(&consultasMutex);
        respondidas = consultas.values(mensagemId);
        consultas.remove(mensagemId);
    }
    for (const std::shared_ptr<Consulta> &c : respondidas)
        c->responder(estado);
}

void TWPPConnect::Private::encerrarConsultas(const QString &motivo)
{
    QMultiHash<QString, std::shared_ptr<Consulta>> pendentes;
    {
        // The flag and the swap share one lock: a look-up is either in the table already and
        // answered below, or sees the flag and is refused.
        QMutexLocker trava(&consultasMutex);
        consultasEncerradas = true;
        pendentes.swap(consultas);
    }
    for (const std::shared_ptr<Consulta> &c : std::as_const(pendentes))
        c->responder(Indisponivel(motivo));
}

TWPPEstadoMensagem TWPPConnect::ConsultarMensagem(const QString &mensagemId)
{
    if (!d->contexto)
        return Indisponivel(Private::txtSemMotor());
    if (!d->authenticated.load())
        return Indisponivel(Private::txtNaoAutenticado());
    if (QThread::currentThread() == d->contexto->thread())
        return Indisponivel(QStringLiteral("Consulta feita na thread do motor do WhatsApp"));
    // Shared with the table, so an answer that arrives after this caller has given up still has a
    // live object to write to.
    auto consulta = std::make_shared<Private::Consulta>();
    {
        QMutexLocker trava(&d->consultasMutex);
        if (d->consultasEncerradas)
            return Indisponivel(Private::txtConsultasEncerradas());
        // Registered before the question is posted; otherwise a quick answer could find no entry
        // and be lost.
        d->consultas.insert(mensagemId, consulta);
    }
    // Not through the send queue: a look-up reads what WhatsApp Web already has, so it neither waits
    // behind the sends nor takes their random wait.
    QMetaObject::invokeMethod(
        d->contexto,
        [this, mensagemId] {
            if (d->encerrado)
                return;
            // The login may have ended while the call was queued; answering here spares the caller
            // the full wait.
            if (!d->authenticated.load()) {
                d->responderConsultas(mensagemId, Indisponivel(Private::txtNaoAutenticado()));
                return;
            }
            d->garantirIniciado();
            d->engine->lookUpMessage(mensagemId);
        },
        Qt::QueuedConnection);
    QMutexLocker trava(&consulta->mutex);
    // One deadline covers the whole loop: a wake-up after 4 s with no answer leaves 11 s to wait,
    // not another 15.
    const QDeadlineTimer prazo(TempoConsultaMs);
    while (!consulta->respondida && consulta->pronta.wait(&consulta->mutex, prazo)) { }
    if (consulta->respondida)
        return consulta->estado;
    trava.unlock();
    // Never answered: dropped, so the list does not grow with an engine that stopped answering.
    {
        QMutexLocker lista(&d->consultasMutex);
        for (auto it = d->consultas.find(mensagemId); it != d->consultas.end() && it.key() == mensagemId; ++it) {
            // Compared by pointer, because other callers may be waiting under the same identifier
            // and must keep their entries.
            if (it.value() == consulta) {
                d->consultas.erase(it);
                break;
            }
        }
    }
    return Indisponivel(txtSemResposta());
}

void TWPPConnect::EncerrarConsultas()
{
    d->encerrarConsultas(Private::txtConsultasEncerradas());
}
