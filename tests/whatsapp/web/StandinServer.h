#pragma once

#include <QObject>
#include <QTcpServer>
#include <QUrl>

// A tiny HTTP server on loopback that serves the stand-in WhatsApp Web page and a blank page from
// the test's resources. It can also drop the next requests for the page unanswered, as an unreachable
// WhatsApp Web would.
class StandinServer : public QObject
{
    Q_OBJECT
public:
    explicit StandinServer(QObject *parent = nullptr);

    bool listen();
    QUrl url(const QString &pathAndQuery = QStringLiteral("/")) const;
    void failNext(int pageRequests) { m_failures = pageRequests; }
    int pageRequests() const { return m_pageRequests; } // answered or not

private:
    void serve(class QTcpSocket *socket);

    QTcpServer m_server;
    int m_failures = 0;
    int m_pageRequests = 0;
};
