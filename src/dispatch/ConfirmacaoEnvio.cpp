#include "dispatch/ConfirmacaoEnvio.h"

#include "config/ThreadBanco.h"
#include "platform/DravolenError.h"
#include "whatsapp/TWPPConnect.h"
#include "whatsapp/WPPTypes.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMutex>

#include <atomic>
#include <exception>

Q_LOGGING_CATEGORY(lcConfirmacao, "dravolen.dispatch.confirmacao", QtWarningMsg)

// What the worker's tasks need; shared so a task that runs late never touches a destroyed object:
// `dono` (the object, its time-outs) is reached under `mutex` only, and cleared by the destructor.
struct ConfirmacaoEnvio::Estado
{
    explicit Estado(LogConsoleFn fn)
        : log(std::move(fn))
        , status(log)
    { }
    LogConsoleFn log;
    StatusRegistro status;
    std::atomic<bool> encerrando { false };
    QMutex mutex;
    ConfirmacaoEnvio *dono = nullptr;

    bool terminando() const { return encerrando.load() || QCoreApplication::closingDown(); }
    void logar(const QString &msg, bool isError) const
    {
        if (log)
            log(msg, isError);
    }
};

ConfirmacaoEnvio::ConfirmacaoEnvio(LogConsoleFn log, ThreadBanco &trabalhador, QObject *parent)
    : QObject(parent)
    , m_trabalhador(trabalhador)
    , m_estado(std::make_shared<Estado>(std::move(log)))
{
    m_estado->dono = this;
    m_agenda = new AgendaTimeouts(
        [estado = m_estado](qint64 RegistroId) {
            if (estado->terminando())
                return true;
            try {
                switch (estado->status.AtualizarStatus(RegistroId, 0, 2)) {
                case StatusRegistro::Resultado::Alterado:
                    estado->logar(QStringLiteral("Timeout na confirmação do ID ") + QString::number(RegistroId)
                            + QStringLiteral(". Registro devolvido para a fila."),
                        true);
                    return true;
                case StatusRegistro::Resultado::Inalterado:
                    return true;
                case StatusRegistro::Resultado::SemConexao:
                    // Logged by the operation. Left at 2 the record would wait for the next start.
                    return false;
                }
            } catch (const std::exception &e) {
                qCDebug(lcConfirmacao) << "time-out of" << RegistroId << "failed:" << e.what();
            }
            return false;
        },
        this);
    m_agenda->setDuracao(DuracaoTimeoutPadrao);
    m_agenda->setExecutor(
        [&trabalhador](std::function<bool()> tarefa) { return trabalhador.ExecutarFuturo(std::move(tarefa)); });
}

ConfirmacaoEnvio::~ConfirmacaoEnvio()
{
    m_estado->encerrando = true;
    QMutexLocker lock(&m_estado->mutex);
    m_estado->dono = nullptr;
}

AgendaTimeouts &ConfirmacaoEnvio::agenda()
{
    return *m_agenda;
}

void ConfirmacaoEnvio::Conectar(TWPPConnect *wpp)
{
    connect(wpp, &TWPPConnect::OnGet_sendTextMessageEx, this, &ConfirmacaoEnvio::WPPConnect1Get_sendTextMessageEx,
        Qt::DirectConnection);
    connect(wpp, &TWPPConnect::OnGet_sendFileMessageEx, this, &ConfirmacaoEnvio::WPPConnect1Get_sendFileMessageEx,
        Qt::DirectConnection);
    connect(wpp, &TWPPConnect::OnGet_ErrorResponse, this, &ConfirmacaoEnvio::WPPConnect1Get_ErrorResponse,
        Qt::DirectConnection);
}

AgendaTimeouts::Reserva ConfirmacaoEnvio::ReservarTimeoutConfirmacao(qint64 RegistroId)
{
    if (m_estado->encerrando)
        return { 0, RegistroId };
    return m_agenda->Reservar(RegistroId);
}

void ConfirmacaoEnvio::AgendarTimeoutConfirmacao(const AgendaTimeouts::Reserva &reserva)
{
    if (m_estado->encerrando)
        return;
    m_agenda->Armar(reserva);
}

void ConfirmacaoEnvio::CancelarTimeoutConfirmacao(const AgendaTimeouts::Reserva &reserva)
{
    m_agenda->Cancelar(reserva);
}

void ConfirmacaoEnvio::Encerrar()
{
    m_estado->encerrando = true;
    m_agenda->Cancelar();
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
    executar(InterpretarRetornoEnvio(*RespMensagem, Tipo));
}

void ConfirmacaoEnvio::WPPConnect1Get_ErrorResponse(const TErrorResponseClass *Response)
{
    if (!Response)
        return;
    executar(InterpretarErroResposta(*Response));
}

void ConfirmacaoEnvio::executar(const DecisaoRetorno &decisao)
{
    // A hand-over made from here on is not the one this result settles.
    const quint64 marco = m_agenda->Marco();
    m_trabalhador.Executar([estado = m_estado, decisao, marco] { Liquidar(*estado, decisao, marco); });
}

void ConfirmacaoEnvio::Liquidar(Estado &estado, const DecisaoRetorno &decisao, quint64 marco)
{
    // A task of the worker: nothing may escape from here.
    bool feito = true; // the statement ran (whether or not it changed the row)
    bool excecao = false;
    QString falha;
    try {
        switch (decisao.acao) {
        case DecisaoRetorno::Acao::Nenhuma:
            break;
        case DecisaoRetorno::Acao::MarcarProcessado:
            feito = estado.status.MarcarProcessado(decisao.id);
            break;
        case DecisaoRetorno::Acao::ApagarRegistro:
            feito = estado.status.ApagarRegistro(decisao.id);
            break;
        case DecisaoRetorno::Acao::DevolverParaFila:
            feito = estado.status.AtualizarStatus(decisao.id, 0, 2) != StatusRegistro::Resultado::SemConexao;
            break;
        }
    } catch (const DravolenError &e) {
        excecao = true;
        falha = e.message();
    } catch (const std::exception &e) {
        excecao = true;
        falha = QString::fromLocal8Bit(e.what());
    }
    if (excecao) {
        feito = false;
        estado.logar(QStringLiteral("Erro ao atualizar status do ID ") + QString::number(decisao.id)
                + QStringLiteral(": ") + falha,
            true);
    }
    if (decisao.acao != DecisaoRetorno::Acao::Nenhuma && feito) {
        QMutexLocker lock(&estado.mutex);
        if (ConfirmacaoEnvio *dono = estado.dono) {
            // Settled: its time-out would only return a later hand-over. A failed statement keeps it,
            // so the record still goes back to the queue.
            dono->m_agenda->CancelarAnteriores(decisao.id, marco);
            if (decisao.acao != DecisaoRetorno::Acao::DevolverParaFila)
                Q_EMIT dono->RegistroConcluido(decisao.id);
        }
    }
    if (!feito && decisao.linhaAfirmaAcao) {
        if (!decisao.linhaFalha.isEmpty())
            estado.logar(decisao.linhaFalha, true);
        return;
    }
    estado.logar(decisao.linha, decisao.linhaErro);
}
