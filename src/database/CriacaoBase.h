#pragma once

#include <QLatin1StringView>
#include <QString>

class MessageBoxes;

// Outcome of preparing an empty data source; every outcome has already been shown in a box.
enum class ResultadoCriacaoBase {
    Criada, // table, base or sample drop file written
    CaminhoVazio, // nothing typed: the caller puts the focus back in the database field
    NaoCriada, // refused or failed
};

// The name the status table is created under: Monitor/TabelaEstado when it names one the program
// accepts, else TabelaEstadoSugerida, which the success box tells the user to set there.
inline constexpr QLatin1StringView TabelaEstadoSugerida { "ESTADO_WPP" };
QString TabelaEstadoACriar(const QString &tabelaEstadoConfigurada);

// Prepares an empty data source for the local drivers, from the dialog's fields as they stand:
// an SQLite file holding the integration table, a dBase or Paradox table in a folder, or the sample
// drop file EXEMPLO_TESTE.INI. `driver` is the driver list's text (any case); `caminho` is the
// database field, used without its surrounding blanks. An existing SQLite file is never touched;
// the folder for the folder drivers is created one level only. Config.ini is not read or changed.
// `tabelaEstado`, when given, names the status table created beside the integration table (not for
// the drop folder); the base counts as created without it, and the box says which.
ResultadoCriacaoBase CriarBaseIntegracao(
    const QString &driver, const QString &caminho, MessageBoxes &boxes, const QString &tabelaEstado = {});
