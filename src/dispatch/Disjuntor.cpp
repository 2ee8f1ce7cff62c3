#include "dispatch/Disjuntor.h"

#include "database/FonteConfigurada.h"
#include "dispatch/LimitesEnvio.h"

#include <QLoggingCategory>
#include <QThread>

#include <exception>
#include <limits>

Q_LOGGING_CATEGORY(lcDisjuntor, "dravolen.dispatch.disjuntor", QtWarningMsg)

namespace {

Disjuntor::Regras regrasDoConfig()
{
    try {
        const ConfigGeral &geral = FonteConfigurada::Atual()->geral;
        return { geral.PausaAposFalhas, geral.PausaMinutos };
    } catch (const std::exception &e) {
        qCDebug(lcDisjuntor) << "settings not read, defaults apply:" << e.what();
    }
    return {};
}

QString minutos(int n)
{
    return QString::number(n) + QStringLiteral(" min");
}

} // namespace

Disjuntor::Disjuntor(LogConsoleFn log, QObject *parent)
    : QObject(parent)
    , m_log(std::move(log))
    , m_lerRegras(&regrasDoConfig)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &Disjuntor::encerrarSeVencida);
}

void Disjuntor::setRelogio(const Relogio &relogio)
{
    QMutexLocker lock(&m_mutex);
    m_relogio = relogio;
}

void Disjuntor::setLerRegras(std::function<Regras()> ler)
{
    QMutexLocker lock(&m_mutex);
    m_lerRegras = ler ? std::move(ler) : std::function<Regras()>(&regrasDoConfig);
}

void Disjuntor::log(const QString &linha, bool erro) const
{
    if (m_log)
        m_log(linha, erro);
}

QString Disjuntor::LinhaPausaFalhas(
    int falhas, const QString &motivo, int minutosPausa, const QDateTime &retomada, const QDateTime &agora)
{
    return QStringLiteral("⏸ ") + QString::number(falhas)
        + QStringLiteral(" falhas seguidas da conta do WhatsApp (a última: ") + motivo
        + QStringLiteral("). Envios pausados por ") + minutos(minutosPausa) + QStringLiteral(": serão retomados ")
        + LimitesEnvio::QuandoRetoma(retomada, agora) + u'.';
}

QString Disjuntor::LinhaPausaRestricao(
    const QString &motivo, int minutosPausa, const QDateTime &retomada, const QDateTime &agora)
{
    return QStringLiteral("⏸ O WhatsApp está restringindo a conta (") + motivo
        + QStringLiteral("). Envios pausados por ") + minutos(minutosPausa) + QStringLiteral(": serão retomados ")
        + LimitesEnvio::QuandoRetoma(retomada, agora) + u'.';
}

QString Disjuntor::LinhaRetomada()
{
    return QStringLiteral("▶ Fim da pausa por falhas da conta. Envios retomados.");
}

void Disjuntor::RegistrarFalha(AlcanceErro alcance, const QString &motivo)
{
    if (alcance == AlcanceErro::Destino)
        return;
    std::function<Regras()> ler;
    {
        QMutexLocker lock(&m_mutex);
        ler = m_lerRegras;
    }
    const Regras regras = ler();
    QString linha;
    QDateTime retomada;
    qint64 duracao = 0;
    {
        QMutexLocker lock(&m_mutex);
        // Sends handed over before the pause still fail while it lasts: they neither extend it nor
        // count toward the next one.
        if (m_pausa || !regras.ligado())
            return;
        ++m_falhas;
        if (alcance != AlcanceErro::Restricao && m_falhas < regras.PausaAposFalhas)
            return;
        duracao = qint64(regras.PausaMinutos) * 60 * 1000;
        const QDateTime agora = m_relogio.agora();
        retomada = agora.addMSecs(duracao);
        m_pausa = Pausa { m_relogio.msMonotonico() + duracao, retomada };
        linha = alcance == AlcanceErro::Restricao
            ? LinhaPausaRestricao(motivo, regras.PausaMinutos, retomada, agora)
            : LinhaPausaFalhas(m_falhas, motivo, regras.PausaMinutos, retomada, agora);
        m_falhas = 0;
    }
    log(linha, true);
    armarTimer(duracao);
    Q_EMIT PausaAlterada(true, retomada);
}

void Disjuntor::RegistrarSucesso()
{
    QMutexLocker lock(&m_mutex);
    m_falhas = 0;
}

bool Disjuntor::EnvioPermitido()
{
    encerrarSeVencida();
    QMutexLocker lock(&m_mutex);
    return !m_pausa;
}

std::optional<QDateTime> Disjuntor::pausadoAte() const
{
    QMutexLocker lock(&m_mutex);
    return m_pausa ? std::optional<QDateTime>(m_pausa->retomada) : std::nullopt;
}

void Disjuntor::encerrarSeVencida()
{
    qint64 restante = 0;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_pausa)
            return;
        restante = m_pausa->fimMonotonico - m_relogio.msMonotonico();
        if (restante <= 0) {
            m_pausa.reset();
            m_falhas = 0;
        }
    }
    if (restante > 0) {
        // Woken early (a clock of its own in tests, a coarse timer): wait for the rest.
        if (QThread::currentThread() == thread())
            armarTimer(restante);
        return;
    }
    log(LinhaRetomada(), false);
    Q_EMIT PausaAlterada(false, QDateTime());
}

void Disjuntor::armarTimer(qint64 ms)
{
    const int intervalo = int(qBound(qint64(0), ms, qint64(std::numeric_limits<int>::max())));
    QMetaObject::invokeMethod(
        this, [this, intervalo] { m_timer.start(intervalo); }, Qt::QueuedConnection);
}
