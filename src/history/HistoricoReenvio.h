#pragma once

#include "config/LogFunction.h"
#include "config/TFDConnection.h"
#include "history/ModeloHistorico.h"

#include <QDate>
#include <QObject>
#include <functional>

class MessageBoxes;

// The history tab's work without its widgets: the listing of the integration table by processing
// date and status, and the resend of listed rows. Owns the tab's own connection (FDConnection1),
// which each listing reopens from Config.ini, and the listing (QryHistorico), which stays open on it
// until the next listing. Main thread only; reports in message boxes and information lines.
class HistoricoReenvio : public QObject
{
    Q_OBJECT

public:
    HistoricoReenvio(LogConsoleFn logConsole, MessageBoxes &caixas, QObject *parent = nullptr);
    ~HistoricoReenvio() override;

    // Lists the rows processed from `inicio` to `fim` (whole days) plus those never processed, with
    // the status filter at position `posicaoStatus` of ItensFiltroStatus().
    void Filtrar(const QDate &inicio, const QDate &fim, int posicaoStatus);

    // Resends the listing on screen (or only the row at `linhaAtual`, after the two questions).
    // `atualizarListagem` repeats the listing with the filter as it stands now; it runs after a
    // successful update, before the success box.
    void Reenviar(int linhaAtual, const std::function<void()> &atualizarListagem);

    TFDConnection &conexao() { return FDConnection1; }
    ModeloHistorico &listagem() { return QryHistorico; }

private:
    void fecharListagem();

    LogConsoleFn m_log;
    MessageBoxes &m_caixas;
    // Declared first so that it outlives the listing, whose query runs on it.
    TFDConnection FDConnection1;
    ModeloHistorico QryHistorico;
};
