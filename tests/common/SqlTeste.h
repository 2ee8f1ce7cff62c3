#pragma once

#include "database/TFDConnection.h"
#include "platform/DravolenError.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <QVariantList>

// Statements a test runs on the data source that Config.ini names, each on a connection of its own
// (values bound in order). Failures throw DravolenError with the statement and the layer's text.
namespace SqlTeste {

inline void executar(const QString &sql, const QVariantList &valores = {})
{
    TFDConnection conexao;
    QString erro;
    if (!ConfigurarConexao(&conexao, erro))
        throw DravolenError(erro);
    QSqlQuery q(conexao.database());
    // Statements without values run unprepared: some servers refuse to prepare DDL.
    const bool ok = valores.isEmpty() ? q.exec(sql) : [&] {
        if (!q.prepare(sql))
            return false;
        for (const QVariant &v : valores)
            q.addBindValue(v);
        return q.exec();
    }();
    if (!ok)
        throw DravolenError(sql + QStringLiteral(": ") + q.lastError().text());
}

// The first column of the first row; an invalid QVariant when there is no row, and a null pointer
// variant for a null column, so that "no row" and "null" can be told apart.
inline QVariant valor(const QString &sql, const QVariantList &valores = {})
{
    TFDConnection conexao;
    QString erro;
    if (!ConfigurarConexao(&conexao, erro))
        throw DravolenError(erro);
    QSqlQuery q(conexao.database());
    if (!q.prepare(sql))
        throw DravolenError(sql + QStringLiteral(": ") + q.lastError().text());
    for (const QVariant &v : valores)
        q.addBindValue(v);
    if (!q.exec())
        throw DravolenError(sql + QStringLiteral(": ") + q.lastError().text());
    if (!q.next())
        return {};
    const QVariant v = q.value(0);
    return v.isNull() ? QVariant::fromValue(nullptr) : v;
}

} // namespace SqlTeste
