#pragma once

#include <QString>

class MessageBoxes;

// Outcome of preparing an empty data source; every outcome has already been shown in a box.
enum class ResultadoCriacaoBase {
    Criada, // table, base or sample drop file written
    CaminhoVazio, // nothing typed: the caller puts the focus back in the database field
    NaoCriada, // refused or failed
};

// Prepares an empty data source for the local drivers, from the dialog's fields as they stand:
// an SQLite file holding the integration table, a dBase or Paradox table in a folder, or the sample
// drop file EXEMPLO_TESTE.INI. `driver` is the driver list's text (any case); `caminho` is the
// database field, used without its surrounding blanks. An existing SQLite file is never touched;
// the folder for the folder drivers is created one level only. Config.ini is not read or changed.
ResultadoCriacaoBase CriarBaseIntegracao(const QString &driver, const QString &caminho, MessageBoxes &boxes);
