#pragma once

#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrl>

// A tiny HTTP server on loopback that serves, from the test's resources, the stand-in WhatsApp Web
// page, a blank page and the page WhatsApp Web shows a browser it turns away (/recusado). It can also
// fail the page, as an unreachable WhatsApp Web would, until told otherwise: however often a browser
// asks (Chromium asks again by itself a varying number of times), each of its loads fails once. A page
// loaded with "?link=server" scans its code once /link names an account (setLinkUser), for tests that
// cannot reach the page.
class StandinServer : public QObject
{
    Q_OBJECT
public:
    enum class Failure {
        None,
        Refused, // nothing listens on the port
        Dropped, // connections closed without an answer
        ServerError, // HTTP 503 with a page of its own
    };
    Q_ENUM(Failure)

    explicit StandinServer(QObject *parent = nullptr);

    bool listen();
    QUrl url(const QString &pathAndQuery = QStringLiteral("/")) const;
    bool setFailure(Failure failure); // false when the port cannot be listened on again
    int pageRequests() const { return m_pageRequests; } // answered or not
    void setLinkUser(const QString &user) { m_linkUser = user; } // e.g. "5511988887777@c.us"

private:
    void serve(class QTcpSocket *socket);

    QTcpServer m_server;
    quint16 m_port = 0;
    Failure m_failure = Failure::None;
    int m_pageRequests = 0;
    QString m_linkUser;
};
