#pragma once

#include <QObject>
#include <QString>

// The object the page sees as "dravolen" on the web channel. The program sends requests through the
// request signal; the page answers each one through respond() with the same identifier and reports
// the WhatsApp library's events through notify(). Payloads travel as JSON text.
class TWPPWebBridge : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    Q_INVOKABLE void respond(int id, bool ok, const QString &resultJson);
    Q_INVOKABLE void notify(const QString &name, const QString &payloadJson);

Q_SIGNALS:
    void request(int id, const QString &method, const QString &argsJson); // to the page
    void answered(int id, bool ok, const QString &resultJson);
    void notified(const QString &name, const QString &payloadJson);
};
