#include "app/TFrmMain.h"
#include "ui_TFrmMain.h"

#include "app/Aplicacao.h"
#include "app/BandejaSistema.h"
#include "app/ConsoleEventos.h"
#include "app/ProportionalImage.h"
#include "app/QrCodeServico.h"
#include "app/VersaoArquivo.h"
#include "config/DataFolder.h"
#include "config/MessageBoxes.h"
#include "database/PainelConexao.h"
#include "dispatch/CicloEnvio.h"
#include "platform/DravolenError.h"
#include "whatsapp/TWPPConnect.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <cstdlib>

namespace {

const QString PrimeiraLinhaConsole = QStringLiteral("Aguardando início do serviço...");

QFont Fonte(const QStringList &familias, int pixels, QFont::Weight peso = QFont::Normal)
{
    // Families in order of preference: the designed ones first, then what a Linux desktop has.
    QFont fonte;
    fonte.setFamilies(familias);
    fonte.setPixelSize(pixels);
    fonte.setWeight(peso);
    return fonte;
}

} // namespace

QString TFrmMain::TextoLegenda()
{
    return QStringLiteral(" [Dravolen Console v2.0]");
}

template <typename F> void TFrmMain::Tratar(F &&handler)
{
    QString texto;
    try {
        handler();
        return;
    } catch (const DravolenError &erro) {
        texto = erro.message();
    } catch (const std::exception &erro) {
        texto = QString::fromLocal8Bit(erro.what());
    }
    // Logged first: on a machine nobody watches, the box may never be read. A service's box would only
    // be the same line again.
    LogConsole(texto, true);
    if (!m_ganchos.ModoServico)
        m_caixas.error(texto);
}

TFrmMain::TFrmMain(MessageBoxes &caixas, TWPPConnect *componente, TFrmMainGanchos ganchos, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::TFrmMain)
    , m_caixas(caixas)
    , m_wpp(componente)
    , m_porta(std::make_shared<Porta>())
    , m_ganchos(std::move(ganchos))
    , m_console(new ConsoleEventos(PrimeiraLinhaConsole, this))
    , m_bandeja(new BandejaSistema(this))
    , m_timer(new QTimer(this))
{
    ui->setupUi(this);
    ui->PageControl1->setCurrentWidget(ui->tsHistorico);
    // A log has nothing to undo, and an undo history would keep every line ever shown, the dropped ones
    // included (also in the document's text buffer, which is compacted only without one).
    ui->memLog->setUndoRedoEnabled(false);
    ui->memLog->setPlainText(PrimeiraLinhaConsole);
    AplicarFontes();

    if (m_ganchos.ModoServico) {
        m_qrCodeServico = std::make_unique<QrCodeServico>(funcaoLog());
        // Nobody clicks the link button of a service: a phone may come to be linked hours later.
        m_novoQrCode = new QTimer(this);
        m_novoQrCode->setObjectName(QStringLiteral("tmr_novoQrCode"));
        m_novoQrCode->setSingleShot(true);
        m_novoQrCode->setInterval(EsperaNovoQrCodeMs);
        connect(m_novoQrCode, &QTimer::timeout, this, [this] {
            if (m_wpp && !m_wpp->Auth(false))
                Tratar([this] { imgBtnAutenticarWhatsappClick(); });
        });
    }

    m_timer->setObjectName(QStringLiteral("tmr_enviarMensagens"));
    m_timer->setInterval(CicloEnvio::IntervaloPassoMs);

    connect(m_console, &ConsoleEventos::linhasAdicionadas, this, &TFrmMain::AtualizarConsole);
    connect(ui->btnMinimizar, &QPushButton::clicked, this, [this] { Tratar([this] { btnMinimizarClick(); }); });
    connect(ui->btnFechar, &QPushButton::clicked, this, [this] { Tratar([this] { btnFecharClick(); }); });
    connect(ui->btnConfigBanco, &QPushButton::clicked, this, [this] { Tratar([this] { btnConfigBancoClick(); }); });
    connect(ui->imgBtnAutenticarWhatsapp, &QToolButton::clicked, this,
        [this] { Tratar([this] { imgBtnAutenticarWhatsappClick(); }); });
    connect(m_bandeja, &BandejaSistema::restaurarSolicitado, this, [this] { Tratar([this] { RestaurarJanela(); }); });
    connect(
        m_bandeja, &BandejaSistema::finalizarSolicitado, this, [this] { Tratar([this] { SairdaAplicao1Click(); }); });
    connect(m_timer, &QTimer::timeout, this, [this] {
        if (m_ganchos.tmr_enviarMensagensTimer)
            Tratar([this] { m_ganchos.tmr_enviarMensagensTimer(*this); });
    });
    ui->pnlTopo->installEventFilter(this);
    ui->lblTitle->installEventFilter(this);
    ui->memLog->installEventFilter(this);

    if (m_ganchos.MontarControles)
        m_ganchos.MontarControles(*this);

    m_porta->janela = this;
    ConfigurarWPPConnect1();
    VincularEventosProjeto();

    DefinirPainelConexao([this](const TextosPainelConexao &textos) {
        ui->lblInfoDriver->setText(textos.driver);
        ui->lblInfoHost->setText(textos.host);
        ui->lblInfoPorta->setText(textos.porta);
        ui->lblInfoDatabase->setText(textos.database);
        ui->lblTempoExecucao->setText(FHoraInicio.toString(QStringLiteral("dd/MM/yyyy HH:mm")));
    });

    FormCreate();
}

TFrmMain::~TFrmMain()
{
    {
        // From here on the component's events, on whatever thread, no longer reach the window.
        QMutexLocker trava(&m_porta->mutex);
        m_porta->janela = nullptr;
    }
    for (const QMetaObject::Connection &conexao : std::as_const(m_conexoesWpp))
        disconnect(conexao);
    DefinirPainelConexao({});
    if (m_qrCodeServico)
        m_qrCodeServico->Remover();
    // FormDestroy.
    LogConsole(QStringLiteral("Encerrando aplicação..."), false);
}

void TFrmMain::FormCreate()
{
    const QString executavel = QCoreApplication::applicationFilePath();
    ui->lblversion->setText(QStringLiteral("Versão: ") + ObterVersaoArquivo(executavel) + QStringLiteral(" - ")
        + ObterDataCompilacao(executavel));

    // What the start-up steps throw ends the sequence there, as an uncaught error would; the window
    // stays usable and the user can still link WhatsApp with the link button.
    Tratar([this] {
        if (m_ganchos.VincularEventosWhatsApp)
            m_ganchos.VincularEventosWhatsApp(*this);

        FHoraUltimoEnvio = 0;
        // Kept on purpose: relative drop-folder and attachment paths are resolved against the working
        // directory, which is therefore the program's folder.
        if (!CaminhoAplicacao().isEmpty())
            QDir::setCurrent(CaminhoAplicacao());
        FHoraInicio = QDateTime::currentDateTime();
        ui->lblTempoExecucao->setText(FHoraInicio.toString(QStringLiteral("dd/MM/yyyy HH:mm")));

        ui->lblStatusWhatsapp->setText(QStringLiteral("Aguardando Inicialização..."));
        ui->lblNumConnected->setText(QStringLiteral("---"));

        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        setWindowTitle(TituloAplicacao() + TextoLegenda());
        ui->lblTitle->setText(QStringLiteral("DRAVOLEN SERVICE"));

        FImgQrcode = new ProportionalImage(ui->pnlQrCodeContainer);
        FImgQrcode->setObjectName(QStringLiteral("FImgQrcode"));
        ui->pnlQrCodeContainer->layout()->addWidget(FImgQrcode);
        FImgQrcode->hide();
        FLblAvisoQrCode = new QLabel(ui->pnlQrCodeContainer);
        FLblAvisoQrCode->setObjectName(QStringLiteral("FLblAvisoQrCode"));
        FLblAvisoQrCode->setAlignment(Qt::AlignCenter);
        FLblAvisoQrCode->setWordWrap(true);
        FLblAvisoQrCode->setStyleSheet(QStringLiteral("color: black; font-size: 14pt;"));
        ui->pnlQrCodeContainer->layout()->addWidget(FLblAvisoQrCode);
        FLblAvisoQrCode->hide();
        // Something to click before the first connect or disconnect: the disconnected picture, or a
        // text where the pictures are missing.
        ui->imgBtnAutenticarWhatsapp->setToolTip(QStringLiteral("Conectar WhatsApp"));
        ui->imgBtnAutenticarWhatsapp->setText(QStringLiteral("QR"));
        CarregarImagemBotao(QStringLiteral("WhatsApp_30px_2.png"));

        LogConsole(QStringLiteral("Sistema Iniciado."), false);
        LogConsole(QStringLiteral("Carregando configurações..."), false);

        // Once the end is asked for (the check declined, a signal), the rest would only add boxes on
        // the way out.
        if (m_ganchos.TestarConexaoInicial)
            m_ganchos.TestarConexaoInicial(*this);
        if (m_encerramentoSolicitado)
            return;
        if (m_ganchos.RecuperarEnviosSemConfirmacao)
            m_ganchos.RecuperarEnviosSemConfirmacao(*this);
        if (m_encerramentoSolicitado)
            return;
        if (m_ganchos.DefinirDatasHistorico)
            m_ganchos.DefinirDatasHistorico(*this);
        if (m_encerramentoSolicitado)
            return;
        imgBtnAutenticarWhatsappClick();
        // Passes run before the link too: they send nothing, but those who watch the program see it
        // alive and waiting for WhatsApp rather than stopped.
        if (!m_encerramentoSolicitado)
            m_timer->start();
    });
}

void TFrmMain::AplicarFontes()
{
    const QStringList segoe { QStringLiteral("Segoe UI"), QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans"),
        QStringLiteral("Sans Serif") };
    QStringList semibold = segoe;
    semibold.prepend(QStringLiteral("Segoe UI Semibold"));

    setFont(Fonte(segoe, 12));
    ui->lblTitle->setFont(Fonte(semibold, 21, QFont::DemiBold));
    ui->btnMinimizar->setFont(Fonte(segoe, 21, QFont::Bold));
    ui->btnConfigBanco->setFont(Fonte(segoe, 11, QFont::Bold));
    ui->btnFechar->setFont(Fonte(segoe, 16, QFont::Bold));
    ui->lblStatusWhatsapp->setFont(Fonte(semibold, 15, QFont::DemiBold));
    ui->lblNumConnected->setFont(Fonte(segoe, 13));
    ui->lblInfoBancoTitulo->setFont(Fonte(segoe, 13, QFont::Bold));
    ui->lblInicioTitulo->setFont(Fonte(segoe, 13, QFont::Bold));
    ui->lblConsoleTitle->setFont(Fonte(segoe, 13, QFont::Bold));

    QFont mono = Fonte({ QStringLiteral("Consolas"), QStringLiteral("DejaVu Sans Mono"),
                           QStringLiteral("Liberation Mono"), QStringLiteral("Monospace") },
        12);
    mono.setStyleHint(QFont::TypeWriter);
    ui->memLog->setFont(mono);
}

void TFrmMain::LogConsole(const QString &Msg, bool IsError)
{
    m_console->LogConsole(Msg, IsError);
}

LogConsoleFn TFrmMain::funcaoLog() const
{
    return m_console->funcao();
}

QWidget *TFrmMain::abaHistorico() const
{
    return ui->tsHistorico;
}

void TFrmMain::DefinirTimerEnvio(bool ligado)
{
    QMetaObject::invokeMethod(
        m_timer,
        [timer = m_timer, ligado] {
            if (ligado)
                timer->start();
            else
                timer->stop();
        },
        QThread::currentThread() == thread() ? Qt::DirectConnection : Qt::QueuedConnection);
}

void TFrmMain::AtualizarConsole(const QStringList &novas, int removidas)
{
    QTextDocument *documento = ui->memLog->document();
    if (removidas > 0) {
        // The first line stays; the oldest lines after it go.
        const QTextBlock primeiraMantida = documento->findBlockByNumber(1 + removidas);
        QTextCursor cursor(documento);
        if (primeiraMantida.isValid()) {
            cursor.setPosition(documento->findBlockByNumber(1).position());
            cursor.setPosition(primeiraMantida.position(), QTextCursor::KeepAnchor);
        } else {
            cursor.setPosition(documento->firstBlock().position() + documento->firstBlock().length() - 1);
            cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        }
        cursor.removeSelectedText();
    }
    if (!novas.isEmpty())
        ui->memLog->appendPlainText(novas.join(u'\n'));
    RolarConsoleAoFim();
    // Out of sight (another tab, or the window in the tray) the scroll range is not laid out yet, so
    // the newest line is brought into view again once the console shows.
    if (!ui->memLog->isVisible())
        m_rolarConsoleAoExibir = true;
}

void TFrmMain::RolarConsoleAoFim()
{
    QScrollBar *barra = ui->memLog->verticalScrollBar();
    barra->setValue(barra->maximum());
}

void TFrmMain::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    FormShow();
}

void TFrmMain::FormShow()
{
    // Halves of the primary screen, not of the work area, at every show: back from the tray centred.
    const QScreen *tela = QGuiApplication::primaryScreen();
    if (!tela)
        return;
    const QSize tamanho = tela->geometry().size();
    move(tamanho.width() / 2 - width() / 2, tamanho.height() / 2 - height() / 2);
}

bool TFrmMain::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->memLog && event->type() == QEvent::Show && m_rolarConsoleAoExibir) {
        // Queued: the scroll range is laid out after the show.
        m_rolarConsoleAoExibir = false;
        QMetaObject::invokeMethod(this, &TFrmMain::RolarConsoleAoFim, Qt::QueuedConnection);
    }
    if (watched == ui->pnlTopo || watched == ui->lblTitle) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            // The window manager moves the window when it can; otherwise it follows the mouse here.
            if (windowHandle() && windowHandle()->startSystemMove())
                return true;
            m_arrastando = true;
            m_arrasto = mouse->globalPosition().toPoint() - pos();
            return true;
        }
        case QEvent::MouseMove:
            if (m_arrastando) {
                move(static_cast<QMouseEvent *>(event)->globalPosition().toPoint() - m_arrasto);
                return true;
            }
            break;
        case QEvent::MouseButtonRelease:
            if (m_arrastando) {
                m_arrastando = false;
                return true;
            }
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TFrmMain::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // ApplicationEvents1Minimize: minimising from the taskbar also goes to the tray.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && isVisible() && BandejaDisponivel())
        QMetaObject::invokeMethod(this, &TFrmMain::MinimizarParaBandeja, Qt::QueuedConnection);
}

void TFrmMain::closeEvent(QCloseEvent *event)
{
    // Closed by the window manager (taskbar): the program ends like the tray menu's command.
    event->accept();
    if (!m_encerrando)
        SolicitarEncerramento();
}

void TFrmMain::MinimizarParaBandeja()
{
    // A service has no desktop: nothing to hide, and no tray to notify.
    if (m_ganchos.ModoServico)
        return;
    ExibirNotificacaoBandeja(QStringLiteral("Dravolen rodando em segundo plano."), QSystemTrayIcon::Information);
    if (BandejaDisponivel())
        hide();
    else
        showMinimized();
}

void TFrmMain::ExibirNotificacaoBandeja(const QString &texto, QSystemTrayIcon::MessageIcon icone)
{
    m_bandeja->ExibirNotificacao(texto, icone);
}

void TFrmMain::RestaurarJanela()
{
    m_bandeja->Ocultar();
    showNormal();
    raise();
    activateWindow();
}

void TFrmMain::btnMinimizarClick()
{
    MinimizarParaBandeja();
}

void TFrmMain::btnFecharClick()
{
    if (!m_caixas.question(QStringLiteral("Deseja realmente encerrar o Dravolen?\r\nO envio de mensagens será "
                                          "interrompido.")))
        return;
    LogConsole(QStringLiteral("Iniciando encerramento seguro..."), false);
    m_timer->stop();
    m_bandeja->Ocultar();
    m_encerrando = true;
    // Background work gets half a second; then the process ends without any teardown, and records
    // left awaiting confirmation go back to the queue at the next start.
    QTimer::singleShot(500, this, [this] {
        if (m_ganchos.EncerrarProcesso) {
            m_ganchos.EncerrarProcesso(0);
            return;
        }
        std::fflush(stderr);
        std::_Exit(0);
    });
}

void TFrmMain::btnConfigBancoClick()
{
    if (m_ganchos.btnConfigBancoClick)
        m_ganchos.btnConfigBancoClick(*this);
}

void TFrmMain::SairdaAplicao1Click()
{
    SolicitarEncerramento();
}

void TFrmMain::SolicitarEncerramento()
{
    m_encerramentoSolicitado = true;
    if (m_ganchos.SolicitarEncerramento) {
        m_ganchos.SolicitarEncerramento();
        return;
    }
    // exit(), not quit(): quit() does nothing before the message loop runs, and a queued one is taken
    // by the next box's loop. exit() ends every running loop, an open box's included; a request made
    // before the message loop runs is read by main() through EncerramentoSolicitado.
    QCoreApplication::exit(0);
}

bool TFrmMain::BandejaDisponivel() const
{
    return m_ganchos.BandejaDisponivel ? m_ganchos.BandejaDisponivel() : QSystemTrayIcon::isSystemTrayAvailable();
}
