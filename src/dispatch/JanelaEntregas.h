#pragma once

#include "dispatch/ConfirmacaoEnvio.h"

#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

struct FonteConfigurada;

// The hand-overs a database pass begins for the rows ahead of the one it hands over, so that their
// journal entries go to disk together, in one commit, while the pass claims and hands over the rows
// before them and the anti-ban waits pass. Up to as many rows ahead as the component's queue holds,
// refilled when half of them are used.
//
// Used on the pass's thread only, for one listing of rows. Owns the entries it began
// (ConfirmacaoEnvio::EntregaEmCurso) until the pass takes one for its row; entries of rows the pass
// passed over, and those left when the window goes, are given up: the entry's destructor puts the
// journal back as it was.
class JanelaEntregas
{
public:
    // Whom the pass would hand a row over to.
    struct Destino
    {
        qint64 registro = 0;
        QString endereco; // WhatsApp's address
    };
    // Nothing for a row the pass will not hand over (no destination, an ID that is no usable integer).
    using DestinoDaLinha = std::function<std::optional<Destino>(int linha)>;

    // `linhas`: how many rows the listing has. The confirmation must outlive the window.
    JanelaEntregas(ConfirmacaoEnvio &confirmacao, std::shared_ptr<const FonteConfigurada> fonte, int linhas,
        DestinoDaLinha destino);
    JanelaEntregas(const JanelaEntregas &) = delete;
    JanelaEntregas &operator=(const JanelaEntregas &) = delete;

    // Row `atual`'s record `registro` is journaled: begins the rows after it, unless more than half of
    // those begun are still unused. A repeat of a record the pass has begun or handed over gets no
    // entry (nor does a record whose hand-over is still in flight): that entry must stay until the
    // repeat's claim finds the record taken.
    void Antecipar(int atual, qint64 registro);

    // The entry of row `linha`, about to be claimed for `registro` at `endereco`: the one begun ahead,
    // or one begun now. Entries of the rows before it, passed over, are given up here.
    std::unique_ptr<ConfirmacaoEnvio::EntregaEmCurso> Tomar(int linha, qint64 registro, const QString &endereco);

private:
    struct Antecipada
    {
        int linha;
        std::unique_ptr<ConfirmacaoEnvio::EntregaEmCurso> entrega;
    };

    ConfirmacaoEnvio &m_confirmacao;
    std::shared_ptr<const FonteConfigurada> m_fonte;
    int m_linhas;
    DestinoDaLinha m_destino;
    std::deque<Antecipada> m_adiante;
    int m_consideradaAte = -1; // the last row looked at
};
