/*
 * Takes WhatsApp's results and errors as the component raises them, turns each into a decision on
 * the event's thread and passes it to a batch that the database worker settles. Success is
 * reported to the pause and failures to the watcher on the way. The parts are shared pointers
 * because worker tasks copy them and may run after this object is gone. When a pause begins,
 * messages still queued in the component are withdrawn and their records returned. Shutdown does
 * the same on the caller's thread before closing the batch and the time-outs.
 */
#include "dispatch/ConfirmacaoEnvio.h"

#include "config/ConfiguracaoIni.h"
#include "database/ThreadBanco.h"
#include "dispatch/AvisosLiquidacao.h"
#include "dispatch/Disjuntor.h"
#include "dispatch/EntregasAbertas.h"
#include "dispatch/EstadoDespacho.h"
#include "dispatch/LiquidacaoRetorno.h"
#include "whatsapp/TWPPConnect.h"
#include "whatsapp/WPPTypes.h"

#include <QLoggingCategory>

#include <exception>

Q_LOGGING_CATEGORY(lcConfirmacao, "dravolen.dispatch.confirmacao", QtWarningMsg)

ConfirmacaoEnvio::ConfirmacaoEnvio(LogConsoleFn log, ThreadBanco &trabalhador, EstadoDespacho *estado, QObject *parent)
    : QObject(parent)
    , m_trabalhador(trabalhador)
    , m_estado(estado)
    , m_log(log)
    , m_entregas(std::make_shared<EntregasAbertas>(log))
    , m_avisos(std::make_shared<AvisosLiquidacao>())
    , m_liquidacao(std::make_shared<LiquidacaoRetorno>(log, m_entregas, m_avisos, estado))
    , m_lote(std::make_shared<LoteConfirmacoes>(trabalhador, m_liquidacao))
    , m_timeouts(std::make_unique<TimeoutsConfirmacao>(
          log, trabalhador, m_entregas, m_liquidacao, m_avisos, DuracaoTimeoutPadrao, estado, this))
{
    // Owned through the QObject parent, so it needs no delete. It must exist before Ligar, which
    // is given the pointer.
    m_disjuntor = new Disjuntor(log, this);
    m_avisos->Ligar(
        &m_timeouts->agenda(), m_disjuntor, [this](qint64 RegistroId) { Q_EMIT RegistroConcluido(RegistroId); });
    // Queued: the pause begins inside a settling on the worker, under AvisosLiquidacao's lock.
    connect(
        m_disjuntor, &Disjuntor::PausaAlterada, this,
        [this](bool pausado) {
            // Only the start of a pause acts here. The slot runs later, from this object's event
            // loop, so a message may still leave the queue in between.
            if (pausado)
                RetirarDaFila(QStringLiteral("Envios pausados"));
        },
        Qt::QueuedConnection);
    // Also between passes, so that a watcher sees the pause as it begins and ends.
    if (m_estado)
        connect(
            m_disjuntor, &Disjuntor::PausaAlterada, this,
            [estado = m_estado](bool pausado, const QDateTime &retomada) {
                // The watcher gets the resume time in milliseconds since the epoch, with 0 meaning
                // no pause. It runs inside the emit, on the emitter's thread, and captures the
                // watcher rather than this object.
                estado->DefinirPausa(pausado ? retomada.toMSecsSinceEpoch() : 0);
            },
            Qt::DirectConnection);
}

ConfirmacaoEnvio::~ConfirmacaoEnvio()
{
    // All three calls come before any member is destroyed. Worker tasks may keep m_avisos alive
    // longer than this object, yet it was given the agenda, the pause and a lambda that captures
    // this, so it has to be cut off here.
    m_timeouts->Desligar();
    m_lote->Encerrar();
    m_avisos->Desligar();
}

// This and the four accessors below return references into parts this object holds, so a caller
// should not keep them beyond its lifetime.
AgendaTimeouts &ConfirmacaoEnvio::agenda()
{
    return m_timeouts->agenda();
}

Disjuntor &ConfirmacaoEnvio::disjuntor()
{
    return *m_disjuntor;
}

FalhasEnvio &ConfirmacaoEnvio::falhas()
{
    return m_liquidacao->falhas();
}

TentativasEnvio &ConfirmacaoEnvio::tentativas()
{
    return m_liquidacao->tentativas();
}

DiarioEnvios &ConfirmacaoEnvio::diario()
{
    return m_entregas->diario();
}

// The leading :: names the global base class, which the nested class would otherwise hide by
// having the same name.
ConfirmacaoEnvio::EntregaEmCurso::EntregaEmCurso(ConfirmacaoEnvio &confirmacao,
    std::shared_ptr<const FonteConfigurada> fonte, qint64 RegistroId, const QString &endereco)
    : ::EntregaEmCurso(confirmacao.m_entregas, std::move(fonte), RegistroId, endereco)
{ }

QString ConfirmacaoEnvio::RegistrarEntrega(const AgendaTimeouts::Reserva &reserva, EntregaEmCurso &entrega)
{
    return entrega.Registrar(reserva);
}

std::unique_ptr<ConfirmacaoEnvio::EntregaEmCurso> ConfirmacaoEnvio::AnteciparEntrega(
    const std::shared_ptr<const FonteConfigurada> &fonte, qint64 RegistroId, const QString &endereco)
{
    if (EntregaEmAndamento(RegistroId))
        return nullptr;
    return std::make_unique<EntregaEmCurso>(*this, fonte, RegistroId, endereco);
}

bool ConfirmacaoEnvio::EntregaEmAndamento(qint64 RegistroId) const
{
    return m_entregas->EmAndamento(RegistroId);
}

void ConfirmacaoEnvio::RecuperarNaPartida()
{
    // The recovery object lives only for this call, and nothing is caught here, so a DravolenError
    // reaches the caller.
    RecuperacaoPartida(m_log, *m_entregas, *m_timeouts).Recuperar();
}

void ConfirmacaoEnvio::Reenviados(const ConfigBanco &banco, const QString &tabela, const QVariantList &ids)
{
    // Captures copies and shared pointers, never this, so the task can still run after the object
    // is destroyed.
    m_trabalhador.Executar([entregas = m_entregas, liquidacao = m_liquidacao, banco, tabela, ids] {
        try {
            // Sent again on purpose: what WhatsApp has of the earlier send must not stand in for it.
            QStringList registros;
            // The journal keys records by text, while the failure counts below take the original
            // variants.
            for (const QVariant &id : ids)
                registros.append(id.toString());
            // A delete that fails in the journal is reported through its log and not returned, so
            // the counts are still handled afterwards. With no ids the journal is left untouched.
            entregas->diario().ApagarRegistros(TentativasEnvio::ChaveFonte(banco), tabela, registros, entregas->log());
            liquidacao->falhas().Reenviados(banco, tabela, ids);
        } catch (const std::exception &e) {
            // Keeps the exception inside the task. The category starts at warning level, so this
            // line shows only when debug output is enabled.
            qCDebug(lcConfirmacao) << "counts of resent records kept:" << e.what();
        }
    });
}

void ConfirmacaoEnvio::Conectar(TWPPConnect *wpp)
{
    m_timeouts->Conectar(wpp, this);
    // Call Conectar once per component: these connections are not unique, and a second call would
    // run each handler twice per result.
    connect(wpp, &TWPPConnect::OnGet_sendTextMessageEx, this, &ConfirmacaoEnvio::WPPConnect1Get_sendTextMessageEx,
        Qt::DirectConnection);
    connect(wpp, &TWPPConnect::OnGet_sendFileMessageEx, this, &ConfirmacaoEnvio::WPPConnect1Get_sendFileMessageEx,
        Qt::DirectConnection);
    connect(wpp, &TWPPConnect::OnGet_ErrorResponse, this, &ConfirmacaoEnvio::WPPConnect1Get_ErrorResponse,
        Qt::DirectConnection);
}

AgendaTimeouts::Reserva ConfirmacaoEnvio::ReservarTimeoutConfirmacao(qint64 RegistroId)
{
    return m_timeouts->Reservar(RegistroId);
}

void ConfirmacaoEnvio::AgendarTimeoutAoTomar(const AgendaTimeouts::Reserva &reserva, const QString &mensagemId)
{
    m_timeouts->ArmarAoTomar(reserva, mensagemId);
}

void ConfirmacaoEnvio::AgendarTimeoutConfirmacao(const AgendaTimeouts::Reserva &reserva)
{
    m_timeouts->Armar(reserva);
}

void ConfirmacaoEnvio::CancelarTimeoutConfirmacao(const AgendaTimeouts::Reserva &reserva)
{
    m_timeouts->Cancelar(reserva);
}

void ConfirmacaoEnvio::RetirarDaFila(const QString &motivo)
{
    // The messages are withdrawn at once on the calling thread, so a busy worker cannot delay
    // that. Only the return of their records waits for the worker.
    const QList<EntregasAbertas::Retirada> retiradas = m_timeouts->RetirarDaFila();
    if (!retiradas.isEmpty())
        m_trabalhador.Executar(
            [liquidacao = m_liquidacao, retiradas, motivo] { liquidacao->DevolverRetiradas(retiradas, motivo); });
}

void ConfirmacaoEnvio::Encerrar()
{
    // Here rather than on the worker: its lines would come after the console stopped showing any.
    const QList<EntregasAbertas::Retirada> retiradas = m_timeouts->RetirarDaFila();
    if (!retiradas.isEmpty())
        m_liquidacao->DevolverRetiradas(retiradas, QStringLiteral("Encerramento do programa"));
    // The destructor calls this again, so it has to accept being called twice.
    m_lote->Encerrar();
    m_timeouts->Encerrar();
}

void ConfirmacaoEnvio::WPPConnect1Get_sendTextMessageEx(const TResponsesendTextMessage *RespMensagem)
{
    ProcessarRetornoEnvio(RespMensagem, QStringLiteral("texto"));
}

void ConfirmacaoEnvio::WPPConnect1Get_sendFileMessageEx(const TResponsesendTextMessage *RespMensagem)
{
    ProcessarRetornoEnvio(RespMensagem, QStringLiteral("arquivo"));
}

void ConfirmacaoEnvio::ProcessarRetornoEnvio(const TResponsesendTextMessage *RespMensagem, const QString &Tipo)
{
    if (!RespMensagem)
        return;
    // Interpreted inside the event, because the result object may be gone once the handler
    // returns.
    const DecisaoRetorno decisao = InterpretarRetornoEnvio(*RespMensagem, Tipo);
    // WhatsApp's acceptance is what counts as success, before the record is settled, so a later
    // database failure does not take it back. For example, ack 0 gives DevolverParaFila, which
    // skips this branch and counts a failure instead. Any other action changes neither count but
    // is still handed to the batch.
    if (decisao.acao == DecisaoRetorno::Acao::MarcarProcessado || decisao.acao == DecisaoRetorno::Acao::ApagarRegistro)
        m_disjuntor->RegistrarSucesso();
    // WhatsApp did not take the message (ack 0 or below): a failure of the send.
    else if (decisao.acao == DecisaoRetorno::Acao::DevolverParaFila)
        contarFalha(decisao.alcance);
    executar(decisao);
}

void ConfirmacaoEnvio::WPPConnect1Get_ErrorResponse(const TErrorResponseClass *Response)
{
    if (!Response)
        return;
    // Unlike a send result, an error has no success branch: it counts as a failure whatever action
    // was decided.
    const DecisaoRetorno decisao = InterpretarErroResposta(*Response);
    // Also a drop file's send, which has no record.
    contarFalha(decisao.alcance);
    executar(decisao);
}

void ConfirmacaoEnvio::contarFalha(AlcanceErro alcance)
{
    // Only informs the watcher, when there is one; the pause is not touched here.
    if (m_estado)
        m_estado->ContarFalha(alcance);
}

// The mark is taken on arrival because settling may happen later. If a record is handed over, gets
// its result, and is handed over again before the worker runs, the mark lets the old result be
// told apart from the second hand-over.
void ConfirmacaoEnvio::executar(const DecisaoRetorno &decisao)
{
    // A hand-over made from here on is not the one this result settles.
    m_lote->Receber({ decisao, m_timeouts->Marco() });
}
