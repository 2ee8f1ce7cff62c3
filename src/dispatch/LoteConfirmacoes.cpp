/*
 * Collects confirming results into a shared open batch and posts one worker task per batch, while
 * any other result is posted as a task of its own. A batch goes on filling after its task was
 * posted, until that task takes the list. Settling itself runs outside m_mutex, so results can be
 * received meanwhile.
 */
#include "dispatch/LoteConfirmacoes.h"

#include "database/ThreadBanco.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

LoteConfirmacoes::LoteConfirmacoes(ThreadBanco &trabalhador, std::shared_ptr<LiquidacaoRetorno> liquidacao)
    : m_trabalhador(trabalhador)
    , m_liquidacao(std::move(liquidacao))
{ }

void LoteConfirmacoes::Encerrar()
{
    m_encerrando = true;
}

void LoteConfirmacoes::Receber(const LiquidacaoRetorno::Item &item)
{
    const DecisaoRetorno &decisao = item.decisao;
    const bool conclui = decisao.id > 0
        && (decisao.acao == DecisaoRetorno::Acao::MarcarProcessado
            || decisao.acao == DecisaoRetorno::Acao::ApagarRegistro);
    QMutexLocker lock(&m_mutex);
    if (!conclui) {
        m_aberto.reset();
        m_cheio.wakeAll();
        m_trabalhador.Executar([liquidacao = m_liquidacao, item] { liquidacao->Liquidar(item); });
        return;
    }
    if (m_aberto && m_aberto->itens.size() < MaximoPorLote) {
        m_aberto->itens.append(item);
        if (m_aberto->itens.size() == MaximoPorLote)
            m_cheio.wakeAll();
        // Nothing is posted here, since the task posted with the batch's first item takes these
        // too.
        return;
    }
    auto lote = std::make_shared<Lote>();
    lote->itens.append(item);
    m_aberto = lote;
    m_trabalhador.Executar([eu = shared_from_this(), lote] { eu->liquidar(lote); });
}

void LoteConfirmacoes::liquidar(const std::shared_ptr<Lote> &lote)
{
    QList<LiquidacaoRetorno::Item> itens;
    {
        QMutexLocker lock(&m_mutex);
        if (m_ultimo.isValid() && m_ultimo.elapsed() < RajadaMs) {
            const QDeadlineTimer prazo(EsperaLoteMs);
            // Every condition is checked again after each wake, as m_cheio can also wake without
            // cause; a wait that reaches the deadline returns false and ends the loop.
            while (m_aberto == lote && lote->itens.size() < MaximoPorLote && !m_encerrando.load()
                && !QCoreApplication::closingDown() && m_cheio.wait(&m_mutex, prazo)) { }
        }
        // When this batch filled up, Receber may have opened another, which must stay open.
        if (m_aberto == lote)
            m_aberto.reset();
        itens.swap(lote->itens);
        m_ultimo.start();
    }
    m_liquidacao->LiquidarVarios(itens);
}
