/*
 * Runs a loopback listener, or a proxy in front of a local port, on a private thread that owns the
 * server and its sockets. With a destination port, each accepted client is paired with an outgoing
 * socket, and bytes pass between the two until a stop flag is set, either by what the client sends
 * or by a caller. While the flag is set, unread bytes stay in the sockets' buffers; soltar()
 * clears it and pushes them on. Callers on other threads share only atomics and a mutex-guarded
 * condition, or go through blocking queued calls.
 */
#include "database/ProxyLoopback.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QVariant>

#include <utility>

ProxyLoopback::ProxyLoopback(quint16 portaDestino, const QByteArray &pararEm)
    : m_portaDestino(portaDestino)
    , m_pararEm(pararEm)
{
    // Queued calls to this object now run on m_thread, so its event loop must be started before
    // the blocking call below. When that call returns, porta() already has its final value.
    moveToThread(&m_thread);
    m_thread.start();
    QMetaObject::invokeMethod(this, &ProxyLoopback::iniciar, Qt::BlockingQueuedConnection);
}

ProxyLoopback::~ProxyLoopback()
{
    // The sockets are children of the server, deleted on the proxy's own thread.
    QMetaObject::invokeMethod(
        this, [this] { delete m_servidor; }, Qt::BlockingQueuedConnection);
    // The loop ends only after the server is deleted: a blocking call made after it had stopped
    // would wait for ever.
    m_thread.quit();
    m_thread.wait();
}

void ProxyLoopback::iniciar()
{
    m_servidor = new QTcpServer;
    connect(m_servidor, &QTcpServer::newConnection, this, &ProxyLoopback::aceitar);
    // Without a port argument the system picks a free one; if listening fails, porta() stays 0.
    if (m_servidor->listen(QHostAddress::LocalHost))
        m_porta = m_servidor->serverPort();
}

void ProxyLoopback::aceitar()
{
    // One newConnection signal can stand for several waiting clients, so the queue is drained.
    while (QTcpSocket *cliente = m_servidor->nextPendingConnection()) {
        cliente->setParent(m_servidor);
        ++m_conexoes;
        if (m_portaDestino == 0)
            continue; // accepted, and never a byte back
        auto *servidor = new QTcpSocket(m_servidor);
        connect(cliente, &QTcpSocket::readyRead, this, [=, this] { encaminhar(cliente, servidor, true); });
        connect(servidor, &QTcpSocket::readyRead, this, [=, this] { encaminhar(servidor, cliente, false); });
        // A client may speak before the outgoing socket is connected. encaminhar() leaves those
        // bytes unread, and this sends them once the connection is up.
        connect(servidor, &QTcpSocket::connected, this, [=, this] { encaminhar(cliente, servidor, true); });
        // A side that closes while forwarding closes the other, as the real server would.
        connect(servidor, &QTcpSocket::disconnected, cliente, [=, this] { fecharSeLargado(servidor, cliente); });
        connect(cliente, &QTcpSocket::disconnected, servidor, [=, this] { fecharSeLargado(cliente, servidor); });
        // Marks the outgoing socket and names its partner, which is how soltar() finds the pairs.
        servidor->setProperty("cliente", QVariant::fromValue<QObject *>(cliente));
        servidor->connectToHost(QHostAddress::LocalHost, m_portaDestino);
    }
}

void ProxyLoopback::encaminhar(QTcpSocket *de, QTcpSocket *para, bool doCliente)
{
    if (m_parou || para->state() != QAbstractSocket::ConnectedState)
        return; // kept in the socket's buffer: nothing goes through any more
    if (doCliente && !m_solto) {
        // peek() leaves the bytes unread, so a match withholds the whole chunk.
        const QByteArray dados = de->peek(de->bytesAvailable());
        std::function<bool(const QByteArray &)> quando;
        {
            // Copied under the lock and called outside it, so pararQuando() need not wait for a
            // running condition.
            QMutexLocker lock(&m_mutex);
            quando = m_pararQuando;
        }
        if ((!m_pararEm.isEmpty() && dados.contains(m_pararEm)) || (quando && quando(dados))) {
            m_parou = true;
            return;
        }
    }
    para->write(de->readAll());
}

void ProxyLoopback::fecharSeLargado(QTcpSocket *fechado, QTcpSocket *outro)
{
    // The close is not passed on while stopped; soltar() comes back to it.
    if (m_parou)
        return;
    // What it sent before it closed goes first.
    if (fechado->bytesAvailable() > 0 && outro->state() == QAbstractSocket::ConnectedState)
        outro->write(fechado->readAll());
    // Closes only after the pending bytes are written.
    outro->disconnectFromHost();
}

void ProxyLoopback::pararQuando(std::function<bool(const QByteArray &)> condicao)
{
    QMutexLocker lock(&m_mutex);
    m_pararQuando = std::move(condicao);
}

void ProxyLoopback::soltar()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_parou = false;
            // Without this the held chunk would match again at once and stop the proxy anew.
            m_solto = true;
            for (QTcpSocket *servidor : m_servidor->findChildren<QTcpSocket *>()) {
                auto *cliente = qobject_cast<QTcpSocket *>(servidor->property("cliente").value<QObject *>());
                if (!cliente)
                    continue; // a client socket
                for (auto [de, para] : { std::pair { cliente, servidor }, std::pair { servidor, cliente } }) {
                    if (de->state() != QAbstractSocket::ConnectedState)
                        fecharSeLargado(de, para);
                    else
                        encaminhar(de, para, de == cliente);
                }
            }
        },
        Qt::BlockingQueuedConnection);
}
