#pragma once

#include <QString>

// Table and column names of the field mapping are pasted into SQL as identifiers. A name is accepted
// when it is a plain identifier, a schema-qualified one (erp.INTEGRACAO), or one quoted with "", []
// or ``; anything else is refused with a text naming it, and no statement may run.
bool IdentificadorSqlValido(const QString &name, QString *errorText = nullptr);

// The database's current date and current time as SQL expressions for the driver identifier (any
// case); the SQL standard's for an identifier the driver table does not know.
QString ExpressaoDataAtual(const QString &driverIdentifier);
QString ExpressaoHoraAtual(const QString &driverIdentifier);
