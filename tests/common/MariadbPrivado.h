#pragma once

// A MariaDB server of the test's own, on a free loopback port and a socket in its own folder, for tests
// that stop, hold or break a server: never the shared test server. User dravolen (password dravolen)
// from 127.0.0.1, database dravolen_test. Created in the constructor, shut down and deleted in the
// destructor.
//
//   MariadbPrivado my;
//   QVERIFY2(my.iniciado(), qPrintable(my.erro()));
//   TestServers::escreverBanco(dados.path(), "MYSQL", my.servidor());

#include "common/ProcessoTeste.h"
#include "common/TestServers.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>

#include <unistd.h>

class MariadbPrivado
{
public:
    MariadbPrivado()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("mariadbd"), { QStringLiteral("/usr/sbin") }).isEmpty()
            || !m_pasta.isValid()) {
            m_erro = QStringLiteral("MariaDB is not installed (make deps) or no temporary folder");
            return;
        }
        {
            QTcpServer livre;
            if (!livre.listen(QHostAddress::LocalHost)) {
                m_erro = QStringLiteral("no free loopback port");
                return;
            }
            m_porta = livre.serverPort();
        }
        QStringList usuario;
        // As root the server runs under its own user, which must own the folder.
        if (::geteuid() == 0) {
            usuario = { QStringLiteral("--user=mysql") };
            if (!rodar(QStringLiteral("chown"), { QStringLiteral("mysql:mysql"), m_pasta.path() }))
                return;
        }
        if (!rodar(QStringLiteral("mariadb-install-db"),
                QStringList { QStringLiteral("--no-defaults"), QStringLiteral("--datadir=") + dados(),
                    QStringLiteral("--auth-root-authentication-method=socket"), QStringLiteral("--skip-test-db") }
                    + usuario))
            return;
        m_servidor.setProcessChannelMode(QProcess::MergedChannels);
        m_servidor.setStandardOutputFile(m_pasta.filePath(QStringLiteral("server.log")));
        m_servidor.start(QStringLiteral("/usr/sbin/mariadbd"),
            QStringList { QStringLiteral("--no-defaults"), QStringLiteral("--datadir=") + dados(),
                QStringLiteral("--port=%1").arg(m_porta), QStringLiteral("--bind-address=127.0.0.1"),
                QStringLiteral("--socket=") + soquete(), QStringLiteral("--skip-log-bin"),
                QStringLiteral("--character-set-server=utf8mb4") }
                + usuario);
        if (!m_servidor.waitForStarted(30000)) {
            m_erro = QStringLiteral("mariadbd did not start: ") + m_servidor.errorString();
            return;
        }
        // --wait: the client tries again, a second apart, while the server comes up.
        if (!rodar(QStringLiteral("mariadb-admin"), admin({ QStringLiteral("--wait=60"), QStringLiteral("ping") })))
            return;
        m_iniciado = rodar(QStringLiteral("mariadb"),
            admin({ QStringLiteral("-e"),
                QStringLiteral("CREATE DATABASE dravolen_test CHARACTER SET utf8mb4; "
                               "CREATE USER 'dravolen'@'127.0.0.1' IDENTIFIED BY 'dravolen'; "
                               "GRANT ALL PRIVILEGES ON dravolen_test.* TO 'dravolen'@'127.0.0.1';") }));
    }

    ~MariadbPrivado()
    {
        if (m_servidor.state() == QProcess::NotRunning)
            return;
        rodar(QStringLiteral("mariadb-admin"), admin({ QStringLiteral("shutdown") }));
        if (!m_servidor.waitForFinished(60000)) {
            m_servidor.kill();
            m_servidor.waitForFinished(10000);
        }
    }

    MariadbPrivado(const MariadbPrivado &) = delete;
    MariadbPrivado &operator=(const MariadbPrivado &) = delete;

    bool iniciado() const { return m_iniciado; }
    QString erro() const { return m_erro; }
    quint16 porta() const { return m_porta; }

    TestServers::Servidor servidor() const
    {
        return { QStringLiteral("127.0.0.1"), QString::number(m_porta), QStringLiteral("dravolen"),
            QStringLiteral("dravolen"), QStringLiteral("dravolen_test") };
    }

private:
    QString dados() const { return m_pasta.filePath(QStringLiteral("data")); }
    QString soquete() const { return m_pasta.filePath(QStringLiteral("mysqld.sock")); }

    // The server's root, through its socket.
    QStringList admin(const QStringList &argumentos) const
    {
        return QStringList { QStringLiteral("--no-defaults"), QStringLiteral("--protocol=socket"),
            QStringLiteral("--socket=") + soquete(), QStringLiteral("-u"), QStringLiteral("root") }
        + argumentos;
    }

    bool rodar(const QString &programa, const QStringList &argumentos)
    {
        return ProcessoTeste::rodar(programa, argumentos, m_erro);
    }

    QTemporaryDir m_pasta { QStringLiteral("/var/tmp/dravolen-my-XXXXXX") };
    QProcess m_servidor;
    quint16 m_porta = 0;
    bool m_iniciado = false;
    QString m_erro;
};
