#include "app/EventConsole.h"

#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QThread>
#include <QTime>

// Shared with every LogConsoleFn handed out, so that a caller on another thread never reaches a
// console being destroyed: the destructor clears `console` under the lock, and a queued line still
// pending for it is discarded together with the object.
struct EventConsole::Porta
{
    QMutex mutex;
    EventConsole *console = nullptr;
};

EventConsole::EventConsole(const QString &primeiraLinha, QObject *parent)
    : QObject(parent)
    , m_porta(std::make_shared<Porta>())
    , m_primeira(primeiraLinha)
{
    m_porta->console = this;
}

EventConsole::~EventConsole()
{
    QMutexLocker lock(&m_porta->mutex);
    m_porta->console = nullptr;
}

void EventConsole::LogConsole(const QString &Msg, bool IsError)
{
    Encaminhar(m_porta, Msg, IsError);
}

LogConsoleFn EventConsole::funcao() const
{
    return [porta = m_porta](const QString &Msg, bool IsError) { Encaminhar(porta, Msg, IsError); };
}

void EventConsole::Encaminhar(const std::shared_ptr<Porta> &porta, const QString &Msg, bool IsError)
{
    QMutexLocker lock(&porta->mutex);
    EventConsole *console = porta->console;
    if (!console)
        return;
    if (QThread::currentThread() == console->thread()) {
        // Only the owning thread destroys the console, so it outlives this call.
        lock.unlock();
        console->Adicionar(Msg, IsError);
        return;
    }
    // Posted events to one receiver keep their order, which keeps each thread's lines in call order.
    QMetaObject::invokeMethod(
        console, [console, Msg, IsError] { console->Adicionar(Msg, IsError); }, Qt::QueuedConnection);
}

QString EventConsole::MontarLinha(const QString &hora, const QString &Msg, bool IsError)
{
    return u'[' + hora + (IsError ? QStringLiteral("] [ERRO] ") : QStringLiteral("] [INFO] ")) + Msg;
}

QString EventConsole::LinhaAgora(const QString &Msg, bool IsError)
{
    return MontarLinha(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")), Msg, IsError);
}

void EventConsole::Ecoar(FILE *eco, const QString &linha)
{
    const QByteArray bytes = linha.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), eco);
    std::fflush(eco);
}

void EventConsole::EscreverSemConsole(const QString &Msg, bool IsError)
{
    Ecoar(stderr, LinhaAgora(Msg, IsError));
}

void EventConsole::Adicionar(const QString &Msg, bool IsError)
{
    const QString linha = LinhaAgora(Msg, IsError);

    if (m_eco)
        Ecoar(m_eco, linha);

    // A text with line breaks shows as several console lines; only the first carries time and kind.
    static const QRegularExpression quebra(QStringLiteral("\r\n|\r|\n"));
    QStringList novas = linha.split(quebra);

    int removidas = 0;
    for (const QString &nova : std::as_const(novas))
        m_recentes.push_back(nova);
    const size_t maximo = size_t(m_limite - 1);
    const size_t antigas = m_recentes.size() - size_t(novas.size());
    while (m_recentes.size() > maximo) {
        m_recentes.pop_front();
        ++removidas;
    }
    // A single text longer than the whole store also loses its own first lines.
    if (size_t(removidas) > antigas) {
        novas = novas.mid(qsizetype(size_t(removidas) - antigas));
        removidas = int(antigas);
    }
    Q_EMIT linhasAdicionadas(novas, removidas);
}

QStringList EventConsole::linhas() const
{
    QStringList todas;
    todas.reserve(qsizetype(m_recentes.size()) + 1);
    todas.append(m_primeira);
    for (const QString &linha : m_recentes)
        todas.append(linha);
    return todas;
}

void EventConsole::setLimite(int limite)
{
    m_limite = qMax(2, limite);
    int removidas = 0;
    while (m_recentes.size() > size_t(m_limite - 1)) {
        m_recentes.pop_front();
        ++removidas;
    }
    if (removidas > 0)
        Q_EMIT linhasAdicionadas({}, removidas);
}

void EventConsole::setEco(FILE *eco)
{
    m_eco = eco;
}
