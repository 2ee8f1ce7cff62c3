#pragma once

#include <QObject>
#include <QTcpServer>
#include <QUrl>

// A tiny HTTP server on loopback that serves the stand-in WhatsApp Web page and a blank page from
// the test's resources.
class StandinServer : public QObject
{
    Q_OBJECT
public:
    explicit StandinServer(QObject *parent = nullptr);

    bool listen();
    QUrl url(const QString &pathAndQuery = QStringLiteral("/")) const;

private:
    void serve(class QTcpSocket *socket);

    QTcpServer m_server;
};
