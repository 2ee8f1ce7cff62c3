/*
 * Prepares deliveries for the lines ahead of the current one and gives each out when its line is
 * reached. Antecipar fills m_adiante in ascending line order, and Tomar takes from its front,
 * making a delivery on the spot when none fits.
 */
#include "dispatch/JanelaEntregas.h"

#include "whatsapp/TWPPConnect.h"

#include <QSet>

namespace {

// As many as the component's queue holds.
constexpr std::size_t EntregasAdiante = TWPPConnect::MaximoEnviosNaFila;

} // namespace

JanelaEntregas::JanelaEntregas(
    ConfirmacaoEnvio &confirmacao, std::shared_ptr<const FonteConfigurada> fonte, int linhas, DestinoDaLinha destino)
    : m_confirmacao(confirmacao)
    , m_fonte(std::move(fonte))
    , m_linhas(linhas)
    , m_destino(std::move(destino))
{ }

void JanelaEntregas::Antecipar(int atual, qint64 registro)
{
    // Refills only once the window is down to half or less, so lines are read ahead in batches.
    if (m_adiante.size() > EntregasAdiante / 2)
        return;
    QSet<qint64> registros { registro };
    for (const Antecipada &a : m_adiante)
        registros.insert(a.entrega->registro());
    // m_consideradaAte moves past skipped lines too, so later calls do not ask for their
    // destination again.
    for (int j = qMax(atual, m_consideradaAte) + 1; j < m_linhas && m_adiante.size() < EntregasAdiante; ++j) {
        m_consideradaAte = j;
        const std::optional<Destino> destino = m_destino(j);
        if (!destino || registros.contains(destino->registro))
            continue;
        registros.insert(destino->registro);
        if (auto entrega = m_confirmacao.AnteciparEntrega(m_fonte, destino->registro, destino->endereco))
            m_adiante.push_back({ j, std::move(entrega) });
    }
}

std::unique_ptr<ConfirmacaoEnvio::EntregaEmCurso> JanelaEntregas::Tomar(
    int linha, qint64 registro, const QString &endereco)
{
    std::unique_ptr<ConfirmacaoEnvio::EntregaEmCurso> entrega;
    // Entries of earlier lines are dropped on the way, so lines must be taken in ascending order
    // to profit from the window.
    for (; !m_adiante.empty() && m_adiante.front().linha <= linha; m_adiante.pop_front())
        if (m_adiante.front().linha == linha)
            entrega = std::move(m_adiante.front().entrega);
    if (!entrega || entrega->registro() != registro || entrega->endereco() != endereco)
        entrega = std::make_unique<ConfirmacaoEnvio::EntregaEmCurso>(m_confirmacao, m_fonte, registro, endereco);
    return entrega;
}
