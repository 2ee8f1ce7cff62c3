#pragma once

#include "database/TFDConnection.h"

#include <QString>
#include <functional>
#include <memory>

class MessageBoxes;

// The connection fields of the configuration dialog, as they stand (unsaved).
struct CamposConexaoTeste
{
    QString driver; // the driver list's text as shown: "FB", "MySQL", "SQLite", "Paradox", "INI" ...
    QString host;
    QString porta;
    QString banco;
    QString usuario;
    QString senha;
};

// A new, unopened connection built from the dialog's fields, with ParametrosTeste (see there why it
// differs from the run-time connection of ConfigurarConexao).
std::unique_ptr<TFDConnection> CriarConexaoTeste(const CamposConexaoTeste &campos);

// Shows (true) or restores (false) the busy cursor while the test connects.
using CursorEsperaFn = std::function<void(bool espera)>;

// What btnTestarClick does: checks the drop folder for INI, otherwise opens a test connection, and
// reports the outcome in a message box. Nothing is saved; the cursor is always restored.
void TestarConexao(const CamposConexaoTeste &campos, MessageBoxes &caixas, const CursorEsperaFn &cursor);
