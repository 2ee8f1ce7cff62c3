#pragma once

#include "LogFunction.h"
#include "TFrmMainGanchos.h"

#include <QDateTime>
#include <QPoint>
#include <QScopedPointer>
#include <QSystemTrayIcon>
#include <QWidget>
#include <atomic>

class EventConsole;
class MessageBoxes;
class ProportionalImage;
class QTimer;
class TrayIntegration;

namespace Ui {
class TFrmMain;
}

// The console window: the program's only main window, borderless, mostly hidden in the tray. It runs
// the start-up sequence when created, shows the event console, the data source and the WhatsApp
// link, and owns the dispatch timer.
class TFrmMain : public QWidget
{
    Q_OBJECT
public:
    static QString TextoLegenda(); // " [Dravolen Console v2.0]", after the application title

    // The window keeps a reference to `caixas`, which must outlive it.
    explicit TFrmMain(MessageBoxes &caixas, TFrmMainGanchos ganchos = {}, QWidget *parent = nullptr);
    ~TFrmMain() override;

    // One line of the event console; any thread.
    void LogConsole(const QString &Msg, bool IsError = false);
    LogConsoleFn funcaoLog() const;
    EventConsole *console() const { return m_console; }

    MessageBoxes &caixas() const { return m_caixas; }
    QWidget *abaHistorico() const; // tsHistorico, for the history area to fill
    QTimer *tmr_enviarMensagens() const { return m_timer; }
    // Switches the dispatch timer from any thread; the switch happens on the main thread.
    void DefinirTimerEnvio(bool ligado);
    TrayIntegration *bandeja() const { return m_bandeja; }

    QDateTime FHoraInicio;
    std::atomic<qint64> FHoraUltimoEnvio { 0 }; // ms since the epoch of the last hand-over; 0: none yet

    void MinimizarParaBandeja();
    void ExibirNotificacaoBandeja(const QString &texto, QSystemTrayIcon::MessageIcon icone);
    void RestaurarJanela();

    void btnMinimizarClick();
    void btnFecharClick();
    void btnConfigBancoClick();
    void SairdaAplicao1Click();
    void imgBtnAutenticarWhatsappClick();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void AplicarFontes();
    void AtualizarConsole(const QStringList &novas, int removidas);
    void SolicitarEncerramento();
    bool BandejaDisponivel() const;
    // Runs an event handler; what it throws is reported like the application's default error report.
    template <typename F> void Tratar(F &&handler);

    QScopedPointer<Ui::TFrmMain> ui;
    MessageBoxes &m_caixas;
    TFrmMainGanchos m_ganchos;
    EventConsole *m_console;
    TrayIntegration *m_bandeja;
    QTimer *m_timer;
    ProportionalImage *FImgQrcode = nullptr;
    bool m_encerrando = false;
    QPoint m_arrasto; // cursor offset inside the window while it is dragged by hand
    bool m_arrastando = false;
};
