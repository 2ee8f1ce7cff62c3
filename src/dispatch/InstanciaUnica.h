#pragma once

#include "config/LogFunction.h"

#include <QString>
#include <memory>

class MessageBoxes;
class QLockFile;

// One program per data folder: a second dispatcher on the same drop folder would send every file
// twice, and two on one WhatsApp profile would fight over the browser's lock.

inline constexpr const char *TextoJaEmExecucao = "O Dravolen já está em execução.";

// Takes the lock file of the data folder. Null when another running program holds it. A lock that
// cannot be taken for another reason (a read-only folder) does not stop the program: it gives an
// object that holds nothing.
std::unique_ptr<QLockFile> AdquirirInstanciaUnica(const QString &pastaDados);

// For main(): true when this is the only program on the data folder, with the lock kept in `trava`
// for the life of the process; otherwise tells the user that one is already running, in `log` first
// and then in a box, and gives false (the caller ends).
bool GarantirInstanciaUnica(MessageBoxes &caixas, std::unique_ptr<QLockFile> &trava, const LogConsoleFn &log);
