#pragma once

#include <QMutex>
#include <QObject>
#include <QTimer>
#include <functional>
#include <map>

class QThreadPool;

// Deadlines for many records at once without holding a thread while they wait: one single-shot timer
// on the owner's thread is armed for the earliest deadline; when it fires, every due entry is handed
// to the thread pool, where the action runs (it may block on the database there).
//
// Agendar() may be called from any thread; the deadline counts from that call. The object itself
// lives on a thread with an event loop (the main thread in the program).
class AgendaTimeouts : public QObject
{
    Q_OBJECT
public:
    using Acao = std::function<void(int RegistroId)>; // runs on a pool thread
    using Relogio = std::function<qint64()>; // monotonic milliseconds

    explicit AgendaTimeouts(Acao acao, QObject *parent = nullptr);
    ~AgendaTimeouts() override;

    void setDuracao(int ms);
    int duracao() const;
    void setRelogio(Relogio relogio);
    void setPool(QThreadPool *pool); // default: the global pool

    void Agendar(int RegistroId);
    int pendentes() const;
    void Cancelar(); // drops every pending entry; actions already handed to the pool still run

public Q_SLOTS:
    // Hands over every entry whose deadline has passed and re-arms the timer for the next one.
    void DispararVencidos();

Q_SIGNALS:
    void Vencido(int RegistroId); // on the owner's thread, as the entry goes to the pool

private:
    void rearmar();

    Acao m_acao;
    Relogio m_relogio;
    QThreadPool *m_pool;
    QTimer m_timer;
    mutable QMutex m_mutex;
    std::multimap<qint64, int> m_prazos; // deadline -> record
    int m_duracao = 90000;
};
