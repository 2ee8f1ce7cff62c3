#pragma once

#include "whatsapp/WPPTypes.h"

#include <QByteArray>
#include <QObject>
#include <QString>

// One operation handed to an engine: a send in any of its four forms.
struct TWPPSendRequest
{
    enum class Kind {
        TextEx, // SendTextMessageEx: result followed up through OnGet_sendTextMessageEx
        FileEx, // SendFileMessageEx: result followed up through OnGet_sendFileMessageEx
        Text, // Send: fire and forget
        File, // SendFile: fire and forget
    };
    Kind kind = Kind::TextEx;
    QString address; // WhatsApp address after the component's number adjustment ("...@c.us")
    QString text; // message text; the caption of a file
    QString options; // SendTextMessageEx's options ("createChat: true")
    QString fileName; // plain file name of an attachment
    QString mimeType;
    QByteArray fileData; // whole attachment, read by the component before the call returned
    QString seuID, seuID2, seuID3, seuID4; // correlation texts, given back with the result
    // WhatsApp's identifier of the message, chosen by the caller ("true_<address>_3EB0..."), so the
    // message can be looked up later (lookUpMessage); empty: the engine chooses one.
    QString messageId;

    bool followedUp() const { return kind == Kind::TextEx || kind == Kind::FileEx; }
    bool isFile() const { return kind == Kind::FileEx || kind == Kind::File; }
};
Q_DECLARE_METATYPE(TWPPSendRequest)

// What drives a WhatsApp account: WhatsApp Web in a browser page (engine WEB) or the sandbox
// (engine SIMULADOR). The component TWPPConnect owns one engine, calls it only on the engine's own
// thread (QObject::thread()), one call at a time, and turns the facts the engine reports into its
// state changes and events, so both engines produce the same events in the same orders.
//
// Engines report facts through the signals below, emitted on the engine's thread; they never touch
// the component's state themselves.
class TWPPEngine : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~TWPPEngine() override = default;

    virtual void start() = 0; // bring the session up; a stored login connects without a QR code
    virtual void requestQrCode() = 0; // start (or restart) the QR flow when not logged in
    virtual void logout() = 0; // unlink the account; ends in disconnected()
    virtual void getMe() = 0; // refresh the account's profile; ends in myUserId()
    virtual void getPnLidEntry(const QString &address) = 0; // ends in pnLidEntry() or warning()
    virtual void send(const TWPPSendRequest &request) = 0; // ends in sendResult() / sendError() if followed up
    // What WhatsApp has of a message sent with that identifier; ends in exactly one messageLookedUp()
    // for it, Indisponivel when the engine cannot tell (not logged in, the page lost).
    virtual void lookUpMessage(const QString &messageId) = 0;
    virtual void stop() = 0; // shut down; no signal after it returns

Q_SIGNALS:
    void initializing(); // the page or sandbox is starting
    void qrCodeChanged(const QString &fullCode); // text to draw as a QR code; empty: no code any more
    void loggedIn(); // WhatsApp Web has the account logged in
    void connected(); // the account can send (main screen ready / online)
    void disconnected(); // the account went offline or was logged out by us
    void loggedOutByPhone(); // the phone removed the link; the session is gone
    void statusHint(TStatusType status); // other states worth showing (Server_Connecting, Server_TimeOut ...)
    void myUserId(const QString &userId); // "5511999998888@c.us"
    void sendResult(TWPPSendRequest::Kind kind, const TResponsesendTextMessage &result); // followed-up sends only
    void sendError(const TErrorResponseClass &error);
    void pnLidEntry(const TPnLidEntryResponseClass &entry);
    void messageLookedUp(const QString &messageId, const TWPPEstadoMensagem &state);
    void warning(const QString &error, const QString &info); // refused input or an engine problem
    // What the QR panel should say in place of a code (no connection, the code expired); empty: no
    // such text any more.
    void linkNotice(const QString &text);
    void notice(const QString &text); // a fact worth a line for support (versions ...), not an error
    // The browser's resident memory, at each reading of the browser engines' memory watch; engines
    // without a browser never raise it.
    void memoryRead(qint64 bytes);
};
