#pragma once

#include "config/Mapeamento.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QVariant>

#include <optional>

class TFDConnection;

// The pending rows of the integration table as one pass walks them: every row with status 0, read in
// one statement, with the columns the pass reads, but without the attachment bytes. Those are read
// for the row in hand only (LerArquivo), so a long queue of large attachments never sits in memory.
// Columns are reached by their mapped names, without regard to case, as a field of the full row would
// be; a mapped column the table lacks fails when it is read, not when the rows are listed.
class LinhasPendentes
{
public:
    // Runs the query. Throws DravolenError with the data source's text when it fails (a wrong table or
    // status column, a mapping name that is not an identifier).
    LinhasPendentes(const TFDConnection &conexao, const MapeamentoCampos &mapa);

    int quantidade() const { return int(m_linhas.size()); }
    bool temColuna(const QString &nomeMapeado) const { return indice(nomeMapeado) >= 0; }
    // Throws DravolenError when the table has no such column.
    QVariant valor(int linha, const QString &nomeMapeado) const;
    // The record identifier the column holds (IdRegistroDeValor): empty when the value is no whole
    // number in the 64-bit range; null gives 0. Throws DravolenError when the table has no such column.
    std::optional<qint64> identificador(int linha, const QString &nomeMapeado) const;

    // The attachment bytes of the record, read now; empty when the table has no such column or the
    // value is null. Throws DravolenError when the statement fails.
    QByteArray LerArquivo(qint64 RegistroId) const;

private:
    int indice(const QString &nomeMapeado) const;

    const TFDConnection &m_conexao;
    MapeamentoCampos m_mapa;
    QStringList m_colunasTabela; // every column of the table, as the data source names them
    QStringList m_colunas; // the columns read, in the order of each row's values
    QList<QList<QVariant>> m_linhas;
};
