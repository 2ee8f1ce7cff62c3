#include "whatsapp/web/PageScripts.h"

#include "whatsapp/web/LibraryNames.h"
#include "whatsapp/web/WebLog.h"

#include <QFile>

QString WPPPageScripts::configuration()
{
    // Left null, linkPreviewApiServers makes the library fall back to third-party hosts of its own,
    // which would receive the links in our messages.
    return QStringLiteral("window.WPPConfig = Object.assign({}, window.WPPConfig || {}, "
                          "{disableGoogleAnalytics: true, googleAnalyticsId: null, linkPreviewApiServers: [], "
                          "deviceName: 'Dravolen'});");
}

QString WPPPageScripts::bridge(const QString &transportResource, const QString &prelude)
{
    // One scope: the transport is seen by the glue and by nothing else in the page.
    return QStringLiteral("(function () {\n") % LibraryNames::pageTable() % QStringLiteral("\n") % prelude
        % QStringLiteral("\n") % QString::fromUtf8(resource(transportResource)) % QStringLiteral("\n")
        % QString::fromUtf8(resource(QStringLiteral(":/dravolen/web/bridge.js"))) % QStringLiteral("\n})();\n");
}

QByteArray WPPPageScripts::resource(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcWhatsAppWeb) << "missing resource" << path;
        return {};
    }
    return file.readAll();
}
