#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>
#include <initializer_list>
#include <utility>

struct MapeamentoCampos;

// The statements of the status protocol (StatusRegistro), built from the mapping's names, the driver's
// dialect and the error column already resolved for the source: pure text, nothing runs here. Mapping
// names are pasted into the statement, so each one is checked as a plain or quoted identifier first;
// a bad one throws DravolenError before anything reaches the database.
using ParametrosSql = QList<std::pair<QString, QVariant>>;
struct ComandoSql
{
    QString sql;
    ParametrosSql parametros;
};

void ExigirIdentificadores(std::initializer_list<QString> nomes);

// The record's status set to NovoStatus, where it still has StatusEsperado (when 0 or more), with
// `motivo` written to `colunaErro` when that is given (already cut to the column's size).
ComandoSql SqlAtualizarStatus(const MapeamentoCampos &n, qint64 Id, int NovoStatus, int StatusEsperado,
    const QString &colunaErro = {}, const QString &motivo = {});

// Marks a record processed (parameter :ParID): the moment of processing is the database's own, in the
// form its dialect knows (a keyword that one dialect lacks would fail every marking and have the
// message sent again and again); `colunaErro`, when given, is cleared.
QString SqlMarcarProcessado(const MapeamentoCampos &n, const QString &driver, const QString &colunaErro = {});
QString SqlApagarRegistro(const MapeamentoCampos &n);
ComandoSql SqlLimparProcessados(const MapeamentoCampos &n, const QDate &dataCorte);

// Start-up: the records at 2 with their destinations; every record at 2 back to 0; one (:ParID) back to 0.
QString SqlListarAguardando(const MapeamentoCampos &n);
QString SqlDevolverAguardando(const MapeamentoCampos &n);
QString SqlDevolverUmAguardando(const MapeamentoCampos &n);
