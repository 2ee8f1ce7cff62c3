#pragma once

#include "whatsapp/TWPPEngine.h"
#include "whatsapp/WPPTypes.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>

// The WhatsApp component (instance WPPConnect1 on the console window).
//
// Operations may be called from any thread and return at once: the work is queued, in call order,
// to the engine's thread, and each operation the component carries out is preceded by a random
// wait below Config.AutoDelay milliseconds (a timer, never a sleep). A send stays in the queue until
// the engine takes it (OnEnvioTomado); callers keep at most MaximoEnviosNaFila sends there
// (AguardarVagaNaFila), so what waits is never more than the engine sends within a confirmation's
// time-out, and a followed-up send can be withdrawn until it is taken (RetirarEnviosNaFila). SendFileMessageEx and
// SendFile return only after the whole file has been read into memory. Input the component refuses (an address without
// "@", a blank text, a missing or empty file) is reported through OnErroAndWarning with the message and the offending
// value, and no result event follows; the send operations also return the refusal to their caller, so it can settle
// what it sent at once.
//
// Events are raised on the engine's thread (the sandbox's own thread, or the main thread for the
// browser). Result objects are passed by pointer, may be null and are valid only during the call:
// connect to these signals with Qt::DirectConnection and hand any widget work to the main thread.
//
// Event orders: connect: Status = Server_Connected, OnConnected, OnGetStatus. Disconnect: Status =
// Server_Disconnected, OnDisconnected, OnGetStatus. Login: Status = Inject_Initialized, Authenticated
// true, OnGetStatus. Number learned: MyNumber set, OnGetMyNumber. Phone removed the link:
// OnDisconnectedBrute, page closed, Authenticated false.
class TWPPConnect : public QObject
{
    Q_OBJECT
public:
    explicit TWPPConnect(QObject *parent = nullptr);
    ~TWPPConnect() override;

    // Takes the engine; it must already live on the thread it will run on (the component calls it
    // only there). Call once, before any operation.
    void setEngine(std::unique_ptr<TWPPEngine> engine);
    TWPPEngine *engine() const;

    // Settings, as the console window sets them.
    struct InjectJSSettings
    {
        std::atomic<bool> AutoUpdate { false };
        std::atomic<int> AutoUpdateTimeOut { 10 };
    } InjectJS;
    struct ConfigSettings
    {
        std::atomic<int> AutoDelay { 1000 }; // ms; a random wait below it before each operation
    } Config;
    struct AjustNumberSettings
    {
        std::atomic<int> DDIDefault { 55 };
        std::atomic<int> LengthPhone { 8 };
    } AjustNumber;

    // State.
    bool Auth(bool PRaise = true); // Authenticated; with PRaise true, a DravolenError when false
    bool Authenticated() const;
    TStatusType Status() const;
    QString MyNumber() const; // "+55 (11) 9.9999-8888"
    TFormQrCodeType FormQrCodeType() const;
    void setFormQrCodeType(TFormQrCodeType type);
    bool FormQrCodeShowing() const;
    void setFormQrCodeShowing(bool showing);

    // Operations. A send returns its refusal when the component refused its input; nothing when the
    // send was taken (its outcome then comes through the events).
    void FormQrCodeStart(bool PViewForm = true);
    void Logout();
    void GetMe();
    void GetPnLidEntry(const QString &vNumber);
    //
    // xMensagemId: WhatsApp's identifier for the message, chosen by the caller (NovoIdMensagem) so that
    // it can ask about the message later (ConsultarMensagem); empty: the engine chooses one. Its address
    // part follows the send's final address (EnderecoEnvio for Send and SendFile).
    std::optional<TWPPRecusa> SendTextMessageEx(const QString &phoneNumber, const QString &content,
        const QString &options, const QString &xSeuID, const QString &xSeuID2 = {}, const QString &xSeuID3 = {},
        const QString &xSeuID4 = {}, const QString &xMensagemId = {});
    std::optional<TWPPRecusa> SendFileMessageEx(const QString &phoneNumber, const QString &PFileName,
        const QString &xSeuID, const QString &pMessage, bool pIsSticker = false, const QString &xSeuID2 = {},
        const QString &xSeuID3 = {}, const QString &xSeuID4 = {}, const QString &xMensagemId = {});
    // The same for a file the caller has read itself (from a folder others may write, without following
    // a link): `PFileName` names the file for WhatsApp and in a refusal, and is not read.
    std::optional<TWPPRecusa> SendFileMessageEx(const QString &phoneNumber, const QString &PFileName,
        const QByteArray &PConteudo, const QString &xSeuID, const QString &pMessage, bool pIsSticker = false,
        const QString &xSeuID2 = {}, const QString &xSeuID3 = {}, const QString &xSeuID4 = {},
        const QString &xMensagemId = {});
    std::optional<TWPPRecusa> Send(const QString &PNumberPhone, const QString &PMessage, const QString &PEtapa = {},
        const QString &xMensagemId = {});
    std::optional<TWPPRecusa> SendFile(const QString &PNumberPhone, const QString &PFileName,
        const QString &PMessage = {}, const QString &xMensagemId = {});
    // The same for a file the caller has read itself, having checked where it came from: `PFileName`
    // names the file for WhatsApp and in a refusal, and is not read.
    std::optional<TWPPRecusa> SendFile(const QString &PNumberPhone, const QString &PFileName,
        const QByteArray &PConteudo, const QString &PMessage = {}, const QString &xMensagemId = {});

    // Sends not yet taken by the engine that a caller keeps in the queue at most; the dispatch pass
    // also begins the journal entries of as many rows ahead.
    static constexpr int MaximoEnviosNaFila = 16;
    // Sends of any kind not yet taken by the engine (also one in its random wait). Any thread.
    int EnviosNaFila() const;
    // Waits up to `ms` for the queue to hold fewer than MaximoEnviosNaFila sends; whether it does.
    // Does not wait on the engine's thread, nor once the component is shutting down.
    bool AguardarVagaNaFila(int ms);
    // Takes every followed-up send the engine has not taken yet out of the queue and gives them back,
    // in queue order: none of them reaches the engine and no event comes for them. A send the engine
    // is taking at that moment is not among them (its OnEnvioTomado comes). Any thread.
    QList<TWPPSendRequest> RetirarEnviosNaFila();

    // The address Send and SendFile deliver a number to ("5511999998888@c.us"), after the number
    // adjustment; empty when the number is not valid.
    QString EnderecoEnvio(const QString &PNumberPhone) const;

    // What WhatsApp has of a message sent with xMensagemId. Blocks the caller until the engine answers,
    // for at most TempoConsultaMs; Indisponivel at once when not authenticated, and when called on the
    // engine's own thread (which would have to answer it).
    TWPPEstadoMensagem ConsultarMensagem(const QString &mensagemId);
    static constexpr int TempoConsultaMs = 15000;
    // The program is ending: look-ups waiting now, and any made later, are answered Indisponivel at
    // once, so no thread the ending waits for stays blocked on an engine that will not answer. Any thread.
    void EncerrarConsultas();

    // The number formatting used for MyNumber ("5511999998888@c.us" -> "+55 (11) 9.9999-8888").
    static QString FormatarNumero(const QString &userId);

Q_SIGNALS:
    void OnGetQrCode(const TResultQRCodeClass *result);
    void OnGetStatus();
    void OnGetMyNumber();
    void OnConnected();
    void OnDisconnected();
    void OnDisconnectedBrute();
    void OnErroAndWarning(const QString &PError, const QString &PInfoAdc);
    // Why no QR code can be shown (no connection to WhatsApp Web, the code expired); empty: a code again.
    void OnAvisoQrCode(const QString &PAviso);
    void OnInformacao(const QString &PInfo); // the engine's facts for support, not errors
    // The browser's resident memory as the engine read it (browser engines only, about once a minute).
    void OnMemoriaNavegador(qint64 bytes);
    void OnGetPnLidEntry(const TPnLidEntryResponseClass *Response);
    void OnGet_sendTextMessageEx(const TResponsesendTextMessage *RespMensagem);
    void OnGet_sendFileMessageEx(const TResponsesendTextMessage *RespMensagem);
    void OnGet_ErrorResponse(const TErrorResponseClass *Response);
    // A send left the queue for the engine (or for its refusal when not logged in): its correlation
    // and message identifier (xSeuID and xMensagemId as given to the send, the identifier adjusted to
    // the final address). Raised on the engine's thread before anything the engine reports of it.
    void OnEnvioTomado(const QString &xSeuID, const QString &xMensagemId);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
