#pragma once

#include <QString>
#include <QtGlobal>

// The Firebird client library shipped beside the program (fbclient.dll on Windows, libfbclient.so
// elsewhere) takes precedence over the system's. It is loaded once, under a lock, before the first
// Firebird connection of the process, so no connection ever sees the library change under it.
// Failures are ignored: the driver then uses the system's client library.
void CarregarClienteFirebird();

// Full path of the client library that was loaded from the program folder; empty when none was.
QString ClienteFirebirdCarregado();

// A function of the client library the Firebird driver uses: the program folder's copy when it was
// loaded, otherwise the system's. Null when it has no such function.
QFunctionPointer SimboloClienteFirebird(const char *simbolo);
