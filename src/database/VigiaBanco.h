#pragma once

#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

// The one watchdog of the database operations: a single thread that sleeps until the earliest armed
// deadline and, when it passes, runs that operation's interruption (a thread-safe abort primitive of
// the client library). Interruptions run under the lock that desarmar() takes, so once desarmar()
// has returned the interruption of that entry never runs, and whatever it refers to may go.
class VigiaBanco
{
public:
    using Monotonico = std::chrono::steady_clock;
    using Interrupcao = std::function<void()>;

    static VigiaBanco &instancia();

    VigiaBanco();
    ~VigiaBanco();
    VigiaBanco(const VigiaBanco &) = delete;
    VigiaBanco &operator=(const VigiaBanco &) = delete;

    // Returns the entry's key for desarmar().
    quint64 armar(Monotonico::time_point prazo, Interrupcao interromper);
    // True when the deadline had passed and the interruption ran.
    bool desarmar(quint64 chave);

private:
    struct Entrada
    {
        Monotonico::time_point prazo;
        Interrupcao interromper;
        bool disparada = false;
    };

    void vigiar();

    std::mutex m_mutex;
    std::condition_variable m_acordar;
    std::map<quint64, Entrada> m_entradas;
    quint64 m_proxima = 1;
    bool m_parar = false;
    Monotonico::time_point m_esperaAte = Monotonico::time_point::max(); // when the thread wakes next
    std::thread m_thread;
};
