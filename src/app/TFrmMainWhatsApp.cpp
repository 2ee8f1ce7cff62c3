// The console window's side of the WhatsApp link: the link button, the QR panel, the status and
// number labels, and the component's events.
#include "app/TFrmMain.h"
#include "ui_TFrmMain.h"

#include "app/ConsoleEventos.h"
#include "app/ProportionalImage.h"
#include "app/QrCodeServico.h"
#include "config/DataFolder.h"
#include "whatsapp/TWPPConnect.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>

void TFrmMain::NaThreadPrincipal(std::function<void(TFrmMain &)> acao)
{
    NaJanela(m_porta, std::move(acao));
}

void TFrmMain::NaJanela(const std::shared_ptr<Porta> &porta, std::function<void(TFrmMain &)> acao)
{
    QMutexLocker trava(&porta->mutex);
    TFrmMain *janela = porta->janela;
    if (!janela)
        return;
    if (QThread::currentThread() == janela->thread()) {
        trava.unlock();
        acao(*janela);
        return;
    }
    // Posted while the lock keeps the window alive; a window destroyed later discards the call.
    QMetaObject::invokeMethod(
        janela, [janela, acao = std::move(acao)] { acao(*janela); }, Qt::QueuedConnection);
}

void TFrmMain::ConfigurarWPPConnect1()
{
    if (!m_wpp)
        return;
    m_wpp->InjectJS.AutoUpdate = false;
    m_wpp->InjectJS.AutoUpdateTimeOut = 10;
    m_wpp->Config.AutoDelay = 1000;
    m_wpp->AjustNumber.DDIDefault = 55;
    m_wpp->AjustNumber.LengthPhone = 8;
    m_wpp->setFormQrCodeType(TFormQrCodeType::Ft_Http);
}

template <typename... Args>
void TFrmMain::VincularEvento(void (TWPPConnect::*evento)(Args...), void (TFrmMain::*handler)(Args...))
{
    // Direct: result objects live only during the event, and the state read (Status, MyNumber) must
    // be the event's. The connection holds the shared gate, never the window itself: on another thread
    // the handler runs with the gate locked, so the window cannot be destroyed under it, and an event
    // racing the destruction finds the gate closed. Its context is the component, not the window: Qt
    // reads an emission's receiver without a lock, so a window being destroyed on the main thread must
    // never be one (the destructor closes the gate, then disconnects).
    m_conexoesWpp.append(connect(
        m_wpp, evento, m_wpp,
        [porta = m_porta, handler](Args... args) {
            QMutexLocker trava(&porta->mutex);
            TFrmMain *janela = porta->janela;
            if (!janela)
                return;
            // On the main thread the window cannot go meanwhile; the gate stays free for the rest.
            if (QThread::currentThread() == janela->thread())
                trava.unlock();
            (janela->*handler)(args...);
        },
        Qt::DirectConnection));
}

void TFrmMain::VincularEventosProjeto()
{
    if (!m_wpp)
        return;
    VincularEvento(&TWPPConnect::OnGetQrCode, &TFrmMain::WPPConnect1GetQrCode);
    VincularEvento(&TWPPConnect::OnConnected, &TFrmMain::WPPConnect1Connected);
    VincularEvento(&TWPPConnect::OnDisconnected, &TFrmMain::WPPConnect1Disconnected);
    VincularEvento(&TWPPConnect::OnDisconnectedBrute, &TFrmMain::WPPConnect1DisconnectedBrute);
    VincularEvento(&TWPPConnect::OnGetMyNumber, &TFrmMain::WPPConnect1GetMyNumber);
    VincularEvento(&TWPPConnect::OnGetStatus, &TFrmMain::WPPConnect1GetStatus);
    VincularEvento(&TWPPConnect::OnErroAndWarning, &TFrmMain::WPPConnect1ErroAndWarning);
    VincularEvento(&TWPPConnect::OnAvisoQrCode, &TFrmMain::WPPConnect1AvisoQrCode);
    VincularEvento(&TWPPConnect::OnInformacao, &TFrmMain::WPPConnect1Informacao);
}

void TFrmMain::imgBtnAutenticarWhatsappClick()
{
    if (!m_wpp)
        return;
    if (m_wpp->Auth(false)) {
        LogConsole(QStringLiteral("Solicitando Logout..."), false);
        OcultarPainelQrCode();
        m_wpp->Logout();
        return;
    }
    LogConsole(QStringLiteral("Solicitando QRCode..."), false);
    ExibirPainelQrCode();
    m_wpp->setFormQrCodeType(TFormQrCodeType::Ft_None);
    m_wpp->FormQrCodeStart(true);
    if (!m_wpp->FormQrCodeShowing())
        m_wpp->setFormQrCodeShowing(true);
}

void TFrmMain::ExibirPainelQrCode()
{
    NaThreadPrincipal([](TFrmMain &frm) {
        frm.FImgQrcode->show();
        frm.ui->pnlQrCodeContainer->show();
        frm.DefinirStatus(QStringLiteral("Escaneie o QRCode"));
    });
}

void TFrmMain::OcultarPainelQrCode()
{
    NaThreadPrincipal([](TFrmMain &frm) {
        frm.FImgQrcode->hide();
        frm.ui->pnlQrCodeContainer->hide();
    });
}

void TFrmMain::WPPConnect1GetQrCode(const TResultQRCodeClass *result)
{
    if (!result || result->AQrCode.isEmpty())
        return;
    // A copy: the component's object is gone once the event returns.
    NaThreadPrincipal([imagem = result->AQrCodeImage.copy(), texto = result->ATexto](TFrmMain &frm) {
        frm.MostrarQrCode(imagem);
        if (frm.m_qrCodeServico)
            frm.m_qrCodeServico->Mostrar(texto, imagem);
    });
}

void TFrmMain::MostrarQrCode(const QImage &imagem)
{
    FLblAvisoQrCode->hide();
    FImgQrcode->show();
    ui->pnlQrCodeContainer->show();
    FImgQrcode->setImage(imagem);
}

void TFrmMain::WPPConnect1Connected()
{
    NaThreadPrincipal([](TFrmMain &frm) {
        frm.OcultarPainelQrCode();
        if (frm.m_qrCodeServico)
            frm.m_qrCodeServico->Remover();
        if (frm.m_novoQrCode)
            frm.m_novoQrCode->stop();
        frm.ui->imgBtnAutenticarWhatsapp->setToolTip(QStringLiteral("Desconectar WhatsApp"));
        frm.ui->imgBtnAutenticarWhatsapp->setText(QStringLiteral("Sair")); // shown only without a picture
        frm.CarregarImagemBotao(QStringLiteral("WhatsApp_30px_1.png"));
        if (frm.m_wpp)
            frm.m_wpp->GetMe();
        frm.m_timer->start();
        frm.LogConsole(QStringLiteral("WHATSAPP CONECTADO!"), false);
        frm.DefinirStatus(QStringLiteral("ONLINE"), QColor(0x00, 0xFF, 0x00));
        frm.MinimizarParaBandeja();
    });
}

void TFrmMain::WPPConnect1Disconnected()
{
    // The QR panel, the number and the dispatch timer stay as they are: the pass itself sends
    // nothing while the account is not authenticated.
    NaThreadPrincipal([](TFrmMain &frm) {
        frm.ui->imgBtnAutenticarWhatsapp->setToolTip(QStringLiteral("Conectar WhatsApp"));
        frm.ui->imgBtnAutenticarWhatsapp->setText(QStringLiteral("QR"));
        frm.CarregarImagemBotao(QStringLiteral("WhatsApp_30px_2.png"));
        frm.LogConsole(QStringLiteral("WhatsApp Desconectado."), true);
        frm.m_numeroInformado.reset();
        frm.DefinirStatus(QStringLiteral("OFFLINE"), QColor(0xFF, 0x00, 0x00));
    });
}

void TFrmMain::WPPConnect1AvisoQrCode(const QString &PAviso)
{
    NaThreadPrincipal([PAviso](TFrmMain &frm) {
        frm.MostrarAvisoQrCode(PAviso);
        // The code in the file is no longer valid either.
        if (frm.m_qrCodeServico && !PAviso.isEmpty())
            frm.m_qrCodeServico->Remover();
        if (!frm.m_novoQrCode)
            return;
        if (PAviso.isEmpty()) {
            frm.m_novoQrCode->stop();
        } else if (!frm.m_novoQrCode->isActive()) {
            frm.m_novoQrCode->start();
            const QDateTime quando = QDateTime::currentDateTime().addMSecs(frm.m_novoQrCode->interval());
            frm.LogConsole(QStringLiteral("Nenhum QRCode válido para escanear: um novo será pedido às ")
                    + quando.toString(QStringLiteral("HH:mm")) + u'.',
                false);
        }
    });
}

void TFrmMain::MostrarAvisoQrCode(const QString &aviso)
{
    if (aviso.isEmpty()) {
        FLblAvisoQrCode->hide();
        FImgQrcode->show();
        return;
    }
    // The code on show is no longer valid: a blank frame would tell nothing, a dead code would mislead.
    FImgQrcode->setImage(QImage());
    FImgQrcode->hide();
    FLblAvisoQrCode->setText(aviso);
    FLblAvisoQrCode->show();
    ui->pnlQrCodeContainer->show();
}

void TFrmMain::WPPConnect1DisconnectedBrute()
{
    LogConsole(QStringLiteral("Desconexão forçada pelo aparelho."), true);
}

void TFrmMain::WPPConnect1GetMyNumber()
{
    const QString numero = m_wpp ? m_wpp->MyNumber() : QString();
    NaThreadPrincipal([numero](TFrmMain &frm) { frm.MostrarNumero(numero); });
}

void TFrmMain::MostrarNumero(const QString &numero)
{
    ui->lblNumConnected->setText(numero);
    // The component learns the number at every connect and GetMe asks again: one line a connection.
    if (m_numeroInformado == numero)
        return;
    m_numeroInformado = numero;
    LogConsole(QStringLiteral("Número Autenticado: ") + numero, false);
}

void TFrmMain::WPPConnect1GetStatus()
{
    if (!m_wpp)
        return;
    if (const std::optional<QString> texto = TextoStatus(m_wpp->Status()))
        NaThreadPrincipal([texto = *texto](TFrmMain &frm) { frm.DefinirStatus(texto); });
}

void TFrmMain::WPPConnect1ErroAndWarning(const QString &PError, const QString &PInfoAdc)
{
    LogConsole(PError + QStringLiteral(" - ") + PInfoAdc, true);
}

void TFrmMain::WPPConnect1Informacao(const QString &PInfo)
{
    LogConsole(PInfo, false);
}

std::optional<QString> TFrmMain::TextoStatus(TStatusType status)
{
    switch (status) {
    case TStatusType::Inject_Initialized:
        return QStringLiteral("Autenticado");
    case TStatusType::Inject_Initializing:
        return QStringLiteral("Inicializando...");
    case TStatusType::Server_Disconnected:
        return QStringLiteral("Desconectado");
    case TStatusType::Server_Connected:
        return QStringLiteral("Conectado");
    case TStatusType::Server_Connecting:
        return QStringLiteral("Conectando...");
    case TStatusType::Server_TimeOut:
        return QStringLiteral("Timeout");
    default:
        return std::nullopt;
    }
}

void TFrmMain::CarregarImagemBotao(const QString &arquivo)
{
    const QString caminho = CaminhoAplicacao() + QStringLiteral("Assets") + QDir::separator() + QStringLiteral("Img")
        + QDir::separator() + arquivo;
    // A missing or unreadable picture leaves the button as it was.
    if (!QFileInfo::exists(caminho))
        return;
    const QPixmap imagem(caminho);
    if (!imagem.isNull())
        ui->imgBtnAutenticarWhatsapp->setIcon(QIcon(imagem));
}

void TFrmMain::DefinirStatus(const QString &texto, const QColor &cor)
{
    const QString estilo = cor.isValid() ? QStringLiteral("color: %1;").arg(cor.name()) : QString();
    if (m_statusSobPausa) {
        // Shown once the pause ends.
        m_statusSobPausa->first = texto;
        if (!estilo.isEmpty())
            m_statusSobPausa->second = estilo;
        return;
    }
    ui->lblStatusWhatsapp->setText(texto);
    if (!estilo.isEmpty())
        ui->lblStatusWhatsapp->setStyleSheet(estilo);
}

QString TFrmMain::TextoPausaEnvios(const QDateTime &retomada, const QDateTime &agora)
{
    const QDateTime local = retomada.toLocalTime();
    const QString hora = local.date() == agora.toLocalTime().date() ? local.toString(QStringLiteral("HH:mm"))
                                                                    : local.toString(QStringLiteral("dd/MM HH:mm"));
    return QStringLiteral("PAUSADO até ") + hora;
}

void TFrmMain::MostrarPausaEnvios(const std::optional<QDateTime> &retomada)
{
    QLabel *rotulo = ui->lblStatusWhatsapp;
    if (retomada) {
        if (!m_statusSobPausa)
            m_statusSobPausa.emplace(rotulo->text(), rotulo->styleSheet());
        rotulo->setText(TextoPausaEnvios(*retomada, QDateTime::currentDateTime()));
        rotulo->setStyleSheet(QStringLiteral("color: #FFB000;"));
        return;
    }
    if (!m_statusSobPausa)
        return;
    rotulo->setText(m_statusSobPausa->first);
    rotulo->setStyleSheet(m_statusSobPausa->second);
    m_statusSobPausa.reset();
}
