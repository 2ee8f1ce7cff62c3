#pragma once

#include "config/LogFunction.h"
#include "dispatch/EntregasAbertas.h"
#include "dispatch/FalhasEnvio.h"
#include "dispatch/RetornoEnvio.h"
#include "dispatch/StatusRegistro.h"
#include "dispatch/TentativasEnvio.h"

#include <QList>
#include <memory>

class AvisosLiquidacao;
class EstadoDespacho;

// The settling of a hand-over's record once it is decided what happens to it: WhatsApp's result read
// by RetornoEnvio (a DecisaoRetorno), a time-out's look-up, a message withdrawn from the component's
// queue. Each runs its one statement on the source the record was handed over from, then logs its
// line, forgets the hand-over and cancels its time-out when the statement ran (a failed one keeps it,
// so the record still goes back to the queue), and tells the pause about failures of the account.
//
// On the database worker, one task at a time (the pass's thread also records failures through
// falhas()). Holds no lock of its own: the open hand-overs, the failure counts and AvisosLiquidacao
// guard themselves.
class LiquidacaoRetorno
{
public:
    // `estado`, told of the records concluded and given up, may be null.
    LiquidacaoRetorno(LogConsoleFn log, std::shared_ptr<EntregasAbertas> entregas,
        std::shared_ptr<AvisosLiquidacao> avisos, EstadoDespacho *estado = nullptr);

    FalhasEnvio &falhas() { return m_falhas; }
    TentativasEnvio &tentativas() { return m_tentativas; }

    // A result, and the moment it came: a hand-over reserved from then on is not the one it settles.
    struct Item
    {
        DecisaoRetorno decisao;
        quint64 marco = 0;
    };
    void Liquidar(const Item &item);
    // Confirmations settled in one transaction when they came from one source; each on its own when
    // the batch cannot run.
    void LiquidarVarios(const QList<Item> &itens);

    // A hand-over WhatsApp has acknowledged (`ack`), found by a look-up: settled as confirmed. False
    // when the record could not be marked now.
    bool ConcluirEntregue(qint64 RegistroId, const EntregasAbertas::Entrega &entrega, double ack);
    // A hand-over WhatsApp does not have, or not in time: back to the queue. False when the statement
    // could not run (tried again one period later).
    bool DevolverPorTimeout(qint64 RegistroId, const EntregasAbertas::Entrega &entrega);
    // Messages taken out of the component's queue: journal entry first, so a crash in between leaves
    // a record at 2 without an entry, which the next start returns; then the record, if still at 2.
    void DevolverRetiradas(const QList<EntregasAbertas::Retirada> &retiradas, const QString &motivo);

private:
    void concluir(const Item &item, bool feito, const QString &linha);
    void logar(const QString &msg, bool isError) const;
    void contarConfirmados(quint64 quantos) const;

    LogConsoleFn m_log;
    StatusRegistro m_status;
    TentativasEnvio m_tentativas;
    FalhasEnvio m_falhas;
    std::shared_ptr<EntregasAbertas> m_entregas;
    std::shared_ptr<AvisosLiquidacao> m_avisos;
    EstadoDespacho *m_estado;
};
