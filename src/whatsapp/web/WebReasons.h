#pragma once

#include <QString>

// WhatsApp Web's own codes for a refusal or a lost session, each with the explanation the user reads.
// Every text names the code too, so support can look it up.
namespace WPPWebReasons {

// A request the library rejected (its error codes, "chat_not_found" ...). Unknown codes and errors
// without one keep the library's message.
QString requestRefused(const QString &code, const QString &message);

// A send answered with a send result other than "OK" ("ERROR_NETWORK" ...).
QString sendFailed(const QString &result);

// Why WhatsApp ended the session ("user_initiated", "account_sync_timeout" ...).
QString sessionEnded(const QString &reason);

// What a stream mode means when it stops the link ("CONFLICT", "DEPRECATED_VERSION" ...); empty for
// the modes of a working link.
QString streamStopped(const QString &mode);

} // namespace WPPWebReasons
