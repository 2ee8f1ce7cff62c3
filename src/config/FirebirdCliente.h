#pragma once

#include <QString>

// The Firebird client library shipped beside the program (fbclient.dll on Windows, libfbclient.so
// elsewhere) takes precedence over the system's. It is loaded once, under a lock, before the first
// Firebird connection of the process, so no connection ever sees the library change under it.
// Failures are ignored: the driver then uses the system's client library.
void CarregarClienteFirebird();

// Full path of the client library that was loaded from the program folder; empty when none was.
QString ClienteFirebirdCarregado();
