#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QStringList>
#include <array>

// A data folder for trying the program (`make run`, `make demo`, `make screenshots`): Config.ini whose
// data source is an SQLite integration table in the same folder, and, for the sandbox engine, a few
// sample rows. Everything goes through the program's own code: the table is made by the statement of
// the configuration dialog's "Criar Base de Dados SQLite Vazia" (database/CriacaoBase), Config.ini by the
// typed sections' Gravar.

struct PedidoPastaExemplo
{
    QString pasta; // the common application-data folder (what DRAVOLEN_COMMON_APPDATA names)
    QString motor = QStringLiteral("WEB"); // Motor of a new Config.ini: WEB or SIMULADOR, any case
    bool exemplos = false; // add the sample rows (each time asked)
};

// The integration table's file in the data folder.
inline constexpr QLatin1StringView NomeBaseExemplo { "Integracao.db" };

// The engines a new Config.ini may name.
inline constexpr std::array<QLatin1StringView, 2> MotoresExemplo { QLatin1StringView("WEB"),
    QLatin1StringView("SIMULADOR") };

// One sample row. The mix shows each path of a pass: a text, an attachment taken from a BLOB, a
// destination the sandbox refuses, and one without digits, which the pass leaves pending.
struct LinhaExemplo
{
    const char *destino;
    const char *texto;
    const char *nomeArquivo; // null: no attachment
    const char *conteudo; // the attachment's bytes (the BLOB)
    bool recusadaPeloSimulador; // its digits go into DestinosComErro of a new Config.ini
};

extern const std::array<LinhaExemplo, 4> LinhasExemplo;

// Prepares the data folder <pasta>/Dravolen. A Config.ini already there is never changed; a missing
// one is written whole (SQLite table <data folder>/Integracao.db, created when missing; the dialog's
// rules with their defaults; the engine; for the sandbox, section Simulador refusing the sample
// destination meant to fail). The sample rows are added only when the engine is the sandbox and the
// data source is that table, so they never reach a real number nor another database. Returns one line
// per thing done or left; throws DravolenError, with no file written when the request is refused.
QStringList PrepararPastaExemplo(const PedidoPastaExemplo &pedido);
