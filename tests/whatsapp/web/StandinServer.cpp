#include "whatsapp/web/StandinServer.h"

#include <QFile>
#include <QTcpSocket>

StandinServer::StandinServer(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
        }
    });
}

bool StandinServer::listen()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QUrl StandinServer::url(const QString &pathAndQuery) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(pathAndQuery));
}

void StandinServer::serve(QTcpSocket *socket)
{
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    if (!request.contains("\r\n\r\n"))
        return;
    const QList<QByteArray> line = request.left(request.indexOf("\r\n")).split(' ');
    QByteArray path = line.size() > 1 ? line.at(1) : QByteArray("/");
    path = path.left(path.indexOf('?') < 0 ? path.size() : path.indexOf('?'));

    QString file;
    QByteArray type = "text/html; charset=utf-8";
    if (path == "/" || path == "/index.html") {
        ++m_pageRequests;
        if (m_failures > 0) {
            --m_failures;
            socket->abort(); // the browser sees a connection closed without an answer
            return;
        }
        file = QStringLiteral(":/standin/index.html");
    } else if (path == "/standin.js") {
        file = QStringLiteral(":/standin/standin.js");
        type = "application/javascript";
    } else if (path == "/blank") {
        file = QStringLiteral(":/standin/blank.html");
    }
    QFile f(file);
    QByteArray body;
    QByteArray status = "404 Not Found";
    if (!file.isEmpty() && f.open(QIODevice::ReadOnly)) {
        body = f.readAll();
        status = "200 OK";
    }
    socket->write("HTTP/1.1 " + status + "\r\nContent-Type: " + type
        + "\r\nCache-Control: no-store\r\nConnection: close\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\n\r\n" + body);
    socket->disconnectFromHost();
}
