#include "ConfirmacaoEnvio.h"

#include "DravolenError.h"
#include "TWPPConnect.h"
#include "WPPTypes.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <atomic>
#include <exception>

Q_LOGGING_CATEGORY(lcConfirmacao, "dravolen.dispatch.confirmacao", QtWarningMsg)

// What the pool tasks need; shared so a time-out that fires late never touches a destroyed object.
struct ConfirmacaoEnvio::Estado
{
    explicit Estado(LogConsoleFn fn)
        : log(std::move(fn))
        , status(log)
    { }
    LogConsoleFn log;
    StatusRegistro status;
    std::atomic<bool> encerrando { false };

    bool terminando() const { return encerrando.load() || QCoreApplication::closingDown(); }
    void logar(const QString &msg, bool isError) const
    {
        if (log)
            log(msg, isError);
    }
};

ConfirmacaoEnvio::ConfirmacaoEnvio(LogConsoleFn log, QObject *parent)
    : QObject(parent)
    , m_estado(std::make_shared<Estado>(std::move(log)))
{
    m_agenda = new AgendaTimeouts(
        [estado = m_estado](int RegistroId) {
            if (estado->terminando())
                return;
            try {
                if (estado->status.AtualizarStatusRegistro(RegistroId, 0, 2))
                    estado->logar(QStringLiteral("Timeout na confirmação do ID ") + QString::number(RegistroId)
                            + QStringLiteral(". Registro devolvido para a fila."),
                        true);
            } catch (const std::exception &e) {
                // The record keeps status 2 and the start-up recovery returns it.
                qCDebug(lcConfirmacao) << "time-out of" << RegistroId << "failed:" << e.what();
            }
        },
        this);
    m_agenda->setDuracao(DuracaoTimeoutPadrao);
}

ConfirmacaoEnvio::~ConfirmacaoEnvio()
{
    m_estado->encerrando = true;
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

void ConfirmacaoEnvio::AgendarTimeoutConfirmacao(int RegistroId)
{
    if (m_estado->encerrando)
        return;
    m_agenda->Agendar(RegistroId);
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
    // These run inside the component's event delivery: nothing may escape from here.
    bool falhou = false;
    QString falha;
    try {
        switch (decisao.acao) {
        case DecisaoRetorno::Acao::Nenhuma:
            break;
        case DecisaoRetorno::Acao::MarcarProcessado:
            m_estado->status.MarcarProcessado(decisao.id);
            break;
        case DecisaoRetorno::Acao::ApagarRegistro:
            m_estado->status.ApagarRegistro(decisao.id);
            break;
        case DecisaoRetorno::Acao::DevolverParaFila:
            (void)m_estado->status.AtualizarStatusRegistro(decisao.id, 0, 2);
            break;
        }
    } catch (const DravolenError &e) {
        falhou = true;
        falha = e.message();
    } catch (const std::exception &e) {
        falhou = true;
        falha = QString::fromLocal8Bit(e.what());
    }
    if (falhou) {
        m_estado->logar(QStringLiteral("Erro ao atualizar status do ID ") + QString::number(decisao.id)
                + QStringLiteral(": ") + falha,
            true);
        if (decisao.linhaAfirmaAcao)
            return;
    }
    m_estado->logar(decisao.linha, decisao.linhaErro);
}
