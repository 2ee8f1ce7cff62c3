#pragma once

#include "config/LogFunction.h"
#include "dispatch/Relogio.h"

#include <QDateTime>
#include <QList>
#include <QVariant>
#include <functional>
#include <memory>

struct FonteConfigurada;

// The status protocol of the integration table: 0 pending, 2 handed to WhatsApp and awaiting its
// confirmation, 1 processed. Every operation takes the settings as Config.ini states them now
// (FonteConfigurada), or those it was given to keep to (setFonte), and a connection lent to it alone
// on the calling thread (PoolConexoes), given back on every path, so any thread may call any
// operation at any time. Records are kept consistent by conditional updates only.
//
// Copies are cheap and independent; a copy may be handed to a background task.
class StatusRegistro
{
public:
    explicit StatusRegistro(LogConsoleFn log);
    void setRelogio(const Relogio &relogio); // the cleanup's "today"
    // The settings every operation of this copy keeps to, whatever Config.ini says meanwhile: a pass
    // claims and settles rows on the source it listed them from. Null: Config.ini's current ones.
    void setFonte(std::shared_ptr<const FonteConfigurada> fonte);
    // A copy keeping to `fonte` (setFonte).
    StatusRegistro naFonte(std::shared_ptr<const FonteConfigurada> fonte) const;

    // Sets the status of record Id to NovoStatus; with StatusEsperado 0 or more only when the record
    // still has that status. True when a row changed. An unreachable data source, or a statement whose
    // outcome is unknown (below), is logged and gives false; a statement the server refused throws
    // DravolenError.
    bool AtualizarStatusRegistro(qint64 Id, int NovoStatus, int StatusEsperado) const;

    // The same change, for callers that must tell "nothing to change" from "the data source could not
    // be reached" and from "sent, but no answer came back" (each logged as above): a statement given up
    // at the time limit, or whose connection stopped answering, may still have run, or may still reach
    // the server. A statement the server refused still throws DravolenError.
    enum class Resultado { Alterado, Inalterado, SemConexao, Incerto };
    Resultado AtualizarStatus(qint64 Id, int NovoStatus, int StatusEsperado) const;

    // A failed hand-over's record: the same change, with `motivo` written to the mapping's error
    // column when it has a usable one (ColunaErro), cut to the column's size. A statement that fails
    // only because of that column runs again without it.
    Resultado AtualizarStatusComMotivo(qint64 Id, int NovoStatus, int StatusEsperado, const QString &motivo) const;

    // Status 1 with the database's current date and time, whatever the current status; the error
    // column, when there is one, is cleared. Logs its outcome; never throws for a failing statement.
    // False when the statement did not run or failed.
    bool MarcarProcessado(qint64 Id) const;

    // Deletes the record whatever its status. Logs its outcome; never throws for a failing statement.
    // False when the statement did not run or failed.
    bool ApagarRegistro(qint64 Id) const;

    // Several records settled at once, each as MarcarProcessado (apagar false) or ApagarRegistro
    // would settle it, in one transaction on one connection: one commit for all, where the driver has
    // transactions. Logs nothing. False when the batch did not run or failed, rolled back: the caller
    // then settles each record on its own, which reports its own outcome.
    struct Conclusao
    {
        qint64 id = 0;
        bool apagar = false;
    };
    bool ConcluirVarios(const QList<Conclusao> &registros) const;
    // The line MarcarProcessado or ApagarRegistro logs for a record settled.
    void RelatarConcluido(qint64 Id, bool apagado) const;

    // Deletes records processed before today minus Dias days (by the injected clock). Silent.
    void LimparProcessadosAntigos(int Dias) const;

    // Start-up: every record left at 2 goes back to 0, but those `reter` keeps (given the record's ID
    // and its destination as the table holds it), which stay at 2 and are returned. Nothing in
    // drop-folder mode. A failing statement throws DravolenError.
    using Reter = std::function<bool(qint64 Id, const QVariant &destino)>;
    QList<qint64> RecuperarEnviosSemConfirmacao(const Reter &reter = {}) const;

    // The cut-off date of the cleanup for a given day.
    static QDate DataCorte(const QDate &hoje, int Dias);

private:
    LogConsoleFn m_log;
    Relogio m_relogio;
    std::shared_ptr<const FonteConfigurada> m_fonte;

    std::shared_ptr<const FonteConfigurada> fonte() const;

    // `motivo` null: the error column is not touched.
    Resultado atualizar(qint64 Id, int NovoStatus, int StatusEsperado, const QString *motivo) const;

    void log(const QString &msg, bool isError) const;
};
