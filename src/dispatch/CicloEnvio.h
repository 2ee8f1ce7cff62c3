#pragma once

#include "config/LogFunction.h"
#include "dispatch/ArquivosEstaveis.h"
#include "dispatch/LimitesEnvio.h"
#include "dispatch/LinhaEstado.h"
#include "dispatch/ReivindicacoesIncertas.h"
#include "dispatch/Relogio.h"

#include "database/ThreadBanco.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <atomic>
#include <functional>

class ConfirmacaoEnvio;
class EstadoDespacho;
class ExclusaoAnexos;
class TWPPConnect;

// The dispatch cycle: each tick of the console's dispatch timer starts one pass on a background
// thread, which takes the pending rows of the integration table (or the drop files of the drop
// folder) and hands them to WhatsApp at an anti-ban pace.
//
// Create it on the main thread. Passes run one at a time on a thread of the cycle's own, which keeps
// its data-source connections from one pass to the next, so a pass waiting out its anti-ban delay
// never holds a thread of the shared pool: a tick (or a call) that
// comes while a pass runs starts nothing, also when the component's connect has switched the timer
// on meanwhile. The timer is off while a pass runs and switched on again as the pass's last action,
// on every path.
class CicloEnvio : public QObject
{
    Q_OBJECT
public:
    // The dispatch timer's interval: a pass is expected this often.
    static constexpr int IntervaloPassoMs = 10000;

    // What a pass uses from the console window.
    struct Dependencias
    {
        TWPPConnect *WPPConnect1 = nullptr;
        LogConsoleFn LogConsole;
        // Required: the journal and the confirmation time-out of each hand-over, the settling of the
        // records by WhatsApp's results, and what the pass's own failures do to them.
        ConfirmacaoEnvio *confirmacao = nullptr;
        // Time of the last hand-over in ms since the epoch, 0 for none; shared with the window.
        // Null: the cycle keeps its own.
        std::atomic<qint64> *FHoraUltimoEnvio = nullptr;
        // Switches tmr_enviarMensagens. Called with false on the main thread as a pass starts, and
        // with true from the pass's thread as it ends (the window hands that to the main thread).
        std::function<void(bool ligado)> DefinirTimer;
        // Deletes each attachment file once WhatsApp no longer needs it (a file named by a row without
        // a BLOB when its record is concluded by `confirmacao`). Null: files are kept.
        ExclusaoAnexos *exclusaoAnexos = nullptr;
        // Told when each pass starts and ends and what it found, for those who watch the program.
        // Null: nobody watches.
        EstadoDespacho *estado = nullptr;
        // The program's version, for the status row of the data source (LinhaEstado); empty: none.
        QString versao;
    };

    // Injected by tests and the benchmark.
    using Dormir = std::function<void(int ms)>; // one step of the anti-ban wait
    // The anti-ban wait in ms for the settings; 0 or less: no wait.
    using SortearAtraso = std::function<qint64(int MinDelaySec, int MaxDelaySec)>;

    // Throws std::invalid_argument without `dependencias.confirmacao`.
    explicit CicloEnvio(Dependencias dependencias, QObject *parent = nullptr);
    // Asks a running pass to end at its next anti-ban step and waits for it.
    ~CicloEnvio() override;

    void setRelogio(const Relogio &relogio);
    void setDormir(Dormir dormir);
    void setSortearAtraso(SortearAtraso sortear);

    // Handler of the timer's tick (main thread): starts a pass unless one is running.
    void tmr_enviarMensagensTimer();
    // Switches the timer off and starts one pass on the cycle's thread; returns at once. False when a
    // pass was still running (nothing started).
    bool EnviarMensagensBanco();

    bool emExecucao() const { return m_emExecucao.load(); }
    // Waits up to `ms` for the running pass to end; true when none runs any more.
    bool AguardarFim(int ms);

    // The application is terminating: a pass ends at its next anti-ban step, no new one starts.
    void Encerrar();
    bool encerrando() const;

    // The default draw: a whole number of ms, uniformly below (Max - Min + 1) x 1000, plus Min x 1000.
    // An inverted range is taken the right way round.
    static qint64 SortearAtrasoPadrao(int MinDelaySec, int MaxDelaySec);

Q_SIGNALS:
    // A pass ended and the timer was switched on again; on the pass's thread.
    void PassoConcluido();

private:
    static constexpr int PrazoEncerramentoMs = 120000;
    void executarPasso();

    Dependencias m_dep;
    std::atomic<qint64> m_horaPropria { 0 };
    Relogio m_relogio;
    Dormir m_dormir;
    SortearAtraso m_sortear;
    ArquivosEstaveis m_arquivosEstaveis; // used by one pass at a time
    LimitesEnvio m_limites; // used by one pass at a time
    QHash<QString, int> m_esperasArquivos; // used by one pass at a time
    ReivindicacoesIncertas m_reivindicacoesIncertas; // used by one pass at a time
    QSet<QString> m_recusasRelatadas; // used by one pass at a time
    QString m_atrasoInvalidoRelatado; // told once for each value, not at every pass
    LinhaEstado m_linhaEstado; // written at the end of each pass, by the pass's thread
    ThreadBanco m_thread { QStringLiteral("CicloEnvio") };
    std::atomic<bool> m_emExecucao { false };
    std::atomic<bool> m_encerrando { false };
};
