#include "config/ProxyLoopback.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

ProxyLoopback::ProxyLoopback(quint16 portaDestino, const QByteArray &pararEm)
    : m_portaDestino(portaDestino)
    , m_pararEm(pararEm)
{
    moveToThread(&m_thread);
    m_thread.start();
    QMetaObject::invokeMethod(this, &ProxyLoopback::iniciar, Qt::BlockingQueuedConnection);
}

ProxyLoopback::~ProxyLoopback()
{
    // The sockets are children of the server, deleted on the proxy's own thread.
    QMetaObject::invokeMethod(
        this, [this] { delete m_servidor; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void ProxyLoopback::iniciar()
{
    m_servidor = new QTcpServer;
    connect(m_servidor, &QTcpServer::newConnection, this, &ProxyLoopback::aceitar);
    if (m_servidor->listen(QHostAddress::LocalHost))
        m_porta = m_servidor->serverPort();
}

void ProxyLoopback::aceitar()
{
    while (QTcpSocket *cliente = m_servidor->nextPendingConnection()) {
        cliente->setParent(m_servidor);
        ++m_conexoes;
        if (m_portaDestino == 0)
            continue; // accepted, and never a byte back
        auto *servidor = new QTcpSocket(m_servidor);
        connect(cliente, &QTcpSocket::readyRead, this, [=, this] { encaminhar(cliente, servidor, true); });
        connect(servidor, &QTcpSocket::readyRead, this, [=, this] { encaminhar(servidor, cliente, false); });
        connect(servidor, &QTcpSocket::connected, this, [=, this] { encaminhar(cliente, servidor, true); });
        // A side that closes while forwarding closes the other, as the real server would.
        connect(servidor, &QTcpSocket::disconnected, cliente, [=, this] {
            if (!m_parou)
                cliente->disconnectFromHost();
        });
        connect(cliente, &QTcpSocket::disconnected, servidor, [=, this] {
            if (!m_parou)
                servidor->disconnectFromHost();
        });
        servidor->connectToHost(QHostAddress::LocalHost, m_portaDestino);
    }
}

void ProxyLoopback::encaminhar(QTcpSocket *de, QTcpSocket *para, bool doCliente)
{
    if (m_parou || para->state() != QAbstractSocket::ConnectedState)
        return; // kept in the socket's buffer: nothing goes through any more
    if (doCliente && !m_pararEm.isEmpty() && de->peek(de->bytesAvailable()).contains(m_pararEm)) {
        m_parou = true;
        return;
    }
    para->write(de->readAll());
}
