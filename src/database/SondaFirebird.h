#pragma once

#include <QString>

// Before attaching to a Firebird server: whether it answers the first packet of its wire protocol
// within `segundos`. The client library has no time limit of its own for the attachment, and until
// it returns there is no handle to cancel, so a server (or anything else on its port) that accepts
// and stays silent would hold the caller for as long as the socket stays open.
// False, with the time-out text in `erro`, only when the peer accepted or left the connection
// pending and then said nothing in time; any answer, a closed connection or a refused one lets the
// attachment go on and report whatever the layer finds.
bool SondarServidorFirebird(const QString &host, quint16 porta, int segundos, QString &erro);
