/*
 * Answers HTTP requests on a loopback port, one response per connection, and closes the connection
 * after it. A request gathers on its own socket until its headers are complete, so simultaneous
 * connections share nothing but the failure mode, the linked account and the page counter. The
 * failure mode is read as a page request is answered, so a change counts from the next load on,
 * while a refusal is made by closing the listening socket. listen() must succeed before url()
 * gives a usable address, since the port is known only then.
 */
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
    // With m_port still 0 the system picks a free port. From then on the stored number is asked
    // for again, so addresses already given out by url() stay valid after a refusal ends.
    if (!m_server.listen(QHostAddress::LocalHost, m_port))
        return false;
    m_port = m_server.serverPort();
    return true;
}

QUrl StandinServer::url(const QString &pathAndQuery) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(pathAndQuery));
}

bool StandinServer::setFailure(Failure failure)
{
    m_failure = failure;
    if (failure == Failure::Refused) {
        m_server.close();
        return true;
    }
    return m_server.isListening() || listen(); // the same port
}

void StandinServer::serve(QTcpSocket *socket)
{
    // Headers may arrive in several pieces: what came before is kept in a property of the socket,
    // and nothing is answered until the blank line that ends them.
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    if (!request.contains("\r\n\r\n"))
        return;
    const QList<QByteArray> line = request.left(request.indexOf("\r\n")).split(' ');
    QByteArray path = line.size() > 1 ? line.at(1) : QByteArray("/");
    // The query is for the page's script and plays no part in the choice: "/?session=x" is served
    // as "/".
    path = path.left(path.indexOf('?') < 0 ? path.size() : path.indexOf('?'));

    QString file;
    QByteArray type = "text/html; charset=utf-8";
    if (path == "/" || path == "/index.html") {
        ++m_pageRequests;
        if (m_failure == Failure::Dropped) {
            socket->abort(); // the browser sees a connection closed without an answer
            return;
        }
        if (m_failure == Failure::ServerError) {
            const QByteArray body = "<!DOCTYPE html><title>503</title><p>Service Unavailable</p>";
            socket->write("HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/html\r\nCache-Control: no-store\r\n"
                          "Connection: close\r\nContent-Length: "
                + QByteArray::number(body.size()) + "\r\n\r\n" + body);
            socket->disconnectFromHost();
            return;
        }
        file = QStringLiteral(":/standin/index.html");
    } else if (path == "/standin.js") {
        file = QStringLiteral(":/standin/standin.js");
        type = "application/javascript";
    } else if (path == "/blank") {
        file = QStringLiteral(":/standin/blank.html");
    } else if (path == "/recusado") {
        file = QStringLiteral(":/standin/recusado.html");
    }
    QFile f(file);
    QByteArray body;
    QByteArray status = "404 Not Found";
    // Without an account /link ends in the 404 below, as it has no file either; the page can go on
    // asking until one is set.
    if (path == "/link" && !m_linkUser.isEmpty()) {
        body = m_linkUser.toUtf8();
        type = "text/plain; charset=utf-8";
        status = "200 OK";
    } else if (!file.isEmpty() && f.open(QIODevice::ReadOnly)) {
        body = f.readAll();
        status = "200 OK";
    }
    socket->write("HTTP/1.1 " + status + "\r\nContent-Type: " + type
        + "\r\nCache-Control: no-store\r\nConnection: close\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\n\r\n" + body);
    // Unlike abort() above, this sends what is still to be written before it closes.
    socket->disconnectFromHost();
}
