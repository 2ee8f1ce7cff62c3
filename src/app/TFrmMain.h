#pragma once

#include "app/TFrmMainGanchos.h"
#include "config/LogFunction.h"

#include <QDateTime>
#include <QPoint>
#include <QRecursiveMutex>
#include <QScopedPointer>
#include <QSystemTrayIcon>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "whatsapp/WPPTypes.h"

class BandejaSistema;
class ConsoleEventos;
class MessageBoxes;
class ProportionalImage;
class QrCodeServico;
class QLabel;
class QTimer;
class TWPPConnect;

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

    // The window keeps a reference to `caixas` and uses the WhatsApp component `componente` (already
    // given its engine; may be null when there is none); both must outlive the window.
    explicit TFrmMain(
        MessageBoxes &caixas, TWPPConnect *componente, TFrmMainGanchos ganchos = {}, QWidget *parent = nullptr);
    ~TFrmMain() override;

    // One line of the event console; any thread.
    void LogConsole(const QString &Msg, bool IsError = false);
    LogConsoleFn funcaoLog() const;
    ConsoleEventos *console() const { return m_console; }

    QWidget *abaHistorico() const; // tsHistorico, for the history area to fill
    QTimer *tmr_enviarMensagens() const { return m_timer; }
    // In the service, while no valid code can be scanned (WhatsApp Web stopped renewing an unscanned
    // one, or cannot be reached): a new code is asked for when it fires. Null on the desktop, where the
    // link button asks.
    QTimer *tmr_novoQrCode() const { return m_novoQrCode; }
    static constexpr int EsperaNovoQrCodeMs = 10 * 60 * 1000;
    // Switches the dispatch timer from any thread; the switch happens on the main thread.
    void DefinirTimerEnvio(bool ligado);
    BandejaSistema *bandeja() const { return m_bandeja; }

    QDateTime FHoraInicio;
    std::atomic<qint64> FHoraUltimoEnvio { 0 }; // ms since the epoch of the last hand-over; 0: none yet

    void MinimizarParaBandeja();
    void ExibirNotificacaoBandeja(const QString &texto, QSystemTrayIcon::MessageIcon icone);
    void RestaurarJanela();

    // The normal end (the tray menu's command): the message loop ends and the window is torn down.
    // Remembered, so that a request made before the message loop runs (a declined start-up check, a
    // signal while a start-up box is open) still ends the program and stops the rest of the start-up.
    void SolicitarEncerramento();
    bool EncerramentoSolicitado() const { return m_encerramentoSolicitado; }

    void btnMinimizarClick();
    void btnFecharClick();
    void btnConfigBancoClick();
    void SairdaAplicao1Click();
    void imgBtnAutenticarWhatsappClick();

    // The WhatsApp link. Handlers of the component's events may run on any thread: what they change
    // on the window (controls, pictures, the timer) is done on the main thread, in event order.
    void ExibirPainelQrCode();
    void OcultarPainelQrCode();
    void WPPConnect1GetQrCode(const TResultQRCodeClass *result);
    void WPPConnect1Connected();
    void WPPConnect1Disconnected();
    void WPPConnect1DisconnectedBrute();
    void WPPConnect1GetMyNumber();
    void WPPConnect1GetStatus();
    void WPPConnect1ErroAndWarning(const QString &PError, const QString &PInfoAdc);
    // Why no code can be shown (no connection, the code expired), in the QR panel; empty: the code.
    void WPPConnect1AvisoQrCode(const QString &PAviso);
    void WPPConnect1Informacao(const QString &PInfo);
    // The status label's text for a status; none for states the label does not show.
    static std::optional<QString> TextoStatus(TStatusType status);
    // Sending paused after the account's failures until `retomada`: the status label says so
    // ("PAUSADO até 14:35", amber) instead of the link's status, which it shows again once the pause
    // ends (none). Main thread.
    void MostrarPausaEnvios(const std::optional<QDateTime> &retomada);
    static QString TextoPausaEnvios(const QDateTime &retomada, const QDateTime &agora);

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Shared with the handlers connected to the component, so that an event on another thread never
    // reaches a window being destroyed.
    struct Porta
    {
        QRecursiveMutex mutex; // a handler holding it on another thread hands work on through it again
        TFrmMain *janela = nullptr;
    };
    // Runs `acao` on the main thread: now when called there, otherwise queued (dropped when the
    // window is gone by then).
    void NaThreadPrincipal(std::function<void(TFrmMain &)> acao);
    static void NaJanela(const std::shared_ptr<Porta> &porta, std::function<void(TFrmMain &)> acao);
    void MostrarQrCode(const QImage &imagem);
    void MostrarAvisoQrCode(const QString &aviso);
    void MostrarNumero(const QString &numero);
    void ConfigurarWPPConnect1();
    void VincularEventosProjeto();
    template <typename... Args>
    void VincularEvento(void (TWPPConnect::*evento)(Args...), void (TFrmMain::*handler)(Args...));
    void CarregarImagemBotao(const QString &arquivo);
    void DefinirStatus(const QString &texto, const QColor &cor = {});

    void FormCreate();
    void FormShow();
    void AplicarFontes();
    void AtualizarConsole(const QStringList &novas, int removidas);
    void RolarConsoleAoFim();
    bool BandejaDisponivel() const;
    // Runs an event handler; what it throws is reported like the application's default error report.
    template <typename F> void Tratar(F &&handler);

    QScopedPointer<Ui::TFrmMain> ui;
    MessageBoxes &m_caixas;
    TWPPConnect *m_wpp;
    std::shared_ptr<Porta> m_porta;
    QList<QMetaObject::Connection> m_conexoesWpp; // the component's events, through the gate
    TFrmMainGanchos m_ganchos;
    ConsoleEventos *m_console;
    BandejaSistema *m_bandeja;
    QTimer *m_timer;
    std::unique_ptr<QrCodeServico> m_qrCodeServico; // in the service only
    QTimer *m_novoQrCode = nullptr; // in the service only
    ProportionalImage *FImgQrcode = nullptr;
    QLabel *FLblAvisoQrCode = nullptr; // in the QR panel, in place of the code
    bool m_encerrando = false;
    bool m_encerramentoSolicitado = false;
    std::optional<QString> m_numeroInformado; // number already logged for the current connection
    // While sending is paused: the link's status the label will show again (text, style sheet).
    std::optional<std::pair<QString, QString>> m_statusSobPausa;
    bool m_rolarConsoleAoExibir = false; // lines arrived while the console was out of sight
    QPoint m_arrasto; // cursor offset inside the window while it is dragged by hand
    bool m_arrastando = false;
};
