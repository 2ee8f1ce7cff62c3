#include "app/ConsoleEventos.h"

#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QTime>

#include <algorithm>

// Shared with every LogConsoleFn handed out, so that a caller on another thread never reaches a
// console being destroyed: the destructor clears `console` under the lock, and a queued line still
// pending for it is discarded together with the object.
struct ConsoleEventos::Porta
{
    QMutex mutex;
    ConsoleEventos *console = nullptr;
};

ConsoleEventos::ConsoleEventos(const QString &primeiraLinha, QObject *parent)
    : QObject(parent)
    , m_porta(std::make_shared<Porta>())
    , m_primeira(primeiraLinha)
{
    m_porta->console = this;
}

ConsoleEventos::~ConsoleEventos()
{
    QMutexLocker lock(&m_porta->mutex);
    m_porta->console = nullptr;
}

void ConsoleEventos::LogConsole(const QString &Msg, bool IsError)
{
    Encaminhar(m_porta, Msg, IsError);
}

LogConsoleFn ConsoleEventos::funcao() const
{
    return [porta = m_porta](const QString &Msg, bool IsError) { Encaminhar(porta, Msg, IsError); };
}

void ConsoleEventos::Encaminhar(const std::shared_ptr<Porta> &porta, const QString &Msg, bool IsError)
{
    QMutexLocker lock(&porta->mutex);
    ConsoleEventos *console = porta->console;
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

namespace {

bool controle(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

} // namespace

QString ConsoleEventos::EscaparControles(const QString &texto)
{
    if (std::none_of(texto.cbegin(), texto.cend(), [](QChar c) { return controle(c.unicode()); }))
        return texto;
    QString escapado;
    escapado.reserve(texto.size() + 8);
    for (const QChar c : texto) {
        const char16_t u = c.unicode();
        if (!controle(u))
            escapado += c;
        else if (u == u'\n')
            escapado += QLatin1String("\\n");
        else if (u == u'\r')
            escapado += QLatin1String("\\r");
        else if (u == u'\t')
            escapado += QLatin1String("\\t");
        else if (const QString hex = QString::number(int(u), 16).toUpper(); u < 0x80)
            escapado += QLatin1String("\\x") + hex.rightJustified(2, u'0');
        else
            escapado += QLatin1String("\\u{") + hex + u'}';
    }
    return escapado;
}

QString ConsoleEventos::MontarLinha(const QString &hora, const QString &Msg, bool IsError)
{
    return u'[' + hora + (IsError ? QStringLiteral("] [ERRO] ") : QStringLiteral("] [INFO] ")) + EscaparControles(Msg);
}

QString ConsoleEventos::LinhaAgora(const QString &Msg, bool IsError)
{
    return MontarLinha(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")), Msg, IsError);
}

void ConsoleEventos::Ecoar(FILE *eco, const QString &linha)
{
    const QByteArray bytes = linha.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), eco);
    std::fflush(eco);
}

void ConsoleEventos::EscreverSemConsole(const QString &Msg, bool IsError)
{
    Ecoar(stderr, LinhaAgora(Msg, IsError));
}

void ConsoleEventos::Adicionar(const QString &Msg, bool IsError)
{
    const QString linha = LinhaAgora(Msg, IsError);

    if (m_eco)
        Ecoar(m_eco, linha);

    int removidas = 0;
    m_recentes.push_back(linha);
    while (m_recentes.size() > size_t(m_limite - 1)) {
        m_recentes.pop_front();
        ++removidas;
    }
    Q_EMIT linhasAdicionadas({ linha }, removidas);
}

QStringList ConsoleEventos::linhas() const
{
    QStringList todas;
    todas.reserve(qsizetype(m_recentes.size()) + 1);
    todas.append(m_primeira);
    for (const QString &linha : m_recentes)
        todas.append(linha);
    return todas;
}

void ConsoleEventos::setLimite(int limite)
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

void ConsoleEventos::setEco(FILE *eco)
{
    m_eco = eco;
}
