#pragma once

#include <QByteArray>
#include <QString>

// The scripts both WhatsApp Web engines put into the page before its own: the library's
// configuration, the wa-js bundle (the engine's choice, WaJsBundle) and our glue (bridge.js) over an
// engine's transport.
namespace WPPPageScripts {

// Analytics off and no link-preview servers, set before the library loads (it reads them once).
QString configuration();

// bridge.js and the transport it speaks through, in one scope of their own with the table of what the
// bridge uses of the library (LibraryNames). prelude: what the transport needs defined ahead of it (the
// web channel's client library ...).
QString bridge(const QString &transportResource, const QString &prelude = {});

// One of the scripts built into the program (":/dravolen/web/..."); empty, with a warning, when missing.
QByteArray resource(const QString &path);

} // namespace WPPPageScripts
