/*
 * Copies the waiting rows of the mapped table into memory and gives out their values by mapped
 * column name. The constructor runs two statements: the first returns no rows and only tells which
 * columns exist, the second selects the mapped ones among them. Lookups then work on the copy,
 * while LerArquivo queries the database again through the connection held by reference, which must
 * therefore outlive the object.
 */
#include "dispatch/LinhasPendentes.h"

#include "config/IdRegistro.h"
#include "database/OperacaoBanco.h"
#include "database/SqlDialeto.h"
#include "database/TFDConnection.h"
#include "platform/DravolenError.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// A quoted mapping name ("Destino", [Destino], `Destino`) names the column inside the quotes.
QString semAspas(const QString &nome)
{
    // Only a matching pair is removed: [Destino] gives Destino, while a name with a quote on one
    // side stays as it is.
    const QString t = nome.trimmed();
    if (t.size() >= 2) {
        const QChar a = t.front();
        const QChar z = t.back();
        if ((a == u'"' && z == u'"') || (a == u'[' && z == u']') || (a == u'`' && z == u'`'))
            return t.mid(1, t.size() - 2);
    }
    return t;
}

QString textoErro(const QSqlError &e)
{
    return TextoErroBanco(e);
}

// For names pasted into the SQL text as they stand, since a bound parameter cannot stand for a
// table or column name.
void exigirIdentificador(const QString &nome)
{
    QString erro;
    if (!IdentificadorSqlValido(nome, &erro))
        throw DravolenError(erro);
}

} // namespace

LinhasPendentes::LinhasPendentes(const TFDConnection &conexao, const MapeamentoCampos &mapa)
    : m_conexao(conexao)
    , m_mapa(mapa)
{
    // Only these two are checked here. The other mapped names never enter this SQL themselves:
    // they are matched against the table's real columns, whose names the driver then quotes.
    exigirIdentificador(mapa.Tabela);
    exigirIdentificador(mapa.CampoStatus);
    const QSqlDatabase db = conexao.database();
    {
        // The table's columns, without reading any row.
        QSqlQuery q(db);
        if (!Vigiar(db, [&] {
                return q.exec(QStringLiteral("SELECT * FROM ") + mapa.Tabela + QStringLiteral(" WHERE 1 = 0"));
            }))
            throw DravolenError(textoErro(q.lastError()));
        const QSqlRecord registro = q.record();
        for (int i = 0; i < registro.count(); ++i)
            m_colunasTabela.append(registro.fieldName(i));
    }

    QStringList selecao;
    for (const QString &mapeado : { mapa.CampoID, mapa.CampoDestino, mapa.CampoTexto, mapa.CampoNomeArq }) {
        const QString alvo = semAspas(mapeado);
        for (const QString &coluna : std::as_const(m_colunasTabela)) {
            // A column mapped twice is read once, and both names find it through indice. One the
            // table lacks is left out without an error here; valor throws when it is asked for.
            if (coluna.compare(alvo, Qt::CaseInsensitive) == 0 && !m_colunas.contains(coluna)) {
                m_colunas.append(coluna);
                selecao.append(db.driver()->escapeIdentifier(coluna, QSqlDriver::FieldName));
                break;
            }
        }
    }
    // Never an empty list: the status column is in the condition anyway.
    selecao.append(mapa.CampoStatus);

    QSqlQuery q(db);
    q.setForwardOnly(true);
    // A NUMERIC identifier arrives as its exact decimal text instead of a double that rounds it.
    q.setNumericalPrecisionPolicy(QSql::HighPrecision);
    if (!Vigiar(db, [&] {
            return q.exec(QStringLiteral("SELECT ") + selecao.join(QStringLiteral(", ")) + QStringLiteral(" FROM ")
                + mapa.Tabela + QStringLiteral(" WHERE ") + mapa.CampoStatus + QStringLiteral(" = 0"));
        }))
        throw DravolenError(textoErro(q.lastError()));
    // Counts the mapped columns only. The status column comes last in the select list and is not
    // copied: with three mapped columns found, four are selected and n is 3, so positions match
    // m_colunas.
    const int n = int(m_colunas.size());
    while (Vigiar(q, [&] { return q.next(); })) {
        QList<QVariant> valores;
        valores.reserve(n);
        for (int i = 0; i < n; ++i)
            valores.append(q.value(i));
        m_linhas.append(std::move(valores));
    }
    // next() returns false at the end of the rows and on a failure alike. Without this check a
    // read that broke off would pass for a shorter queue.
    if (q.lastError().isValid())
        throw DravolenError(textoErro(q.lastError()));
}

// Strips the quotes as the constructor did, so a name finds its column in the form the mapping
// writes it; -1 when it was not read.
int LinhasPendentes::indice(const QString &nomeMapeado) const
{
    const QString alvo = semAspas(nomeMapeado);
    for (int i = 0; i < m_colunas.size(); ++i) {
        if (m_colunas.at(i).compare(alvo, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// The row number is not checked here: it must be from 0 to quantidade() - 1.
QVariant LinhasPendentes::valor(int linha, const QString &nomeMapeado) const
{
    const int i = indice(nomeMapeado);
    if (i < 0)
        throw DravolenError(QStringLiteral("Campo '%1' não encontrado").arg(nomeMapeado));
    return m_linhas.at(linha).at(i);
}

std::optional<qint64> LinhasPendentes::identificador(int linha, const QString &nomeMapeado) const
{
    return IdRegistroDeValor(valor(linha, nomeMapeado));
}

QByteArray LinhasPendentes::LerArquivo(qint64 RegistroId) const
{
    // Searched among all the table's columns, not those read: the attachment column is left out of
    // the listing unless another mapped name points to it.
    const QString alvo = semAspas(m_mapa.CampoArquivo);
    QString coluna;
    for (const QString &c : m_colunasTabela) {
        if (c.compare(alvo, Qt::CaseInsensitive) == 0) {
            coluna = c;
            break;
        }
    }
    if (coluna.isEmpty())
        return {};
    // The constructor only matched this name against the columns. Here it goes into the condition
    // as written, so it has to pass the check first.
    exigirIdentificador(m_mapa.CampoID);
    const QSqlDatabase db = m_conexao.database();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    const QString sql = QStringLiteral("SELECT ") + db.driver()->escapeIdentifier(coluna, QSqlDriver::FieldName)
        + QStringLiteral(" FROM ") + m_mapa.Tabela + QStringLiteral(" WHERE ") + m_mapa.CampoID
        + QStringLiteral(" = :ParID");
    if (!Vigiar(db, [&] { return q.prepare(sql); }))
        throw DravolenError(textoErro(q.lastError()));
    q.bindValue(QStringLiteral(":ParID"), RegistroId);
    if (!Vigiar(q, [&] { return q.exec(); }))
        throw DravolenError(textoErro(q.lastError()));
    if (!Vigiar(q, [&] { return q.next(); }))
        return {};
    const QVariant v = q.value(0);
    // A null attachment gives the same empty array as a missing column or record, so the caller
    // cannot tell them apart.
    return v.isNull() ? QByteArray() : v.toByteArray();
}
