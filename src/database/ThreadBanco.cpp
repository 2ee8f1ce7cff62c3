/*
 * Runs queued database tasks one after another on a dedicated thread by posting them to an object
 * that lives there. A counter goes up for each accepted task and down once it has run or been
 * skipped, and waiters sleep on a condition until it reaches zero. Shutdown goes in steps: refuse
 * new tasks, wait for the count, mark the rest for skipping, then leave the event loop and join.
 */
#include "database/ThreadBanco.h"

#include "database/PoolConexoes.h"

#include <QDeadlineTimer>
#include <QLoggingCategory>

#include <exception>

Q_LOGGING_CATEGORY(lcThreadBanco, "dravolen.database.threadbanco", QtWarningMsg)

ThreadBanco::ThreadBanco(const QString &nome, QObject *parent)
    : QThread(parent)
    , m_contexto(new QObject)
{
    setObjectName(nome);
    // Tasks posted to the context are delivered by run()'s event loop because of this move, not on
    // the creating thread.
    m_contexto->moveToThread(this);
    start();
}

ThreadBanco::~ThreadBanco()
{
    Encerrar(0);
    delete m_contexto; // the thread has ended: nothing runs on it any more
}

void ThreadBanco::Executar(std::function<void()> tarefa)
{
    executar(std::move(tarefa));
}

bool ThreadBanco::executar(std::function<void()> tarefa)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_encerrando)
            return false;
        // Counted under the same lock that checks m_encerrando, so Encerrar cannot miss a task
        // that was already accepted.
        ++m_pendentes;
    }
    QMetaObject::invokeMethod(
        m_contexto,
        [this, tarefa = std::move(tarefa)] {
            bool descartar;
            {
                QMutexLocker lock(&m_mutex);
                descartar = m_descartando;
            }
            if (!descartar) {
                // An exception that left here would skip concluida(), and the count would not
                // return to zero.
                try {
                    tarefa();
                } catch (const std::exception &e) {
                    qCWarning(lcThreadBanco) << objectName() << "task ended by an error:" << e.what();
                }
            }
            concluida();
        },
        Qt::QueuedConnection);
    return true;
}

void ThreadBanco::concluida()
{
    QMutexLocker lock(&m_mutex);
    if (--m_pendentes == 0)
        m_ociosa.wakeAll();
}

bool ThreadBanco::AguardarOcioso(int ms)
{
    const QDeadlineTimer prazo(ms);
    QMutexLocker lock(&m_mutex);
    while (m_pendentes > 0) {
        if (!m_ociosa.wait(&m_mutex, prazo))
            return m_pendentes == 0;
    }
    return true;
}

int ThreadBanco::pendentes() const
{
    QMutexLocker lock(&m_mutex);
    return m_pendentes;
}

void ThreadBanco::Encerrar(int prazoMs)
{
    {
        QMutexLocker lock(&m_mutex);
        // A second call, such as the destructor's after an explicit Encerrar, ends here once the
        // thread has stopped.
        if (m_encerrando && !isRunning())
            return;
        m_encerrando = true;
    }
    if (!AguardarOcioso(prazoMs))
        qCWarning(lcThreadBanco) << objectName() << "ending with" << pendentes() << "task(s) dropped";
    {
        QMutexLocker lock(&m_mutex);
        m_descartando = true;
    }
    quit();
    wait();
}

void ThreadBanco::run()
{
    const PoolConexoes::Manter manter;
    exec();
    // Tasks posted after the loop ended are dropped with the context object.
}
