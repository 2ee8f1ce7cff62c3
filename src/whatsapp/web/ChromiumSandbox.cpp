/*
 * Decides from the process's effective user whether the browser runs without its sandbox, and
 * supplies the console line for that case.
 */
#include "whatsapp/web/ChromiumSandbox.h"

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

bool sandboxOffAsRoot()
{
#ifdef Q_OS_UNIX
    return ::geteuid() == 0;
#else
    return false;
#endif
}

QString sandboxOffLine()
{
    return QStringLiteral("Executando como root: o navegador do WhatsApp Web roda sem a sandbox do Chromium. Execute "
                          "o Dravolen como um usuário comum para mantê-la.");
}
