// The component's queue: operations carried to the engine's thread in call order, each after its
// random wait, with the room sends and their attachments hold there.
#include "whatsapp/TWPPConnectPrivate.h"

#include "whatsapp/WPPEnvio.h"

#include <QDeadlineTimer>
#include <QRandomGenerator>
#include <QThread>
#include <vector>

void TWPPConnect::Private::enfileirar(Operacao op)
{
    if (!contexto) {
        Q_EMIT q->OnErroAndWarning(txtSemMotor(), QString());
        return;
    }
    {
        QMutexLocker trava(&filaMutex);
        if (op.envio)
            ++enviosNaFila;
        fila.push_back(std::move(op));
    }
    QMetaObject::invokeMethod(
        contexto, [this] { processarFila(); }, Qt::QueuedConnection);
}

// Refusals keep their place among the operations, so events come out in call order.
TWPPRecusa TWPPConnect::Private::recusar(const QString &erro, const QString &valor)
{
    enfileirar({ false, [this, erro, valor] { Q_EMIT q->OnErroAndWarning(erro, valor); } });
    return { erro, valor };
}

// With filaMutex held: the send leaves the queue for the engine.
void TWPPConnect::Private::tomarEnvio()
{
    --enviosNaFila;
    vagaLiberada.wakeAll();
}

void TWPPConnect::Private::processarFila()
{
    if (aguardando || encerrado)
        return;
    for (;;) {
        Operacao op;
        const int limite = q->Config.AutoDelay.load();
        {
            QMutexLocker trava(&filaMutex);
            if (fila.empty())
                return;
            op = std::move(fila.front());
            fila.pop_front();
            // Still withdrawable during its wait: it is taken when the wait ends.
            if (op.executada && limite > 0) {
                emEspera = std::move(op);
                aguardando = true;
            } else if (op.envio) {
                tomarEnvio();
            }
        }
        if (aguardando) {
            espera->start(int(QRandomGenerator::global()->bounded(limite)));
            return;
        }
        executar(op);
        if (encerrado)
            return;
    }
}

void TWPPConnect::Private::esperaTerminada()
{
    aguardando = false;
    Operacao op;
    {
        QMutexLocker trava(&filaMutex);
        op = std::move(emEspera);
        emEspera = {};
        if (op.envio)
            tomarEnvio();
    }
    executar(op); // nothing when it was withdrawn during the wait
    processarFila();
}

void TWPPConnect::Private::executar(Operacao &op)
{
    if (op.envio) {
        Q_EMIT q->OnEnvioTomado(op.envio->seuID, op.envio->messageId);
        executarEnvio(*op.envio);
    } else if (op.executar) {
        op.executar();
    }
}

void TWPPConnect::Private::executarEnvio(const TWPPSendRequest &pedido)
{
    if (!authenticated.load()) {
        recusarEnvioSemLogin(pedido);
        return;
    }
    garantirIniciado();
    engine->send(pedido);
}

void TWPPConnect::Private::garantirIniciado()
{
    if (!motorIniciado) {
        motorIniciado = true;
        engine->start();
    }
}

// Room for `bytes` of attachment in the queue, released when the operation is done or dropped.
// Never waits on the engine's own thread, which is the one that frees the room.
std::shared_ptr<void> TWPPConnect::Private::reservarBytes(qint64 bytes)
{
    if (bytes <= 0)
        return {};
    QMutexLocker trava(&bytesMutex);
    const bool noMotor = contexto && QThread::currentThread() == contexto->thread();
    while (!noMotor && !filaFechada && bytesNaFila > 0 && bytesNaFila + bytes > LimiteBytesNaFila)
        bytesLiberados.wait(&bytesMutex);
    bytesNaFila += bytes;
    return std::shared_ptr<void>(nullptr, [this, bytes](void *) {
        QMutexLocker trava(&bytesMutex);
        bytesNaFila -= bytes;
        bytesLiberados.wakeAll();
    });
}

void TWPPConnect::Private::fecharFila()
{
    {
        QMutexLocker trava(&bytesMutex);
        filaFechada = true;
        bytesLiberados.wakeAll();
    }
    QMutexLocker trava(&filaMutex);
    filaEncerrada = true;
    vagaLiberada.wakeAll();
}

void TWPPConnect::Private::enviar(TWPPSendRequest pedido)
{
    Operacao op;
    op.reservaBytes = reservarBytes(pedido.fileData.size());
    op.envio = std::move(pedido);
    enfileirar(std::move(op));
}

// A followed-up send gets an error response, so its record does not wait for a time-out.
void TWPPConnect::Private::recusarEnvioSemLogin(const TWPPSendRequest &pedido)
{
    if (!pedido.followedUp()) {
        Q_EMIT q->OnErroAndWarning(txtNaoAutenticado(), pedido.address);
        return;
    }
    const TErrorResponseClass erro = RespostaErroEnvio(pedido, txtNaoAutenticado(), 401);
    Q_EMIT q->OnGet_ErrorResponse(&erro);
}

// On the engine's thread: nothing queued runs and no event is raised after this.
void TWPPConnect::Private::encerrar()
{
    encerrado = true;
    fecharFila();
    encerrarConsultas(txtConsultasEncerradas());
    delete contexto; // drops the queue's pending calls and the engine connections
    contexto = nullptr;
    espera = nullptr;
    engine->stop();
}

int TWPPConnect::EnviosNaFila() const
{
    QMutexLocker trava(&d->filaMutex);
    return d->enviosNaFila;
}

bool TWPPConnect::AguardarVagaNaFila(int ms)
{
    QMutexLocker trava(&d->filaMutex);
    // The engine's thread is the one that makes room.
    const bool noMotor = d->contexto && QThread::currentThread() == d->contexto->thread();
    const QDeadlineTimer prazo(ms);
    while (!noMotor && !d->filaEncerrada && d->enviosNaFila >= MaximoEnviosNaFila
        && d->vagaLiberada.wait(&d->filaMutex, prazo)) { }
    return d->enviosNaFila < MaximoEnviosNaFila;
}

QList<TWPPSendRequest> TWPPConnect::RetirarEnviosNaFila()
{
    QList<TWPPSendRequest> retirados;
    std::vector<Private::Operacao> descartadas; // their attachments' room is given back once the lock is released
    {
        QMutexLocker trava(&d->filaMutex);
        const auto retirar = [&](Private::Operacao &op) {
            retirados.append(*op.envio);
            descartadas.push_back(std::move(op));
            --d->enviosNaFila;
        };
        if (d->emEspera.envio && d->emEspera.envio->followedUp()) {
            retirar(d->emEspera);
            d->emEspera = {};
        }
        for (auto it = d->fila.begin(); it != d->fila.end();) {
            if (it->envio && it->envio->followedUp()) {
                retirar(*it);
                it = d->fila.erase(it);
            } else {
                ++it;
            }
        }
        if (!retirados.isEmpty())
            d->vagaLiberada.wakeAll();
    }
    return retirados;
}
