#include "dispatch/LiquidacaoRetorno.h"

#include "database/FonteConfigurada.h"
#include "dispatch/AvisosLiquidacao.h"
#include "dispatch/EstadoDespacho.h"
#include "platform/DravolenError.h"

#include <QLoggingCategory>

#include <algorithm>
#include <exception>

Q_LOGGING_CATEGORY(lcLiquidacao, "dravolen.dispatch.confirmacao.liquidacao", QtWarningMsg)

LiquidacaoRetorno::LiquidacaoRetorno(LogConsoleFn log, std::shared_ptr<EntregasAbertas> entregas,
    std::shared_ptr<AvisosLiquidacao> avisos, EstadoDespacho *estado)
    : m_log(log)
    , m_status(log)
    , m_falhas(std::move(log), m_tentativas, estado)
    , m_entregas(std::move(entregas))
    , m_avisos(std::move(avisos))
    , m_estado(estado)
{ }

void LiquidacaoRetorno::contarConfirmados(quint64 quantos) const
{
    if (m_estado && quantos > 0)
        m_estado->ContarConfirmado(quantos);
}

void LiquidacaoRetorno::logar(const QString &msg, bool isError) const
{
    if (m_log)
        m_log(msg, isError);
}

void LiquidacaoRetorno::Liquidar(const Item &item)
{
    const DecisaoRetorno &decisao = item.decisao;
    // A task of the worker: nothing may escape from here.
    bool feito = true; // the statement ran (whether or not it changed the row)
    bool excecao = false;
    QString falha;
    QString linha = decisao.linha;
    try {
        // Settled on the source it was handed over from.
        const std::shared_ptr<const FonteConfigurada> fonte = m_entregas->FonteDe(decisao.id);
        switch (decisao.acao) {
        case DecisaoRetorno::Acao::Nenhuma:
            break;
        case DecisaoRetorno::Acao::MarcarProcessado:
        case DecisaoRetorno::Acao::ApagarRegistro: {
            const StatusRegistro naFonte = m_status.naFonte(fonte);
            feito = decisao.acao == DecisaoRetorno::Acao::ApagarRegistro ? naFonte.ApagarRegistro(decisao.id)
                                                                         : naFonte.MarcarProcessado(decisao.id);
            if (feito) {
                contarConfirmados(1);
                m_falhas.Concluido(decisao.id, fonte);
            }
            break;
        }
        case DecisaoRetorno::Acao::DevolverParaFila: {
            const FalhasEnvio::Desfecho desfecho
                = m_falhas.Registrar({ decisao.id, decisao.motivo, decisao.falhaDoRegistro, fonte });
            feito = desfecho.resultado != StatusRegistro::Resultado::SemConexao
                && desfecho.resultado != StatusRegistro::Resultado::Incerto;
            // Given up: its own line was logged instead.
            if (desfecho.abandonado)
                linha.clear();
            else
                linha = FalhasEnvio::ComTentativa(linha, desfecho.tentativa, desfecho.maximo);
            break;
        }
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
        logar(QStringLiteral("Erro ao atualizar status do ID ") + QString::number(decisao.id) + QStringLiteral(": ")
                + falha,
            true);
    }
    concluir(item, feito, linha);
}

void LiquidacaoRetorno::LiquidarVarios(const QList<Item> &itens)
{
    // Together only when handed over from one source (a change of source in between splits them).
    const auto fonte = itens.size() > 1 ? m_entregas->FonteDe(itens.constFirst().decisao.id) : nullptr;
    const auto daFonte = [&](const Item &item) { return m_entregas->FonteDe(item.decisao.id) == fonte; };
    if (itens.size() > 1 && std::all_of(itens.cbegin() + 1, itens.cend(), daFonte)) {
        QList<StatusRegistro::Conclusao> registros;
        registros.reserve(itens.size());
        for (const Item &item : itens)
            registros.append({ item.decisao.id, item.decisao.acao == DecisaoRetorno::Acao::ApagarRegistro });
        const StatusRegistro naFonte = m_status.naFonte(fonte);
        bool juntos = false;
        try {
            juntos = naFonte.ConcluirVarios(registros);
        } catch (const std::exception &e) {
            qCDebug(lcLiquidacao) << "settling a batch failed:" << e.what();
        }
        if (juntos) {
            contarConfirmados(quint64(itens.size()));
            for (const Item &item : itens) {
                naFonte.RelatarConcluido(item.decisao.id, item.decisao.acao == DecisaoRetorno::Acao::ApagarRegistro);
                try {
                    m_falhas.Concluido(item.decisao.id, fonte);
                } catch (const std::exception &e) {
                    qCDebug(lcLiquidacao) << "clearing the failure count failed:" << e.what();
                }
                concluir(item, true, item.decisao.linha);
            }
            return;
        }
    }
    // One alone, or the batch failed: each on its own, reporting its own outcome.
    for (const Item &item : itens)
        Liquidar(item);
}

void LiquidacaoRetorno::concluir(const Item &item, bool feito, const QString &linha)
{
    const DecisaoRetorno &decisao = item.decisao;
    // Settled: its time-out would only return a later hand-over. A failed statement keeps it, so the
    // record still goes back to the queue.
    if (decisao.acao != DecisaoRetorno::Acao::Nenhuma && feito
        && m_avisos->CancelarAnteriores(decisao.id, item.marco)) {
        m_entregas->Fechar(decisao.id, item.marco);
        if (decisao.acao != DecisaoRetorno::Acao::DevolverParaFila)
            m_avisos->Concluido(decisao.id);
    }
    if (!feito && decisao.linhaAfirmaAcao) {
        if (!decisao.linhaFalha.isEmpty())
            logar(decisao.linhaFalha, true);
        return;
    }
    if (!linha.isEmpty())
        logar(linha, decisao.linhaErro);
    // Also the drop folder's sends, which carry no record. Here, not in the handler: the settings it
    // reads are no work for the window's thread.
    if (decisao.alcance != AlcanceErro::Destino)
        m_avisos->Falha(decisao.alcance, decisao.motivo);
}

bool LiquidacaoRetorno::ConcluirEntregue(qint64 RegistroId, const EntregasAbertas::Entrega &entrega, double ack)
{
    const auto fonte = FonteConfigurada::FixadaOuAtual(entrega.fonte);
    const bool apagar = fonte->geral.CleanMode == 1;
    const StatusRegistro naFonte = m_status.naFonte(fonte);
    if (!(apagar ? naFonte.ApagarRegistro(RegistroId) : naFonte.MarcarProcessado(RegistroId)))
        return false;
    // Counted as a send avoided, not as a confirmation: an answer of WhatsApp's that still comes for
    // it counts that.
    if (m_estado)
        m_estado->ContarReenvioEvitado();
    m_falhas.Concluido(RegistroId, fonte);
    m_entregas->Fechar(RegistroId);
    logar(QStringLiteral("ID ") + QString::number(RegistroId)
            + QStringLiteral(" já havia sido entregue ao WhatsApp (ACK ") + AckComoTexto(ack)
            + QStringLiteral(", mensagem ") + entrega.mensagemId + QStringLiteral("): não será enviado de novo."),
        false);
    m_avisos->Concluido(RegistroId);
    return true;
}

bool LiquidacaoRetorno::DevolverPorTimeout(qint64 RegistroId, const EntregasAbertas::Entrega &entrega)
{
    if (entrega.daPartida) {
        // Never reached WhatsApp before the previous run ended: back in the queue, as any record found
        // at 2 at start-up, without counting as a failure.
        switch (m_status.naFonte(entrega.fonte).AtualizarStatus(RegistroId, 0, 2)) {
        case StatusRegistro::Resultado::Alterado:
            logar(QStringLiteral("ID ") + QString::number(RegistroId)
                    + QStringLiteral(" não chegou ao WhatsApp antes do encerramento anterior. Registro devolvido "
                                     "para a fila."),
                false);
            [[fallthrough]];
        case StatusRegistro::Resultado::Inalterado:
            m_entregas->Fechar(RegistroId);
            return true;
        case StatusRegistro::Resultado::SemConexao:
        case StatusRegistro::Resultado::Incerto:
            return false;
        }
    }
    // The account's failure, not the record's: it counts for the pause, not the give-up.
    const QString motivo = QStringLiteral("Timeout na confirmação do WhatsApp");
    switch (m_falhas.Registrar({ RegistroId, motivo, false, entrega.fonte }).resultado) {
    case StatusRegistro::Resultado::Alterado:
        m_entregas->Fechar(RegistroId);
        logar(QStringLiteral("Timeout na confirmação do ID ") + QString::number(RegistroId)
                + QStringLiteral(". Registro devolvido para a fila."),
            true);
        m_avisos->Falha(AlcanceErro::Conta, motivo);
        return true;
    case StatusRegistro::Resultado::Inalterado:
        m_entregas->Fechar(RegistroId);
        return true;
    case StatusRegistro::Resultado::SemConexao:
    case StatusRegistro::Resultado::Incerto:
        // Logged by the operation. Left at 2 the record would wait for the next start.
        return false;
    }
    return false;
}

void LiquidacaoRetorno::DevolverRetiradas(const QList<EntregasAbertas::Retirada> &retiradas, const QString &motivo)
{
    QStringList devolvidos;
    for (const EntregasAbertas::Retirada &r : retiradas) {
        try {
            const auto fonte = FonteConfigurada::FixadaOuAtual(r.fonte);
            m_entregas->diario().Apagar(
                TentativasEnvio::DoRegistro(fonte->banco, fonte->mapeamento.Tabela, r.RegistroId), m_log);
            // Not a failure of the record: no count, no reason written.
            if (m_status.naFonte(fonte).AtualizarStatus(r.RegistroId, 0, 2) == StatusRegistro::Resultado::Alterado)
                devolvidos.append(QString::number(r.RegistroId));
        } catch (const std::exception &e) {
            qCDebug(lcLiquidacao) << "withdrawn record" << r.RegistroId << "not returned:" << e.what();
        }
    }
    const qsizetype n = retiradas.size();
    QString linha = motivo + QStringLiteral(": ") + QString::number(n)
        + (n == 1 ? QStringLiteral(" mensagem ainda não enviada foi retirada da fila do WhatsApp")
                  : QStringLiteral(" mensagens ainda não enviadas foram retiradas da fila do WhatsApp"));
    if (devolvidos.isEmpty())
        linha += QStringLiteral(".");
    else
        linha += (devolvidos.size() == 1 ? QStringLiteral(". Registro devolvido para a fila: ID ")
                                         : QStringLiteral(". Registros devolvidos para a fila: IDs "))
            + devolvidos.join(QStringLiteral(", ")) + QStringLiteral(".");
    logar(linha, false);
}
