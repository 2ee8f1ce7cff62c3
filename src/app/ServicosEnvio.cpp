#include "app/ServicosEnvio.h"

#include "app/TFrmMain.h"
#include "config/DataFolder.h"
#include "database/FonteConfigurada.h"
#include "database/ThreadBanco.h"
#include "dispatch/AgendaTimeouts.h"
#include "dispatch/AprendizadoIDs.h"
#include "dispatch/CicloEnvio.h"
#include "dispatch/ConexaoCacheIDs.h"
#include "dispatch/ConfirmacaoEnvio.h"
#include "dispatch/Disjuntor.h"
#include "dispatch/EstadoDespacho.h"
#include "dispatch/ExclusaoAnexos.h"
#include "dispatch/StatusRegistro.h"
#include "platform/DravolenError.h"
#include "whatsapp/TWPPConnect.h"

ServicosEnvio::ServicosEnvio(TWPPConnect &WPPConnect1)
    : m_wpp(WPPConnect1)
    , m_estado(std::make_unique<EstadoDespacho>(QDateTime::currentMSecsSinceEpoch()))
{ }

ServicosEnvio::~ServicosEnvio()
{
    Encerrar();
    m_exclusaoAnexos.reset();
    m_aprendizado.reset();
    m_confirmacao.reset();
    m_trabalhador.reset();
}

void ServicosEnvio::Montar(TFrmMain &frm)
{
    m_trabalhador = std::make_unique<ThreadBanco>(QStringLiteral("TrabalhadorBanco"));
    m_confirmacao = std::make_unique<ConfirmacaoEnvio>(frm.funcaoLog(), *m_trabalhador, m_estado.get());
    m_confirmacao->Conectar(&m_wpp);
    // Tests of the whole program shorten the confirmation time-out to see a backlog outlast it.
    bool ok = false;
    const int duracaoTimeout = qEnvironmentVariableIntValue("DRAVOLEN_TIMEOUT_CONFIRMACAO_MS", &ok);
    if (ok && duracaoTimeout > 0)
        m_confirmacao->agenda().setDuracao(duracaoTimeout);
    QObject::connect(
        &m_confirmacao->disjuntor(), &Disjuntor::PausaAlterada, &frm, [&frm](bool pausado, const QDateTime &retomada) {
            frm.MostrarPausaEnvios(pausado ? std::optional<QDateTime>(retomada) : std::nullopt);
        });
    // The link as the component knows it, at each of its changes, on whatever thread it reports them;
    // the component outlives this object, these connections do not.
    m_contextoEstado = std::make_unique<QObject>();
    const auto seguirVinculo = [this] { m_estado->DefinirWhatsApp(m_wpp.Authenticated(), m_wpp.MyNumber()); };
    for (const auto evento : { &TWPPConnect::OnConnected, &TWPPConnect::OnDisconnected, &TWPPConnect::OnGetStatus,
             &TWPPConnect::OnGetMyNumber })
        QObject::connect(&m_wpp, evento, m_contextoEstado.get(), seguirVinculo, Qt::DirectConnection);
    QObject::connect(
        &m_wpp, &TWPPConnect::OnMemoriaNavegador, m_contextoEstado.get(),
        [this](qint64 bytes) { m_estado->DefinirMemoriaNavegador(bytes); }, Qt::DirectConnection);
    m_aprendizado = std::make_unique<AprendizadoIDs>(frm.funcaoLog(), *m_trabalhador);
    m_aprendizado->Conectar(&m_wpp);
    m_exclusaoAnexos = std::make_unique<ExclusaoAnexos>(frm.funcaoLog());

    CicloEnvio::Dependencias dependencias;
    dependencias.WPPConnect1 = &m_wpp;
    dependencias.LogConsole = frm.funcaoLog();
    dependencias.confirmacao = m_confirmacao.get();
    dependencias.FHoraUltimoEnvio = &frm.FHoraUltimoEnvio;
    dependencias.DefinirTimer = [&frm](bool ligado) { frm.DefinirTimerEnvio(ligado); };
    dependencias.exclusaoAnexos = m_exclusaoAnexos.get();
    dependencias.estado = m_estado.get();
    m_ciclo = std::make_unique<CicloEnvio>(dependencias);
}

void ServicosEnvio::tmr_enviarMensagensTimer()
{
    if (m_ciclo)
        m_ciclo->tmr_enviarMensagensTimer();
}

void ServicosEnvio::RecuperarEnviosSemConfirmacao(TFrmMain &frm)
{
    // Before anything reads it (the attachments left behind, the journal); nothing else has it open yet.
    try {
        ConexaoCacheIDs::SubstituirSeInvalido(ObterCaminhoCache(), frm.funcaoLog());
    } catch (const DravolenError &) {
        // No data folder: every user of the cache reports it.
    }
    if (m_exclusaoAnexos)
        m_exclusaoAnexos->ExcluirSobras();
    if (m_confirmacao)
        m_confirmacao->RecuperarNaPartida();
    else
        StatusRegistro(frm.funcaoLog()).RecuperarEnviosSemConfirmacao();
}

void ServicosEnvio::Reenviados(const FonteConfigurada &fonte, const QVariantList &ids)
{
    if (m_confirmacao)
        m_confirmacao->Reenviados(fonte.banco, fonte.mapeamento.Tabela, ids);
}

void ServicosEnvio::Encerrar()
{
    m_wpp.EncerrarConsultas();
    m_ciclo.reset();
    // No pass writes any more; the component already has the bytes of every file handed over.
    if (m_exclusaoAnexos)
        m_exclusaoAnexos->ExcluirProprios();
    // Once no pass queues any more: what the engine has not taken would be lost with the component.
    if (m_confirmacao)
        m_confirmacao->Encerrar();
    // Results already received are still written, so their rows do not go out again at the next start.
    if (m_trabalhador)
        m_trabalhador->Encerrar(PrazoGravacoesMs);
}
