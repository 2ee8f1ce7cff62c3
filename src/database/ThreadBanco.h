#pragma once

#include <QFuture>
#include <QMutex>
#include <QPromise>
#include <QThread>
#include <QWaitCondition>
#include <functional>
#include <type_traits>

// A thread of its own for database work: an event loop that runs the tasks given to it one at a
// time, in the order given, and keeps the data-source connections they take between them
// (PoolConexoes::Manter), closing them when it ends. Tasks of one record given in order run in that
// order. Every method may be called from any thread.
class ThreadBanco : public QThread
{
    Q_OBJECT
public:
    explicit ThreadBanco(const QString &nome, QObject *parent = nullptr);
    // Encerrar(0): the running task ends, those still queued are dropped.
    ~ThreadBanco() override;

    // Queues `tarefa`; returns at once. Dropped once Encerrar was called.
    void Executar(std::function<void()> tarefa);

    // Queues `funcao`; its result comes in the future (cancelled when the task is dropped).
    template <typename Funcao> auto ExecutarFuturo(Funcao funcao) -> QFuture<std::invoke_result_t<Funcao>>
    {
        using Resultado = std::invoke_result_t<Funcao>;
        auto promessa = std::make_shared<QPromise<Resultado>>();
        QFuture<Resultado> futuro = promessa->future();
        promessa->start();
        const bool aceita = executar([promessa, funcao = std::move(funcao)]() mutable {
            if constexpr (std::is_void_v<Resultado>) {
                funcao();
            } else {
                promessa->addResult(funcao());
            }
            promessa->finish();
        });
        if (!aceita) {
            promessa->future().cancel();
            promessa->finish();
        }
        return futuro;
    }

    // Waits up to `ms` for every task given so far to end; true when none is queued or running.
    bool AguardarOcioso(int ms);
    // Tasks queued or running.
    int pendentes() const;

    // Stops taking tasks, waits up to `prazoMs` for those queued to run, drops the rest, and ends the
    // thread once its running task ends (database operations are bounded by their time limit).
    void Encerrar(int prazoMs);

protected:
    void run() override;

private:
    // False when the task was dropped.
    bool executar(std::function<void()> tarefa);
    void concluida();

    QObject *m_contexto = nullptr; // lives on the thread; tasks are posted to it
    mutable QMutex m_mutex;
    QWaitCondition m_ociosa;
    int m_pendentes = 0;
    bool m_encerrando = false;
    bool m_descartando = false;
};
