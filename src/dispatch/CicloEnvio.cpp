#include "dispatch/CicloEnvio.h"

#include "dispatch/EstadoDespacho.h"

#include "config/DataFolder.h"
#include "dispatch/ConexaoCacheIDs.h"
#include "dispatch/ConfiguracaoCiclo.h"
#include "dispatch/ConfirmacaoEnvio.h"
#include "dispatch/ExclusaoAnexos.h"
#include "dispatch/PassoEnvio.h"
#include "whatsapp/TWPPConnect.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QThread>

#include <exception>
#include <optional>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcCiclo, "dravolen.dispatch.ciclo", QtWarningMsg)

CicloEnvio::CicloEnvio(Dependencias dependencias, QObject *parent)
    : QObject(parent)
    , m_dep(std::move(dependencias))
    , m_dormir([](int ms) { QThread::msleep(ulong(ms)); })
    , m_sortear(&CicloEnvio::SortearAtrasoPadrao)
    , m_linhaEstado(m_dep.LogConsole, m_dep.versao)
{
    if (!m_dep.confirmacao)
        throw std::invalid_argument("CicloEnvio: no ConfirmacaoEnvio");
    // Files kept for their records (named by the row, no BLOB) go once the record is concluded.
    if (m_dep.exclusaoAnexos)
        connect(m_dep.confirmacao, &ConfirmacaoEnvio::RegistroConcluido, m_dep.exclusaoAnexos,
            &ExclusaoAnexos::RegistroConcluido);
}

CicloEnvio::~CicloEnvio()
{
    Encerrar();
    // The pass ends at its next anti-ban step; its database operations are bounded by their limit.
    m_thread.Encerrar(PrazoEncerramentoMs);
}

void CicloEnvio::setRelogio(const Relogio &relogio)
{
    m_relogio = relogio;
}

void CicloEnvio::setDormir(Dormir dormir)
{
    m_dormir = std::move(dormir);
}

void CicloEnvio::setSortearAtraso(SortearAtraso sortear)
{
    m_sortear = std::move(sortear);
}

qint64 CicloEnvio::SortearAtrasoPadrao(int MinDelaySec, int MaxDelaySec)
{
    const qint64 menor = qMin(MinDelaySec, MaxDelaySec);
    const qint64 maior = qMax(MinDelaySec, MaxDelaySec);
    const qint64 faixa = (maior - menor + 1) * 1000;
    return QRandomGenerator::global()->bounded(faixa) + menor * 1000;
}

void CicloEnvio::Encerrar()
{
    m_encerrando = true;
}

bool CicloEnvio::encerrando() const
{
    return m_encerrando.load() || QCoreApplication::closingDown();
}

bool CicloEnvio::AguardarFim(int ms)
{
    return m_thread.AguardarOcioso(ms) && !m_emExecucao;
}

void CicloEnvio::tmr_enviarMensagensTimer()
{
    EnviarMensagensBanco();
}

bool CicloEnvio::EnviarMensagensBanco()
{
    if (encerrando())
        return false;
    bool livre = false;
    if (!m_emExecucao.compare_exchange_strong(livre, true)) {
        qCDebug(lcCiclo) << "tick while a pass runs: ignored";
        return false;
    }
    // Off before the task exists, so no further tick can come while it starts.
    if (m_dep.DefinirTimer)
        m_dep.DefinirTimer(false);
    m_thread.Executar([this] { executarPasso(); });
    return true;
}

void CicloEnvio::executarPasso()
{
    if (m_dep.estado)
        m_dep.estado->InicioPasso(m_relogio.msDesdeEpoca());
    try {
        const ConfiguracaoCiclo config = ConfiguracaoCiclo::Ler(ObterCaminhoConfig());
        if (config.atrasoInvalido != m_atrasoInvalidoRelatado) {
            m_atrasoInvalidoRelatado = config.atrasoInvalido;
            if (!config.atrasoInvalido.isEmpty() && m_dep.LogConsole)
                m_dep.LogConsole(config.LinhaAtrasoInvalido(), true);
        }
        if (m_dep.WPPConnect1 && m_dep.WPPConnect1->Auth(false)) {
            std::optional<ConexaoCacheIDs> cache;
            try {
                cache.emplace(ObterCaminhoCache(), ConexaoCacheIDs::Modo::Criar);
                cache->CriarTabelaPasso();
            } catch (const std::exception &e) {
                qCDebug(lcCiclo) << "ID cache not available:" << e.what();
            }
            m_limites.IniciarPasso(config, cache ? &*cache : nullptr, m_relogio.msDesdeEpoca(), m_dep.LogConsole);
            const PassoEnvio::Contexto contexto { m_dep, *m_dep.confirmacao,
                m_dep.FHoraUltimoEnvio ? *m_dep.FHoraUltimoEnvio : m_horaPropria, m_relogio, m_dormir, m_sortear,
                [this] { return encerrando(); }, m_arquivosEstaveis, m_limites, m_esperasArquivos,
                m_reivindicacoesIncertas, m_recusasRelatadas };
            PassoEnvio passo(contexto, config, cache ? &*cache : nullptr);
            if (config.modoPastaINI())
                passo.ModoPastaINI();
            else
                passo.ModoBanco();
        }
    } catch (const std::exception &e) {
        // An error outside the per-row guard ends the pass; the rows keep their statuses.
        qCWarning(lcCiclo) << "pass ended by an error:" << e.what();
    }
    if (m_dep.estado)
        m_dep.estado->FimPasso(m_relogio.msDesdeEpoca());
    if (m_dep.estado)
        m_linhaEstado.Atualizar(m_dep.estado->retrato(), m_relogio.msDesdeEpoca());
    if (m_dep.DefinirTimer)
        m_dep.DefinirTimer(true);
    m_emExecucao = false;
    Q_EMIT PassoConcluido();
}
