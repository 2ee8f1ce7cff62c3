#include "whatsapp/web/TWPPWebBridge.h"

void TWPPWebBridge::respond(int id, bool ok, const QString &resultJson)
{
    Q_EMIT answered(id, ok, resultJson);
}

void TWPPWebBridge::notify(const QString &name, const QString &payloadJson)
{
    Q_EMIT notified(name, payloadJson);
}
