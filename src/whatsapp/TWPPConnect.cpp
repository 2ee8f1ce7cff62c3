// The component's operations and state. Its queue, look-ups and the engine's events live in
// TWPPConnectFila.cpp, TWPPConnectConsultas.cpp and TWPPConnectEventos.cpp.
#include "whatsapp/TWPPConnect.h"

#include "platform/DravolenError.h"
#include "whatsapp/TWPPConnectPrivate.h"
#include "whatsapp/WPPEnvio.h"
#include "whatsapp/WPPNumero.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QThread>

namespace {

// The component's own messages, as OnErroAndWarning and error responses carry them.
QString txtNumeroInvalido()
{
    return QStringLiteral("Número de telefone inválido");
}
QString txtMensagemEmBranco()
{
    return QStringLiteral("Mensagem em branco");
}
QString txtArquivoNaoEncontrado()
{
    return QStringLiteral("Arquivo não encontrado");
}
QString txtArquivoIlegivel()
{
    return QStringLiteral("Não foi possível ler o arquivo");
}
QString txtArquivoVazio()
{
    return QStringLiteral("Arquivo vazio");
}

} // namespace

QString TWPPConnect::Private::txtNaoAutenticado()
{
    return QStringLiteral("WhatsApp não autenticado");
}

QString TWPPConnect::Private::txtSemMotor()
{
    return QStringLiteral("Motor do WhatsApp não definido");
}

QString TWPPConnect::Private::txtConsultasEncerradas()
{
    return QStringLiteral("O programa está sendo encerrado");
}

TWPPConnect::TWPPConnect(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>(this))
{
    registerWPPMetaTypes();
}

TWPPConnect::~TWPPConnect()
{
    if (!d->engine)
        return;
    QThread *linha = d->engine->thread();
    if (!linha || linha == QThread::currentThread() || !linha->isRunning())
        d->encerrar();
    else
        QMetaObject::invokeMethod(
            d->engine.get(), [this] { d->encerrar(); }, Qt::BlockingQueuedConnection);
    d->engine.reset();
}

void TWPPConnect::setEngine(std::unique_ptr<TWPPEngine> engine)
{
    Q_ASSERT(!d->engine);
    if (!engine || d->engine)
        return;
    d->engine = std::move(engine);
    d->contexto = new QObject;
    d->espera = new QTimer(d->contexto);
    d->espera->setSingleShot(true);
    connect(d->espera, &QTimer::timeout, d->contexto, [this] { d->esperaTerminada(); });
    d->conectarMotor();
    d->contexto->moveToThread(d->engine->thread());
}

TWPPEngine *TWPPConnect::engine() const
{
    return d->engine.get();
}

bool TWPPConnect::Auth(bool PRaise)
{
    const bool autenticado = d->authenticated.load();
    if (!autenticado && PRaise)
        throw DravolenError(Private::txtNaoAutenticado());
    return autenticado;
}

bool TWPPConnect::Authenticated() const
{
    return d->authenticated.load();
}

TStatusType TWPPConnect::Status() const
{
    return d->status.load();
}

QString TWPPConnect::MyNumber() const
{
    QMutexLocker trava(&d->numeroMutex);
    return d->myNumber;
}

TFormQrCodeType TWPPConnect::FormQrCodeType() const
{
    return d->formQrCodeType.load();
}

void TWPPConnect::setFormQrCodeType(TFormQrCodeType type)
{
    d->formQrCodeType.store(type);
}

bool TWPPConnect::FormQrCodeShowing() const
{
    return d->formQrCodeShowing.load();
}

void TWPPConnect::setFormQrCodeShowing(bool showing)
{
    d->formQrCodeShowing.store(showing);
}

void TWPPConnect::FormQrCodeStart(bool PViewForm)
{
    d->formQrCodeShowing.store(PViewForm);
    d->enfileirar({ true, [this] {
                       d->garantirIniciado();
                       d->engine->requestQrCode();
                   } });
}

void TWPPConnect::Logout()
{
    d->enfileirar({ true, [this] {
                       d->garantirIniciado();
                       d->engine->logout();
                   } });
}

void TWPPConnect::GetMe()
{
    d->enfileirar({ true, [this] {
                       d->garantirIniciado();
                       d->engine->getMe();
                   } });
}

void TWPPConnect::GetPnLidEntry(const QString &vNumber)
{
    const QString endereco = AjustarNumeroWhatsApp(vNumber, AjustNumber.DDIDefault, AjustNumber.LengthPhone);
    if (endereco.isEmpty()) {
        d->recusar(txtNumeroInvalido(), vNumber);
        return;
    }
    d->enfileirar({ true, [this, endereco] {
                       d->garantirIniciado();
                       d->engine->getPnLidEntry(endereco);
                   } });
}

std::optional<TWPPRecusa> TWPPConnect::SendTextMessageEx(const QString &phoneNumber, const QString &content,
    const QString &options, const QString &xSeuID, const QString &xSeuID2, const QString &xSeuID3,
    const QString &xSeuID4, const QString &xMensagemId)
{
    // The Ex sends take an address ("...@c.us") and no bare number.
    if (!phoneNumber.contains(u'@'))
        return d->recusar(txtNumeroInvalido(), phoneNumber);
    if (content.trimmed().isEmpty())
        return d->recusar(txtMensagemEmBranco(), phoneNumber);
    TWPPSendRequest pedido;
    pedido.kind = TWPPSendRequest::Kind::TextEx;
    pedido.address = phoneNumber.trimmed();
    pedido.text = content;
    pedido.options = options;
    pedido.seuID = xSeuID;
    pedido.seuID2 = xSeuID2;
    pedido.seuID3 = xSeuID3;
    pedido.seuID4 = xSeuID4;
    pedido.messageId = IdMensagemPara(xMensagemId, pedido.address);
    d->enviar(std::move(pedido));
    return std::nullopt;
}

std::optional<TWPPRecusa> TWPPConnect::SendFileMessageEx(const QString &phoneNumber, const QString &PFileName,
    const QString &xSeuID, const QString &pMessage, bool pIsSticker, const QString &xSeuID2, const QString &xSeuID3,
    const QString &xSeuID4, const QString &xMensagemId)
{
    if (!phoneNumber.contains(u'@'))
        return d->recusar(txtNumeroInvalido(), phoneNumber);
    QByteArray conteudo;
    if (std::optional<TWPPRecusa> recusa = d->lerAnexo(PFileName, conteudo))
        return recusa;
    return SendFileMessageEx(
        phoneNumber, PFileName, conteudo, xSeuID, pMessage, pIsSticker, xSeuID2, xSeuID3, xSeuID4, xMensagemId);
}

std::optional<TWPPRecusa> TWPPConnect::SendFileMessageEx(const QString &phoneNumber, const QString &PFileName,
    const QByteArray &PConteudo, const QString &xSeuID, const QString &pMessage, bool pIsSticker,
    const QString &xSeuID2, const QString &xSeuID3, const QString &xSeuID4, const QString &xMensagemId)
{
    Q_UNUSED(pIsSticker); // files always go as documents or media, never as stickers
    if (!phoneNumber.contains(u'@'))
        return d->recusar(txtNumeroInvalido(), phoneNumber);
    TWPPSendRequest pedido;
    if (std::optional<TWPPRecusa> recusa = d->anexar(PFileName, PConteudo, pedido))
        return recusa;
    pedido.kind = TWPPSendRequest::Kind::FileEx;
    pedido.address = phoneNumber.trimmed();
    pedido.text = pMessage;
    pedido.seuID = xSeuID;
    pedido.seuID2 = xSeuID2;
    pedido.seuID3 = xSeuID3;
    pedido.seuID4 = xSeuID4;
    pedido.messageId = IdMensagemPara(xMensagemId, pedido.address);
    d->enviar(std::move(pedido));
    return std::nullopt;
}

QString TWPPConnect::EnderecoEnvio(const QString &PNumberPhone) const
{
    return AjustarNumeroWhatsApp(PNumberPhone, AjustNumber.DDIDefault, AjustNumber.LengthPhone);
}

std::optional<TWPPRecusa> TWPPConnect::Send(
    const QString &PNumberPhone, const QString &PMessage, const QString &PEtapa, const QString &xMensagemId)
{
    Q_UNUSED(PEtapa); // a label of the caller's own, not sent
    const QString endereco = EnderecoEnvio(PNumberPhone);
    if (endereco.isEmpty())
        return d->recusar(txtNumeroInvalido(), PNumberPhone);
    if (PMessage.trimmed().isEmpty())
        return d->recusar(txtMensagemEmBranco(), endereco);
    TWPPSendRequest pedido;
    pedido.kind = TWPPSendRequest::Kind::Text;
    pedido.address = endereco;
    pedido.text = PMessage;
    pedido.messageId = IdMensagemPara(xMensagemId, endereco);
    d->enviar(std::move(pedido));
    return std::nullopt;
}

std::optional<TWPPRecusa> TWPPConnect::SendFile(
    const QString &PNumberPhone, const QString &PFileName, const QString &PMessage, const QString &xMensagemId)
{
    if (EnderecoEnvio(PNumberPhone).isEmpty())
        return d->recusar(txtNumeroInvalido(), PNumberPhone);
    QByteArray conteudo;
    if (std::optional<TWPPRecusa> recusa = d->lerAnexo(PFileName, conteudo))
        return recusa;
    return SendFile(PNumberPhone, PFileName, conteudo, PMessage, xMensagemId);
}

std::optional<TWPPRecusa> TWPPConnect::SendFile(const QString &PNumberPhone, const QString &PFileName,
    const QByteArray &PConteudo, const QString &PMessage, const QString &xMensagemId)
{
    const QString endereco = EnderecoEnvio(PNumberPhone);
    if (endereco.isEmpty())
        return d->recusar(txtNumeroInvalido(), PNumberPhone);
    TWPPSendRequest pedido;
    if (std::optional<TWPPRecusa> recusa = d->anexar(PFileName, PConteudo, pedido))
        return recusa;
    pedido.kind = TWPPSendRequest::Kind::File;
    pedido.address = endereco;
    pedido.text = PMessage;
    pedido.messageId = IdMensagemPara(xMensagemId, endereco);
    d->enviar(std::move(pedido));
    return std::nullopt;
}

QString TWPPConnect::FormatarNumero(const QString &userId)
{
    return FormatarNumeroWhatsApp(userId);
}

// Reads the whole attachment now: the caller may delete the file once the call returns. The
// refusal when it cannot be read.
std::optional<TWPPRecusa> TWPPConnect::Private::lerAnexo(const QString &caminho, QByteArray &conteudo)
{
    if (caminho.trimmed().isEmpty() || !QFileInfo(caminho).isFile())
        return recusar(txtArquivoNaoEncontrado(), caminho);
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::ReadOnly))
        return recusar(txtArquivoIlegivel(), caminho);
    conteudo = arquivo.readAll();
    if (arquivo.error() != QFileDevice::NoError)
        return recusar(txtArquivoIlegivel(), caminho);
    return std::nullopt;
}

// The attachment's bytes, named for WhatsApp after the file; the refusal when there are none.
std::optional<TWPPRecusa> TWPPConnect::Private::anexar(
    const QString &caminho, const QByteArray &conteudo, TWPPSendRequest &pedido)
{
    if (conteudo.isEmpty())
        return recusar(txtArquivoVazio(), caminho);
    pedido.fileData = conteudo;
    pedido.fileName = QFileInfo(caminho).fileName();
    pedido.mimeType = QMimeDatabase().mimeTypeForFile(pedido.fileName, QMimeDatabase::MatchExtension).name();
    return std::nullopt;
}
