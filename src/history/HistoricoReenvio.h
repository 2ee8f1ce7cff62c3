#pragma once

#include "config/LogFunction.h"
#include "database/PoolConexoes.h"
#include "history/ModeloHistorico.h"

#include <QDate>
#include <QObject>
#include <QVariantList>
#include <functional>
#include <memory>

class MessageBoxes;
struct FonteConfigurada;

// The history tab's work without its widgets: the listing of the integration table by processing
// date and status, and the resend of listed rows. The listing (QryHistorico) runs on a connection
// lent by the thread's pool, held while its statement is open and given back once it is read to its
// end or closed, so that clicks on "Filtrar" reuse one connection while the settings stay the same.
// Main thread only; reports in message boxes and information lines.
class HistoricoReenvio : public QObject
{
    Q_OBJECT

public:
    HistoricoReenvio(LogConsoleFn logConsole, MessageBoxes &caixas, QObject *parent = nullptr);
    ~HistoricoReenvio() override;

    // Lists the rows processed from `inicio` to `fim` (whole days) plus those never processed, with
    // the status filter at position `posicaoStatus` of ItensFiltroStatus().
    void Filtrar(const QDate &inicio, const QDate &fim, int posicaoStatus);

    // Resends the listing on screen (or only the row at `linhaAtual`, after the two questions), in
    // the table and data source it was listed from. `atualizarListagem` repeats the listing with
    // the filter as it stands now; it runs after a successful update, before the success box.
    void Reenviar(int linhaAtual, const std::function<void()> &atualizarListagem);

    // Told of the records a resend put back in the queue (in the settings they were listed with), after
    // the update succeeded; main thread. The dispatch clears their failed attempts.
    using AoRecolocar = std::function<void(const FonteConfigurada &fonte, const QVariantList &ids)>;
    void setAoRecolocar(AoRecolocar aoRecolocar) { m_aoRecolocar = std::move(aoRecolocar); }

    ModeloHistorico &listagem() { return QryHistorico; }
    // The settings the listing on screen was read with; null when nothing is listed.
    const FonteConfigurada *fonteListagem() const { return m_fonte.get(); }
    // Whether the listing still holds its connection (its statement is open).
    bool conexaoEmUso() const { return bool(m_conexao); }

private:
    enum class Listagem { Aberta, Falhou, FalhouEmConexaoMantida };
    // One attempt at the listing; on failure the box's text is in `caixa`.
    Listagem listar(const QDate &inicio, const QDate &fim, int posicaoStatus, QString &caixa);
    // Closes the listing and gives its connection back; `falhou` discards the connection instead.
    void fecharListagem(bool falhou = false);

    LogConsoleFn m_log;
    MessageBoxes &m_caixas;
    AoRecolocar m_aoRecolocar;
    std::shared_ptr<const FonteConfigurada> m_fonte;
    // Declared before the listing, so that the listing's query goes first.
    ConexaoFonte m_conexao;
    ModeloHistorico QryHistorico;
};
