#pragma once

#include <QImage>
#include <QMetaType>
#include <QString>

// Types of the WhatsApp component's contract, under the names the rest of the program uses.

// The component's state. The order matters to nobody but is kept as WhatsApp integrations list it.
enum class TStatusType {
    Inject_Initialized,
    Inject_Initializing,
    Inject_Destroying,
    Inject_Destroy,
    Server_Disconnected,
    Server_Disconnecting,
    Server_Connected,
    Server_ConnectedDown,
    Server_Connecting,
    Server_ConnectingNoPhone,
    Server_ConnectingReaderCode,
    Server_TimeOut,
    Server_Rebooting,
    Inject_IsReady,
    Inject_IsWhatsAppWebReady,
};

enum class TFormQrCodeType { Ft_Desktop, Ft_Http, Ft_None };

// A QR code as the component delivers it: a PNG in a base64 data URL, the decoded picture and the
// text the code carries. All empty when WhatsApp Web has no code to show any more.
struct TResultQRCodeClass
{
    QString AQrCode;
    QImage AQrCodeImage;
    QString ATexto;
};

// Result of SendTextMessageEx / SendFileMessageEx, carrying the correlation texts back.
struct TResponsesendTextMessage
{
    QString SeuID; // xSeuID given at hand-over
    QString Seuid2; // xSeuID2
    QString Seuid3;
    QString Seuid4;
    double Ack = 0; // WhatsApp's acknowledgement level; 1 or more is confirmed, negative is an error
    QString ID; // WhatsApp's identifier of the message
    QString Telefone;
    QString chatid;
};

// A send (or another request) that WhatsApp or the component rejected.
struct TErrorResponseClass
{
    QString RetEvent; // the operation that failed, e.g. "sendTextMessageEx"
    QString Seuid;
    QString Seuid2;
    QString Seuid3;
    QString Seuid4;
    QString chatid;
    QString UniqueID;
    QString Error;
    int statusCode = 0;
    QString widContacts;
    // WhatsApp's own code for a refusal ("chat_not_found", "ERROR_NETWORK" ...); empty when the failure
    // was not WhatsApp's answer (time-outs, a lost page, input the component refused).
    QString Motivo;
};

// Input a send operation refused, as OnErroAndWarning reports it too: the component's message and the
// offending value (the address or the file). Nothing reached WhatsApp and no result event follows.
struct TWPPRecusa
{
    QString PError;
    QString PInfoAdc;

    // "Mensagem em branco - 5511999998888@c.us", as the console shows the event.
    QString texto() const { return PInfoAdc.isEmpty() ? PError : PError + QStringLiteral(" - ") + PInfoAdc; }
};

// Answer to GetPnLidEntry. Every part may be absent (has* false).
struct TPnLidEntryResponseClass
{
    struct Wid
    {
        QString _serialized; // "5511999998888@c.us" or "123456789@lid"
        QString id; // the user part: phone digits or the LID number
    };
    struct Contact
    {
        QString pushname;
        QString name;
    };
    bool hasLid = false;
    Wid lid;
    bool hasPhoneNumber = false;
    Wid phoneNumber;
    bool hasContact = false;
    Contact contact;
};

// What WhatsApp has of a message this account sent with an identifier of the caller's choice
// (ConsultarMensagem): whether it reached WhatsApp, and how far it went.
struct TWPPEstadoMensagem
{
    enum class Situacao {
        Encontrada, // WhatsApp has it: Ack tells how far it went (0: still waiting to leave the phone)
        NaoEncontrada, // WhatsApp does not know the identifier: the message never reached it
        Indisponivel, // no answer: not linked, the page lost or busy, no answer in time
    };
    Situacao situacao = Situacao::Indisponivel;
    double Ack = 0; // when Encontrada; negative: WhatsApp failed it
    QString erro; // why Indisponivel, for the console
};

Q_DECLARE_METATYPE(TStatusType)
Q_DECLARE_METATYPE(TResponsesendTextMessage)
Q_DECLARE_METATYPE(TErrorResponseClass)
Q_DECLARE_METATYPE(TPnLidEntryResponseClass)
Q_DECLARE_METATYPE(TWPPEstadoMensagem)

// Registers the types above (and the engine request) for queued connections; idempotent.
void registerWPPMetaTypes();
