#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

// Putting listed rows back in the dispatch queue: status 0 for every collected ID.

// How many IDs one statement carries for the driver identifier. Databases cap list items or bound
// parameters per statement (Firebird 1,500 list items, Oracle 1,000, SQL Server 2,100 parameters,
// older SQLite builds 999 variables).
int TamanhoLoteReenvio(const QString &identificador);

// "UPDATE <tabela> SET <status> = 0 WHERE <id> IN (?, ...)" with `quantidade` placeholders.
QString MontarSqlReenvio(const QString &tabela, const QString &campoStatus, const QString &campoId, int quantidade);

// The IDs in consecutive groups of at most `tamanho` (at least 1).
QList<QVariantList> DividirEmLotes(const QVariantList &ids, int tamanho);

// Sets the status column to 0 for every row whose ID is in `ids`, in statements of at most
// TamanhoLoteReenvio(identificador) IDs, all in one transaction: either every statement is committed
// or none is. Throws DravolenError with the database's message on failure, after rolling back.
void RecolocarNaFila(const QSqlDatabase &db, const QString &identificador, const QString &tabela,
    const QString &campoStatus, const QString &campoId, const QVariantList &ids);
