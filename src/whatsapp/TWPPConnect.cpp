#include "whatsapp/TWPPConnect.h"
#include "platform/DravolenError.h"
#include "whatsapp/WPPEnvio.h"
#include "whatsapp/WPPLog.h"
#include "whatsapp/WPPNumero.h"
#include "whatsapp/WPPQrCode.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QMultiHash>
#include <QMutex>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>
#include <deque>
#include <functional>
#include <vector>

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
QString txtNaoAutenticado()
{
    return QStringLiteral("WhatsApp não autenticado");
}
QString txtSemMotor()
{
    return QStringLiteral("Motor do WhatsApp não definido");
}

QString txtConsultasEncerradas()
{
    return QStringLiteral("O programa está sendo encerrado");
}
QString txtSemResposta()
{
    return QStringLiteral("O WhatsApp não respondeu à consulta a tempo");
}

// One look-up's answer, handed from the engine's thread to the caller waiting for it.
struct Consulta
{
    QMutex mutex;
    QWaitCondition pronta;
    bool respondida = false;
    TWPPEstadoMensagem estado;

    void responder(const TWPPEstadoMensagem &e)
    {
        QMutexLocker trava(&mutex);
        if (respondida)
            return;
        estado = e;
        respondida = true;
        pronta.wakeAll();
    }
};

TWPPEstadoMensagem Indisponivel(const QString &erro)
{
    TWPPEstadoMensagem e;
    e.situacao = TWPPEstadoMensagem::Situacao::Indisponivel;
    e.erro = erro;
    return e;
}

struct Operacao
{
    Operacao() = default;
    Operacao(bool carriedOut, std::function<void()> acao)
        : executada(carriedOut)
        , executar(std::move(acao))
    { }

    bool executada = true; // carried out, so preceded by the random wait; false for refusals
    std::function<void()> executar;
    // A send: it holds a place in the queue until the engine takes it, and one followed up may be
    // withdrawn until then. Its attachment's room (Private::reservarBytes) goes with it.
    std::optional<TWPPSendRequest> envio;
    std::shared_ptr<void> reservaBytes;
};

} // namespace

struct TWPPConnect::Private
{
    explicit Private(TWPPConnect *owner)
        : q(owner)
    { }

    TWPPConnect *q;
    std::unique_ptr<TWPPEngine> engine;
    // Lives on the engine's thread: receives the engine's signals and runs the queue there.
    QObject *contexto = nullptr;
    QTimer *espera = nullptr;

    // Attachments waiting in the queue are held in memory. A caller that outruns the engine (a pass
    // with no pacing, an engine thread busy with result handlers) waits for room, so a long queue of
    // large files never piles up; a single file larger than the budget still goes through.
    static constexpr qint64 LimiteBytesNaFila = 4 * 1024 * 1024;
    QMutex bytesMutex;
    QWaitCondition bytesLiberados;
    qint64 bytesNaFila = 0;
    bool filaFechada = false;

    // The queue, the operation in its random wait (emEspera) and the count of sends not yet taken by
    // the engine: a send is either withdrawn or taken, under this lock.
    QMutex filaMutex;
    QWaitCondition vagaLiberada;
    std::deque<Operacao> fila;
    Operacao emEspera;
    int enviosNaFila = 0;
    bool filaEncerrada = false;

    // Look-ups waiting for the engine's answer, by message identifier; any thread.
    QMutex consultasMutex;
    QMultiHash<QString, std::shared_ptr<Consulta>> consultas;
    bool consultasEncerradas = false;

    void responderConsultas(const QString &mensagemId, const TWPPEstadoMensagem &estado)
    {
        QList<std::shared_ptr<Consulta>> respondidas;
        {
            QMutexLocker trava(&consultasMutex);
            respondidas = consultas.values(mensagemId);
            consultas.remove(mensagemId);
        }
        for (const std::shared_ptr<Consulta> &c : respondidas)
            c->responder(estado);
    }

    void encerrarConsultas(const QString &motivo)
    {
        QMultiHash<QString, std::shared_ptr<Consulta>> pendentes;
        {
            QMutexLocker trava(&consultasMutex);
            consultasEncerradas = true;
            pendentes.swap(consultas);
        }
        for (const std::shared_ptr<Consulta> &c : std::as_const(pendentes))
            c->responder(Indisponivel(motivo));
    }

    // Touched on the engine's thread only.
    bool aguardando = false;
    bool encerrado = false;
    bool motorIniciado = false;

    std::atomic<bool> authenticated { false };
    std::atomic<TStatusType> status { TStatusType::Server_Disconnected };
    std::atomic<TFormQrCodeType> formQrCodeType { TFormQrCodeType::Ft_Http };
    std::atomic<bool> formQrCodeShowing { false };
    mutable QMutex numeroMutex;
    QString myNumber;

    void enfileirar(Operacao op)
    {
        if (!contexto) {
            Q_EMIT q->OnErroAndWarning(txtSemMotor(), QString());
            return;
        }
        {
            QMutexLocker trava(&filaMutex);
            if (op.envio)
                ++enviosNaFila;
            fila.push_back(std::move(op));
        }
        QMetaObject::invokeMethod(
            contexto, [this] { processarFila(); }, Qt::QueuedConnection);
    }

    // Refusals keep their place among the operations, so events come out in call order.
    TWPPRecusa recusar(const QString &erro, const QString &valor)
    {
        enfileirar({ false, [this, erro, valor] { Q_EMIT q->OnErroAndWarning(erro, valor); } });
        return { erro, valor };
    }

    // With filaMutex held: the send leaves the queue for the engine.
    void tomarEnvio()
    {
        --enviosNaFila;
        vagaLiberada.wakeAll();
    }

    void processarFila()
    {
        if (aguardando || encerrado)
            return;
        for (;;) {
            Operacao op;
            const int limite = q->Config.AutoDelay.load();
            {
                QMutexLocker trava(&filaMutex);
                if (fila.empty())
                    return;
                op = std::move(fila.front());
                fila.pop_front();
                // Still withdrawable during its wait: it is taken when the wait ends.
                if (op.executada && limite > 0) {
                    emEspera = std::move(op);
                    aguardando = true;
                } else if (op.envio) {
                    tomarEnvio();
                }
            }
            if (aguardando) {
                espera->start(int(QRandomGenerator::global()->bounded(limite)));
                return;
            }
            executar(op);
            if (encerrado)
                return;
        }
    }

    void esperaTerminada()
    {
        aguardando = false;
        Operacao op;
        {
            QMutexLocker trava(&filaMutex);
            op = std::move(emEspera);
            emEspera = {};
            if (op.envio)
                tomarEnvio();
        }
        executar(op); // nothing when it was withdrawn during the wait
        processarFila();
    }

    void executar(Operacao &op)
    {
        if (op.envio) {
            Q_EMIT q->OnEnvioTomado(op.envio->seuID, op.envio->messageId);
            executarEnvio(*op.envio);
        } else if (op.executar) {
            op.executar();
        }
    }

    void executarEnvio(const TWPPSendRequest &pedido)
    {
        if (!authenticated.load()) {
            recusarEnvioSemLogin(pedido);
            return;
        }
        garantirIniciado();
        engine->send(pedido);
    }

    void garantirIniciado()
    {
        if (!motorIniciado) {
            motorIniciado = true;
            engine->start();
        }
    }

    // Room for `bytes` of attachment in the queue, released when the operation is done or dropped.
    // Never waits on the engine's own thread, which is the one that frees the room.
    std::shared_ptr<void> reservarBytes(qint64 bytes)
    {
        if (bytes <= 0)
            return {};
        QMutexLocker trava(&bytesMutex);
        const bool noMotor = contexto && QThread::currentThread() == contexto->thread();
        while (!noMotor && !filaFechada && bytesNaFila > 0 && bytesNaFila + bytes > LimiteBytesNaFila)
            bytesLiberados.wait(&bytesMutex);
        bytesNaFila += bytes;
        return std::shared_ptr<void>(nullptr, [this, bytes](void *) {
            QMutexLocker trava(&bytesMutex);
            bytesNaFila -= bytes;
            bytesLiberados.wakeAll();
        });
    }

    void fecharFila()
    {
        {
            QMutexLocker trava(&bytesMutex);
            filaFechada = true;
            bytesLiberados.wakeAll();
        }
        QMutexLocker trava(&filaMutex);
        filaEncerrada = true;
        vagaLiberada.wakeAll();
    }

    void enviar(TWPPSendRequest pedido)
    {
        Operacao op;
        op.reservaBytes = reservarBytes(pedido.fileData.size());
        op.envio = std::move(pedido);
        enfileirar(std::move(op));
    }

    // A followed-up send gets an error response, so its record does not wait for a time-out.
    void recusarEnvioSemLogin(const TWPPSendRequest &pedido)
    {
        if (!pedido.followedUp()) {
            Q_EMIT q->OnErroAndWarning(txtNaoAutenticado(), pedido.address);
            return;
        }
        const TErrorResponseClass erro = RespostaErroEnvio(pedido, txtNaoAutenticado(), 401);
        Q_EMIT q->OnGet_ErrorResponse(&erro);
    }

    // Reads the whole attachment now: the caller may delete the file once the call returns. The
    // refusal when it cannot be read.
    std::optional<TWPPRecusa> lerAnexo(const QString &caminho, QByteArray &conteudo)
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
    std::optional<TWPPRecusa> anexar(const QString &caminho, const QByteArray &conteudo, TWPPSendRequest &pedido)
    {
        if (conteudo.isEmpty())
            return recusar(txtArquivoVazio(), caminho);
        pedido.fileData = conteudo;
        pedido.fileName = QFileInfo(caminho).fileName();
        pedido.mimeType = QMimeDatabase().mimeTypeForFile(pedido.fileName, QMimeDatabase::MatchExtension).name();
        return std::nullopt;
    }

    void definirStatus(TStatusType novo) { status.store(novo); }

    void aoDesconectar()
    {
        if (status.load() == TStatusType::Server_Disconnected && !authenticated.load())
            return; // already reported
        authenticated.store(false);
        definirStatus(TStatusType::Server_Disconnected);
        Q_EMIT q->OnDisconnected();
        Q_EMIT q->OnGetStatus();
    }

    void conectarMotor()
    {
        TWPPEngine *m = engine.get();
        QObject::connect(m, &TWPPEngine::initializing, contexto, [this] {
            definirStatus(TStatusType::Inject_Initializing);
            Q_EMIT q->OnGetStatus();
        });
        QObject::connect(m, &TWPPEngine::qrCodeChanged, contexto, [this](const QString &codigo) {
            const TResultQRCodeClass resultado = RenderizarQrCode(codigo);
            Q_EMIT q->OnGetQrCode(&resultado);
        });
        QObject::connect(m, &TWPPEngine::loggedIn, contexto, [this] {
            definirStatus(TStatusType::Inject_Initialized);
            authenticated.store(true);
            Q_EMIT q->OnGetStatus();
        });
        QObject::connect(m, &TWPPEngine::connected, contexto, [this] {
            // A session that comes back online without a new login is authenticated again.
            authenticated.store(true);
            formQrCodeShowing.store(false);
            definirStatus(TStatusType::Server_Connected);
            Q_EMIT q->OnConnected();
            Q_EMIT q->OnGetStatus();
        });
        QObject::connect(m, &TWPPEngine::disconnected, contexto, [this] { aoDesconectar(); });
        QObject::connect(m, &TWPPEngine::loggedOutByPhone, contexto, [this] {
            Q_EMIT q->OnDisconnectedBrute();
            authenticated.store(false);
            // The account is offline now: report it like any disconnection, once.
            if (status.load() != TStatusType::Server_Disconnected) {
                definirStatus(TStatusType::Server_Disconnected);
                Q_EMIT q->OnDisconnected();
                Q_EMIT q->OnGetStatus();
            }
        });
        QObject::connect(m, &TWPPEngine::statusHint, contexto, [this](TStatusType novo) {
            definirStatus(novo);
            Q_EMIT q->OnGetStatus();
        });
        QObject::connect(m, &TWPPEngine::myUserId, contexto, [this](const QString &userId) {
            {
                QMutexLocker trava(&numeroMutex);
                myNumber = FormatarNumeroWhatsApp(userId);
            }
            Q_EMIT q->OnGetMyNumber();
        });
        QObject::connect(m, &TWPPEngine::sendResult, contexto,
            [this](TWPPSendRequest::Kind kind, const TResponsesendTextMessage &r) {
                const TResponsesendTextMessage resposta = r;
                if (kind == TWPPSendRequest::Kind::TextEx)
                    Q_EMIT q->OnGet_sendTextMessageEx(&resposta);
                else if (kind == TWPPSendRequest::Kind::FileEx)
                    Q_EMIT q->OnGet_sendFileMessageEx(&resposta);
            });
        QObject::connect(m, &TWPPEngine::sendError, contexto, [this](const TErrorResponseClass &e) {
            const TErrorResponseClass erro = e;
            Q_EMIT q->OnGet_ErrorResponse(&erro);
        });
        QObject::connect(m, &TWPPEngine::pnLidEntry, contexto, [this](const TPnLidEntryResponseClass &e) {
            const TPnLidEntryResponseClass entrada = e;
            Q_EMIT q->OnGetPnLidEntry(&entrada);
        });
        QObject::connect(m, &TWPPEngine::messageLookedUp, contexto,
            [this](const QString &mensagemId, const TWPPEstadoMensagem &estado) {
                responderConsultas(mensagemId, estado);
            });
        QObject::connect(m, &TWPPEngine::warning, contexto,
            [this](const QString &erro, const QString &info) { Q_EMIT q->OnErroAndWarning(erro, info); });
        QObject::connect(
            m, &TWPPEngine::linkNotice, contexto, [this](const QString &aviso) { Q_EMIT q->OnAvisoQrCode(aviso); });
        QObject::connect(
            m, &TWPPEngine::notice, contexto, [this](const QString &texto) { Q_EMIT q->OnInformacao(texto); });
    }

    // On the engine's thread: nothing queued runs and no event is raised after this.
    void encerrar()
    {
        encerrado = true;
        fecharFila();
        encerrarConsultas(txtConsultasEncerradas());
        delete contexto; // drops the queue's pending calls and the engine connections
        contexto = nullptr;
        espera = nullptr;
        engine->stop();
    }
};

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
        throw DravolenError(txtNaoAutenticado());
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

TWPPEstadoMensagem TWPPConnect::ConsultarMensagem(const QString &mensagemId)
{
    if (!d->contexto)
        return Indisponivel(txtSemMotor());
    if (!d->authenticated.load())
        return Indisponivel(txtNaoAutenticado());
    if (QThread::currentThread() == d->contexto->thread())
        return Indisponivel(QStringLiteral("Consulta feita na thread do motor do WhatsApp"));
    auto consulta = std::make_shared<Consulta>();
    {
        QMutexLocker trava(&d->consultasMutex);
        if (d->consultasEncerradas)
            return Indisponivel(txtConsultasEncerradas());
        d->consultas.insert(mensagemId, consulta);
    }
    // Not through the send queue: a look-up reads what WhatsApp Web already has, so it neither waits
    // behind the sends nor takes their random wait.
    QMetaObject::invokeMethod(
        d->contexto,
        [this, mensagemId] {
            if (d->encerrado)
                return;
            if (!d->authenticated.load()) {
                d->responderConsultas(mensagemId, Indisponivel(txtNaoAutenticado()));
                return;
            }
            d->garantirIniciado();
            d->engine->lookUpMessage(mensagemId);
        },
        Qt::QueuedConnection);
    QMutexLocker trava(&consulta->mutex);
    const QDeadlineTimer prazo(TempoConsultaMs);
    while (!consulta->respondida && consulta->pronta.wait(&consulta->mutex, prazo)) { }
    if (consulta->respondida)
        return consulta->estado;
    trava.unlock();
    // Never answered: dropped, so the list does not grow with an engine that stopped answering.
    {
        QMutexLocker lista(&d->consultasMutex);
        for (auto it = d->consultas.find(mensagemId); it != d->consultas.end() && it.key() == mensagemId; ++it) {
            if (it.value() == consulta) {
                d->consultas.erase(it);
                break;
            }
        }
    }
    return Indisponivel(txtSemResposta());
}

int TWPPConnect::EnviosNaFila() const
{
    QMutexLocker trava(&d->filaMutex);
    return d->enviosNaFila;
}

bool TWPPConnect::AguardarVagaNaFila(int ms)
{
    QMutexLocker trava(&d->filaMutex);
    // The engine's thread is the one that makes room.
    const bool noMotor = d->contexto && QThread::currentThread() == d->contexto->thread();
    const QDeadlineTimer prazo(ms);
    while (!noMotor && !d->filaEncerrada && d->enviosNaFila >= MaximoEnviosNaFila
        && d->vagaLiberada.wait(&d->filaMutex, prazo)) { }
    return d->enviosNaFila < MaximoEnviosNaFila;
}

QList<TWPPSendRequest> TWPPConnect::RetirarEnviosNaFila()
{
    QList<TWPPSendRequest> retirados;
    std::vector<Operacao> descartadas; // their attachments' room is given back once the lock is released
    {
        QMutexLocker trava(&d->filaMutex);
        const auto retirar = [&](Operacao &op) {
            retirados.append(*op.envio);
            descartadas.push_back(std::move(op));
            --d->enviosNaFila;
        };
        if (d->emEspera.envio && d->emEspera.envio->followedUp()) {
            retirar(d->emEspera);
            d->emEspera = {};
        }
        for (auto it = d->fila.begin(); it != d->fila.end();) {
            if (it->envio && it->envio->followedUp()) {
                retirar(*it);
                it = d->fila.erase(it);
            } else {
                ++it;
            }
        }
        if (!retirados.isEmpty())
            d->vagaLiberada.wakeAll();
    }
    return retirados;
}

void TWPPConnect::EncerrarConsultas()
{
    d->encerrarConsultas(txtConsultasEncerradas());
}

QString TWPPConnect::FormatarNumero(const QString &userId)
{
    return FormatarNumeroWhatsApp(userId);
}
