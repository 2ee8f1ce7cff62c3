#pragma once

#include "dispatch/LiquidacaoRetorno.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QWaitCondition>
#include <atomic>
#include <memory>

class ThreadBanco;

// Hands WhatsApp's results to the database worker in the order they came. Confirmations that wait for
// the worker together are settled together, in one transaction (one commit for a burst of them, at
// most MaximoPorLote); any other result closes the batch, so the order still holds. A lone
// confirmation (the usual case, messages seconds apart) is settled at once; in a burst (batches taken
// less than RajadaMs apart) each batch waits up to EsperaLoteMs for more to join it.
//
// Receber: any thread (the component's handlers). The batches run on the worker. m_mutex guards
// m_aberto and m_ultimo, and posting to the worker, so batches and single results reach it in order;
// m_cheio wakes a batch that waits for more once it is full or closed.
class LoteConfirmacoes : public std::enable_shared_from_this<LoteConfirmacoes>
{
public:
    static constexpr int MaximoPorLote = 200;
    static constexpr int RajadaMs = 1000;
    static constexpr int EsperaLoteMs = 20;

    // The worker must outlive every task this object posts.
    LoteConfirmacoes(ThreadBanco &trabalhador, std::shared_ptr<LiquidacaoRetorno> liquidacao);

    void Receber(const LiquidacaoRetorno::Item &item);
    // No batch waits for more any longer.
    void Encerrar();

private:
    struct Lote
    {
        QList<LiquidacaoRetorno::Item> itens;
    };
    // On the worker.
    void liquidar(const std::shared_ptr<Lote> &lote);

    ThreadBanco &m_trabalhador;
    std::shared_ptr<LiquidacaoRetorno> m_liquidacao;
    std::atomic<bool> m_encerrando { false };
    QMutex m_mutex;
    QWaitCondition m_cheio;
    std::shared_ptr<Lote> m_aberto; // the batch still open to more
    QElapsedTimer m_ultimo; // when the worker last took a batch: a burst is on while they follow closely
};
