/*
 * Keeps one time-out per record and runs an action when it expires. m_entradas holds the current
 * entry of each record, and m_prazos indexes by deadline just the entries that are armed and not
 * running, so its first element sets the single timer. When the timer fires, due entries leave the
 * index, are marked as running and go to the executor; the outcome comes back through a future
 * watcher, which leads to the entry being removed or given a new deadline. Reservation numbers
 * tell a late outcome or cancellation from the record's current entry.
 */
#include "dispatch/AgendaTimeouts.h"

#include "dispatch/EstadoDespacho.h"

#include <QFutureWatcher>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <vector>

AgendaTimeouts::AgendaTimeouts(Acao acao, QObject *parent)
    : QObject(parent)
    , m_acao(std::move(acao))
{
    setExecutor({});
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::CoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &AgendaTimeouts::DispararVencidos);
}

AgendaTimeouts::~AgendaTimeouts() = default;

void AgendaTimeouts::setDuracao(int ms)
{
    QMutexLocker lock(&m_mutex);
    // Applies to deadlines set from now on; those already in m_prazos keep theirs.
    m_duracao = ms;
}

int AgendaTimeouts::duracao() const
{
    QMutexLocker lock(&m_mutex);
    return m_duracao;
}

void AgendaTimeouts::setRelogio(const Relogio &relogio)
{
    QMutexLocker lock(&m_mutex);
    m_relogio = relogio;
}

void AgendaTimeouts::setExecutor(Executor executor)
{
    if (!executor)
        executor = [](std::function<bool()> tarefa) { return QtConcurrent::run(std::move(tarefa)); };
    QMutexLocker lock(&m_mutex);
    m_executor = std::move(executor);
}

void AgendaTimeouts::setEstado(EstadoDespacho *estado)
{
    QMutexLocker lock(&m_mutex);
    m_estado = estado;
    // No real count is -1, so a new receiver is told the current figure at once, even when it is
    // zero.
    m_emVooContado = -1;
    contarEmVoo();
}

void AgendaTimeouts::contarEmVoo()
{
    // Under m_mutex, so that two changes on two threads are told in the order they were made.
    const qint64 emVoo = qint64(m_entradas.size());
    if (!m_estado || emVoo == m_emVooContado)
        return;
    m_emVooContado = emVoo;
    m_estado->DefinirEmVoo(emVoo);
}

void AgendaTimeouts::retirarPrazo(qint64 RegistroId, const Entrada &entrada)
{
    if (entrada.prazo < 0 || entrada.executando)
        return;
    // Several records may share a deadline, so only this record's pair is erased.
    auto [inicio, fim] = m_prazos.equal_range(entrada.prazo);
    for (auto it = inicio; it != fim; ++it) {
        if (it->second == RegistroId) {
            m_prazos.erase(it);
            return;
        }
    }
}

// The entry must have no deadline in m_prazos at this point, or the record would be indexed twice.
void AgendaTimeouts::definirPrazo(qint64 RegistroId, Entrada &entrada, qint64 prazo)
{
    entrada.prazo = prazo;
    entrada.executando = false;
    m_prazos.emplace(prazo, RegistroId);
}

AgendaTimeouts::Reserva AgendaTimeouts::Reservar(qint64 RegistroId)
{
    QMutexLocker lock(&m_mutex);
    auto it = m_entradas.find(RegistroId);
    if (it != m_entradas.end()) {
        // The record was claimed again, so it went back to the queue: the old time-out has nothing
        // left to return, and returning the new hand-over would send the message once more.
        retirarPrazo(RegistroId, it->second);
        m_entradas.erase(it);
    }
    const Reserva reserva { m_proximoNumero++, RegistroId };
    m_entradas.emplace(RegistroId, Entrada { reserva.numero, -1, false });
    contarEmVoo();
    return reserva;
}

void AgendaTimeouts::Armar(const Reserva &reserva, int ms)
{
    bool primeiro = false;
    {
        QMutexLocker lock(&m_mutex);
        auto it = m_entradas.find(reserva.RegistroId);
        // A settled or replaced hand-over no longer matches by number, and a deadline already set
        // is kept, so arming twice does nothing.
        if (it == m_entradas.end() || it->second.numero != reserva.numero || it->second.prazo >= 0)
            return;
        // With the clock at 5000 and a period of 90000, a negative ms gives 95000, while an ms of
        // 1000 gives 6000.
        definirPrazo(reserva.RegistroId, it->second, m_relogio.msMonotonico() + (ms < 0 ? m_duracao : ms));
        primeiro = m_prazos.begin()->first == it->second.prazo;
    }
    // Only a new earliest deadline moves the timer.
    if (primeiro)
        rearmarNaThreadDona();
}

AgendaTimeouts::Reserva AgendaTimeouts::Agendar(qint64 RegistroId)
{
    const Reserva reserva = Reservar(RegistroId);
    Armar(reserva);
    return reserva;
}

quint64 AgendaTimeouts::Marco() const
{
    QMutexLocker lock(&m_mutex);
    // If the last reservation was 7 this returns 8, and CancelarAnteriores with 8 drops 7 but
    // keeps an 8 made afterwards.
    return m_proximoNumero;
}

void AgendaTimeouts::Cancelar(const Reserva &reserva)
{
    // A timer left armed for a cancelled deadline simply finds nothing due.
    QMutexLocker lock(&m_mutex);
    auto it = m_entradas.find(reserva.RegistroId);
    if (it == m_entradas.end() || it->second.numero != reserva.numero)
        return;
    retirarPrazo(reserva.RegistroId, it->second);
    m_entradas.erase(it);
    contarEmVoo();
}

void AgendaTimeouts::CancelarAnteriores(qint64 RegistroId, quint64 marco)
{
    QMutexLocker lock(&m_mutex);
    auto it = m_entradas.find(RegistroId);
    if (it == m_entradas.end() || it->second.numero >= marco)
        return;
    retirarPrazo(RegistroId, it->second);
    m_entradas.erase(it);
    contarEmVoo();
}

void AgendaTimeouts::Cancelar()
{
    {
        QMutexLocker lock(&m_mutex);
        m_entradas.clear();
        m_prazos.clear();
        contarEmVoo();
    }
    rearmarNaThreadDona();
}

int AgendaTimeouts::pendentes() const
{
    QMutexLocker lock(&m_mutex);
    int n = 0;
    for (const auto &[id, entrada] : m_entradas)
        n += entrada.executando ? 0 : 1;
    return n;
}

void AgendaTimeouts::DispararVencidos()
{
    std::vector<std::pair<qint64, quint64>> vencidos; // record, reservation number
    Executor executor;
    {
        QMutexLocker lock(&m_mutex);
        const qint64 agora = m_relogio.msMonotonico();
        auto fim = m_prazos.upper_bound(agora);
        for (auto it = m_prazos.begin(); it != fim; ++it) {
            // at() throws if an indexed record has no entry, so an armed entry must leave m_prazos
            // in the same locked section that erases it.
            Entrada &entrada = m_entradas.at(it->second);
            entrada.executando = true;
            vencidos.emplace_back(it->second, entrada.numero);
        }
        m_prazos.erase(m_prazos.begin(), fim);
        // Copied so that it is called without the lock: an executor or a Vencido handler may call
        // back into this object, and QMutex is not recursive.
        executor = m_executor;
    }
    for (const auto &[id, numero] : vencidos) {
        Q_EMIT Vencido(id);
        // The watcher belongs to this object: an outcome that comes after it is gone is dropped.
        auto *observador = new QFutureWatcher<bool>(this);
        connect(observador, &QFutureWatcher<bool>::finished, this, [this, observador, id = id, numero = numero] {
            const QFuture<bool> futuro = observador->future();
            // result() is read only once a result is known to exist, so a future without one
            // counts as not done.
            concluir(id, numero, !futuro.isCanceled() && futuro.resultCount() > 0 && futuro.result());
            observador->deleteLater();
        });
        observador->setFuture(executor([acao = m_acao, id = id] { return acao(id); }));
    }
    rearmar();
}

void AgendaTimeouts::concluir(qint64 RegistroId, quint64 numero, bool feito)
{
    {
        QMutexLocker lock(&m_mutex);
        auto it = m_entradas.find(RegistroId);
        // Cancelled or replaced while it ran: nothing more to do for it.
        if (it == m_entradas.end() || it->second.numero != numero)
            return;
        if (feito) {
            m_entradas.erase(it);
            contarEmVoo();
        } else {
            // The retry uses the general period even if Armar was given another ms: a failure at
            // 95000 with a period of 90000 sets 185000.
            definirPrazo(RegistroId, it->second, m_relogio.msMonotonico() + m_duracao);
        }
    }
    rearmar();
}

void AgendaTimeouts::rearmarNaThreadDona()
{
    // The timer belongs to the owner's thread.
    if (QThread::currentThread() == thread())
        rearmar();
    else
        QMetaObject::invokeMethod(this, &AgendaTimeouts::rearmar, Qt::QueuedConnection);
}

void AgendaTimeouts::rearmar()
{
    qint64 espera = -1;
    {
        QMutexLocker lock(&m_mutex);
        // An overdue deadline gives 0 and fires as soon as the event loop gets to it; -1 remains
        // only when nothing is armed.
        if (!m_prazos.empty())
            espera = std::max<qint64>(0, m_prazos.begin()->first - m_relogio.msMonotonico());
    }
    if (espera < 0) {
        m_timer.stop();
        return;
    }
    // QTimer takes an int; a far deadline is simply re-checked when this shorter wait ends.
    m_timer.start(int(std::min<qint64>(espera, 24 * 3600 * 1000)));
}
