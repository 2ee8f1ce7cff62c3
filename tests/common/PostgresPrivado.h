#pragma once

// A PostgreSQL server of the test's own, on a free loopback port, for tests that restart or stop a
// server: never the shared test servers. Superuser postgres with any password (trust on loopback),
// database postgres. Created in the constructor, stopped and deleted in the destructor.
//
//   PostgresPrivado pg;
//   QVERIFY2(pg.iniciado(), qPrintable(pg.erro()));
//   TestServers::escreverBanco(dados.path(), "PG", pg.servidor());

#include "common/ProcessoTeste.h"
#include "common/TestServers.h"

#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <unistd.h>

class PostgresPrivado
{
public:
    PostgresPrivado()
    {
        const QStringList versoes
            = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        if (versoes.isEmpty() || !m_pasta.isValid()) {
            m_erro = QStringLiteral("PostgreSQL is not installed (make deps) or no temporary folder");
            return;
        }
        m_bin = QStringLiteral("/usr/lib/postgresql/%1/bin/").arg(versoes.last());
        {
            QTcpServer livre;
            if (!livre.listen(QHostAddress::LocalHost)) {
                m_erro = QStringLiteral("no free loopback port");
                return;
            }
            m_porta = livre.serverPort();
        }
        // The server refuses to run as root: the folder goes to its own user.
        if (::geteuid() == 0
            && !rodar(QStringLiteral("chown"), { QStringLiteral("postgres:postgres"), m_pasta.path() }, false))
            return;
        if (!rodar(m_bin + QStringLiteral("initdb"),
                { QStringLiteral("-D"), dados(), QStringLiteral("-U"), QStringLiteral("postgres"),
                    QStringLiteral("--auth=trust"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                    QStringLiteral("--locale=C.UTF-8") }))
            return;
        m_iniciado = iniciar();
    }

    ~PostgresPrivado()
    {
        if (m_iniciado)
            parar();
    }

    PostgresPrivado(const PostgresPrivado &) = delete;
    PostgresPrivado &operator=(const PostgresPrivado &) = delete;

    bool iniciado() const { return m_iniciado; }
    QString erro() const { return m_erro; }
    quint16 porta() const { return m_porta; }

    TestServers::Servidor servidor() const
    {
        return { QStringLiteral("127.0.0.1"), QString::number(m_porta), QStringLiteral("postgres"), QStringLiteral("x"),
            QStringLiteral("postgres") };
    }

    bool iniciar()
    {
        return rodar(m_bin + QStringLiteral("pg_ctl"),
            { QStringLiteral("-D"), dados(), QStringLiteral("-l"), m_pasta.filePath(QStringLiteral("server.log")),
                QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("-o"),
                QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1").arg(m_porta).arg(m_pasta.path()),
                QStringLiteral("start") });
    }

    bool parar()
    {
        return rodar(m_bin + QStringLiteral("pg_ctl"),
            { QStringLiteral("-D"), dados(), QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w"),
                QStringLiteral("stop") });
    }

    // Every session ends, as after a restart of the server's machine.
    bool reiniciar() { return parar() && iniciar(); }

private:
    QString dados() const { return m_pasta.filePath(QStringLiteral("data")); }

    bool rodar(const QString &programa, QStringList argumentos, bool comoPostgres = true)
    {
        QString executavel = programa;
        if (comoPostgres && ::geteuid() == 0) {
            argumentos
                = QStringList { QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), programa }
                + argumentos;
            executavel = QStringLiteral("runuser");
        }
        return ProcessoTeste::rodar(executavel, argumentos, m_erro);
    }

    QTemporaryDir m_pasta { QStringLiteral("/var/tmp/dravolen-pg-XXXXXX") };
    QString m_bin;
    quint16 m_porta = 0;
    bool m_iniciado = false;
    QString m_erro;
};
