// The engine's signals, received on its thread, turned into the component's state and events.
#include "whatsapp/TWPPConnectPrivate.h"

#include "whatsapp/WPPNumero.h"
#include "whatsapp/WPPQrCode.h"

// Clears the login and the status before raising anything, so a directly connected slot already
// reads the offline state.
void TWPPConnect::Private::aoDesconectar()
{
    // Both conditions matter. Server_Disconnected is also the starting status, so a disconnection
    // before any login raises nothing; but if a status hint has already set it while the login
    // still stands, the events are still due.
    if (status.load() == TStatusType::Server_Disconnected && !authenticated.load())
        return; // already reported
    authenticated.store(false);
    definirStatus(TStatusType::Server_Disconnected);
    Q_EMIT q->OnDisconnected();
    Q_EMIT q->OnGetStatus();
}

void TWPPConnect::Private::conectarMotor()
{
    // Each connection uses contexto as its receiver, so the handlers run on the thread it lives
    // on, and deleting it in encerrar() cuts them all at once.
    TWPPEngine *m = engine.get();
    QObject::connect(m, &TWPPEngine::initializing, contexto, [this] {
        definirStatus(TStatusType::Inject_Initializing);
        Q_EMIT q->OnGetStatus();
    });
    QObject::connect(m, &TWPPEngine::qrCodeChanged, contexto, [this](const QString &codigo) {
        // The result lives in this handler's frame, so the pointer handed to the slots ends with
        // the call.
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
        // Raised before the login is cleared: a directly connected slot still reads
        // Authenticated() as true here, unlike in OnDisconnected.
        Q_EMIT q->OnDisconnectedBrute();
        authenticated.store(false);
        // The account is offline now: report it like any disconnection, once.
        if (status.load() != TStatusType::Server_Disconnected) {
            // Once this has run, a disconnected signal that follows finds the status offline and
            // the login cleared, and aoDesconectar() returns without repeating the events.
            definirStatus(TStatusType::Server_Disconnected);
            Q_EMIT q->OnDisconnected();
            Q_EMIT q->OnGetStatus();
        }
    });
    QObject::connect(m, &TWPPEngine::statusHint, contexto, [this](TStatusType novo) {
        // Changes the status alone; the login flag stays as it was, whatever the hint says.
        definirStatus(novo);
        Q_EMIT q->OnGetStatus();
    });
    QObject::connect(m, &TWPPEngine::myUserId, contexto, [this](const QString &userId) {
        {
            // The lock ends before the event is raised, since QMutex is not recursive and a slot
            // that reads the number on this thread would otherwise block itself.
            QMutexLocker trava(&numeroMutex);
            myNumber = FormatarNumeroWhatsApp(userId);
        }
        Q_EMIT q->OnGetMyNumber();
    });
    QObject::connect(
        m, &TWPPEngine::sendResult, contexto, [this](TWPPSendRequest::Kind kind, const TResponsesendTextMessage &r) {
            const TResponsesendTextMessage resposta = r;
            // Results are told apart by the kind of send; one that is neither TextEx nor FileEx
            // raises no event here.
            if (kind == TWPPSendRequest::Kind::TextEx)
                Q_EMIT q->OnGet_sendTextMessageEx(&resposta);
            else if (kind == TWPPSendRequest::Kind::FileEx)
                Q_EMIT q->OnGet_sendFileMessageEx(&resposta);
        });
    // Not split by kind: errors of all sends come out through the same event, which
    // recusarEnvioSemLogin() also uses for a followed-up send taken while logged out.
    QObject::connect(m, &TWPPEngine::sendError, contexto, [this](const TErrorResponseClass &e) {
        const TErrorResponseClass erro = e;
        Q_EMIT q->OnGet_ErrorResponse(&erro);
    });
    QObject::connect(m, &TWPPEngine::pnLidEntry, contexto, [this](const TPnLidEntryResponseClass &e) {
        const TPnLidEntryResponseClass entrada = e;
        Q_EMIT q->OnGetPnLidEntry(&entrada);
    });
    QObject::connect(
        m, &TWPPEngine::messageLookedUp, contexto, [this](const QString &mensagemId, const TWPPEstadoMensagem &estado) {
            // Raises no event: the answer goes straight to the threads blocked in
            // ConsultarMensagem().
            responderConsultas(mensagemId, estado);
        });
    // Shares its event with the refusals queued by recusar(), so a listener gets both through one
    // signal.
    QObject::connect(m, &TWPPEngine::warning, contexto,
        [this](const QString &erro, const QString &info) { Q_EMIT q->OnErroAndWarning(erro, info); });
    QObject::connect(
        m, &TWPPEngine::linkNotice, contexto, [this](const QString &aviso) { Q_EMIT q->OnAvisoQrCode(aviso); });
    QObject::connect(m, &TWPPEngine::notice, contexto, [this](const QString &texto) { Q_EMIT q->OnInformacao(texto); });
    QObject::connect(
        m, &TWPPEngine::memoryRead, contexto, [this](qint64 bytes) { Q_EMIT q->OnMemoriaNavegador(bytes); });
}
