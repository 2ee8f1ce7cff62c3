/*
 * Configures and starts the program as a child process, signals or stops it, and searches what it
 * wrote to standard error. Environment and arguments take effect at iniciar(). Output is gathered
 * when a query asks for it, and a Programa leaving scope stops its process.
 */
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <csignal>
#include <sys/types.h>

// The real program (DRAVOLEN_PROGRAMA), run headless on a data folder of the test's own.
class Programa
{
public:
    explicit Programa(const QString &pastaDados)
    {
        // Starts from the test's own environment, so library paths and the like still reach the
        // program.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DRAVOLEN_COMMON_APPDATA"), pastaDados);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_processo.setProcessEnvironment(env);
        m_processo.setProgram(QStringLiteral(DRAVOLEN_PROGRAMA));
    }
    ~Programa() { parar(); }
    // Before iniciar().
    void definirAmbiente(const QString &nome, const QString &valor)
    {
        QProcessEnvironment env = m_processo.processEnvironment();
        env.insert(nome, valor);
        m_processo.setProcessEnvironment(env);
    }
    void removerAmbiente(const QString &nome)
    {
        QProcessEnvironment env = m_processo.processEnvironment();
        env.remove(nome);
        m_processo.setProcessEnvironment(env);
    }
    void definirArgumentos(const QStringList &argumentos) { m_processo.setArguments(argumentos); }
    bool iniciar()
    {
        m_processo.start();
        return m_processo.waitForStarted(30000);
    }
    void parar()
    {
        if (m_processo.state() == QProcess::NotRunning)
            return;
        // Asks first, so the program can clean up after itself; after 10 s without an end it is
        // killed.
        m_processo.terminate();
        if (!m_processo.waitForFinished(10000)) {
            m_processo.kill();
            m_processo.waitForFinished(10000);
        }
    }
    void matar() // SIGKILL: no teardown at all
    {
        sinalizar(SIGKILL);
        // Waits for the end, so that files and rows are inspected once nothing writes them any
        // more.
        m_processo.waitForFinished(10000);
    }
    void sinalizar(int sinal) { ::kill(pid_t(m_processo.processId()), sinal); }
    // True when the program ended by itself (not by a signal's default action) within `ms`.
    bool terminou(int ms) { return m_processo.waitForFinished(ms) && m_processo.exitStatus() == QProcess::NormalExit; }
    int codigo() const { return m_processo.exitCode(); }
    qint64 pid() const { return m_processo.processId(); }
    bool rodando() const { return m_processo.state() == QProcess::Running; }
    QString erros()
    {
        // Reading drains the pipe, so the text is accumulated: later searches still see earlier
        // lines.
        m_stderr += QString::fromUtf8(m_processo.readAllStandardError());
        return m_stderr;
    }
    // Console lines on standard error, without their time stamps.
    bool temLinha(const QString &linha)
    {
        for (const QString &l : erros().split(u'\n')) {
            // The stamp "[00:00:00] " is 11 characters; the remainder must match in full, level
            // included.
            if (l.trimmed().mid(11) == linha)
                return true;
        }
        return false;
    }
    int contarLinhasComecando(const QString &inicio)
    {
        int n = 0;
        for (const QString &l : erros().split(u'\n'))
            n += l.trimmed().mid(11).startsWith(inicio) ? 1 : 0;
        return n;
    }

private:
    QProcess m_processo;
    QString m_stderr;
};
