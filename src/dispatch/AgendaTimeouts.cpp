#include "AgendaTimeouts.h"

#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>
#include <vector>

namespace {

qint64 relogioMonotonico()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

AgendaTimeouts::AgendaTimeouts(Acao acao, QObject *parent)
    : QObject(parent)
    , m_acao(std::move(acao))
    , m_relogio(relogioMonotonico)
    , m_pool(QThreadPool::globalInstance())
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::CoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &AgendaTimeouts::DispararVencidos);
}

AgendaTimeouts::~AgendaTimeouts() = default;

void AgendaTimeouts::setDuracao(int ms)
{
    QMutexLocker lock(&m_mutex);
    m_duracao = ms;
}

int AgendaTimeouts::duracao() const
{
    QMutexLocker lock(&m_mutex);
    return m_duracao;
}

void AgendaTimeouts::setRelogio(Relogio relogio)
{
    QMutexLocker lock(&m_mutex);
    m_relogio = relogio ? std::move(relogio) : Relogio(relogioMonotonico);
}

void AgendaTimeouts::setPool(QThreadPool *pool)
{
    QMutexLocker lock(&m_mutex);
    m_pool = pool ? pool : QThreadPool::globalInstance();
}

void AgendaTimeouts::Agendar(int RegistroId)
{
    bool primeiro;
    {
        QMutexLocker lock(&m_mutex);
        const qint64 prazo = m_relogio() + m_duracao;
        const auto it = m_prazos.emplace(prazo, RegistroId);
        primeiro = it == m_prazos.begin();
    }
    // Only a new earliest deadline moves the timer; the timer belongs to the owner's thread.
    if (!primeiro)
        return;
    if (QThread::currentThread() == thread())
        rearmar();
    else
        QMetaObject::invokeMethod(this, &AgendaTimeouts::rearmar, Qt::QueuedConnection);
}

int AgendaTimeouts::pendentes() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_prazos.size());
}

void AgendaTimeouts::Cancelar()
{
    {
        QMutexLocker lock(&m_mutex);
        m_prazos.clear();
    }
    if (QThread::currentThread() == thread())
        m_timer.stop();
    else
        QMetaObject::invokeMethod(this, &AgendaTimeouts::rearmar, Qt::QueuedConnection);
}

void AgendaTimeouts::DispararVencidos()
{
    std::vector<int> vencidos;
    QThreadPool *pool;
    {
        QMutexLocker lock(&m_mutex);
        const qint64 agora = m_relogio();
        auto fim = m_prazos.upper_bound(agora);
        for (auto it = m_prazos.begin(); it != fim; ++it)
            vencidos.push_back(it->second);
        m_prazos.erase(m_prazos.begin(), fim);
        pool = m_pool;
    }
    for (int id : vencidos) {
        Q_EMIT Vencido(id);
        (void)QtConcurrent::run(pool, [acao = m_acao, id] { acao(id); });
    }
    rearmar();
}

void AgendaTimeouts::rearmar()
{
    qint64 espera = -1;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_prazos.empty())
            espera = std::max<qint64>(0, m_prazos.begin()->first - m_relogio());
    }
    if (espera < 0) {
        m_timer.stop();
        return;
    }
    // QTimer takes an int; a far deadline is simply re-checked when this shorter wait ends.
    m_timer.start(int(std::min<qint64>(espera, 24 * 3600 * 1000)));
}
