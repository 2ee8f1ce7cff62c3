/*
 * Interrupts database operations that run past their deadline. armar() stores an entry with its
 * callback; the thread scans the entries, fires those due and sleeps until the next one.
 * desarmar() removes the entry and tells whether it fired. One mutex guards the entries, the stop
 * flag and the wake-up time.
 */
#include "database/VigiaBanco.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcVigia, "dravolen.database.vigia", QtWarningMsg)

VigiaBanco &VigiaBanco::instancia()
{
    static VigiaBanco vigia;
    return vigia;
}

// The thread starts at once, so it must stay the last member: by then the mutex, map and times it
// uses are initialised.
VigiaBanco::VigiaBanco()
    : m_thread([this] { vigiar(); })
{ }

VigiaBanco::~VigiaBanco()
{
    {
        const std::lock_guard lock(m_mutex);
        m_parar = true;
    }
    m_acordar.notify_all();
    m_thread.join();
}

quint64 VigiaBanco::armar(Monotonico::time_point prazo, Interrupcao interromper)
{
    quint64 chave = 0;
    bool acordar = false;
    {
        const std::lock_guard lock(m_mutex);
        chave = m_proxima++;
        m_entradas.emplace(chave, Entrada { prazo, std::move(interromper) });
        // Operations come and go by the thousand in a fetch; the thread only needs waking when this
        // deadline comes before the one it sleeps towards.
        acordar = prazo < m_esperaAte;
        // Lowered at once so that later calls compare with it: asleep until 500, a deadline of 300
        // wakes the thread, and one of 400 after it does not.
        if (acordar)
            m_esperaAte = prazo;
    }
    if (acordar)
        m_acordar.notify_all();
    return chave;
}

bool VigiaBanco::desarmar(quint64 chave)
{
    const std::lock_guard lock(m_mutex);
    const auto it = m_entradas.find(chave);
    if (it == m_entradas.end())
        return false;
    const bool disparada = it->second.disparada;
    m_entradas.erase(it);
    return disparada;
}

void VigiaBanco::vigiar()
{
    std::unique_lock lock(m_mutex);
    while (!m_parar) {
        const auto agora = Monotonico::now();
        auto proximo = Monotonico::time_point::max();
        for (auto &[chave, entrada] : m_entradas) {
            if (entrada.disparada)
                continue;
            if (entrada.prazo <= agora) {
                // Marked rather than erased, so later scans skip it and desarmar() can still
                // report that it fired. The callback runs with m_mutex held and must not call
                // armar() or desarmar().
                entrada.disparada = true;
                qCDebug(lcVigia) << "operation" << chave << "past its deadline: interrupting";
                if (entrada.interromper)
                    entrada.interromper();
            } else if (entrada.prazo < proximo) {
                proximo = entrada.prazo;
            }
        }
        m_esperaAte = proximo;
        if (proximo == Monotonico::time_point::max())
            m_acordar.wait(lock);
        else
            m_acordar.wait_until(lock, proximo);
    }
}
