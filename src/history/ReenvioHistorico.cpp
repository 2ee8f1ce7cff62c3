#include "history/ReenvioHistorico.h"

#include "database/DriverBanco.h"
#include "database/OperacaoBanco.h"
#include "history/LogHistorico.h"
#include "platform/DravolenError.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

namespace {

QString TextoErro(const QSqlError &erro)
{
    const QString texto = TextoErroBanco(erro);
    return texto.isEmpty() ? QStringLiteral("Unknown database error") : texto;
}

} // namespace

int TamanhoLoteReenvio(const QString &identificador)
{
    const DriverBanco *driver = DriverPorIdentificador(identificador);
    return driver ? driver->loteReenvio : DriverBanco {}.loteReenvio;
}

QString MontarSqlReenvio(const QString &tabela, const QString &campoStatus, const QString &campoId, int quantidade)
{
    QString marcadores;
    marcadores.reserve(quantidade * 3);
    for (int i = 0; i < quantidade; ++i) {
        if (i > 0)
            marcadores += QStringLiteral(", ");
        marcadores += u'?';
    }
    return QStringLiteral("UPDATE ") + tabela + QStringLiteral(" SET ") + campoStatus + QStringLiteral(" = 0 WHERE ")
        + campoId + QStringLiteral(" IN (") + marcadores + u')';
}

QList<QVariantList> DividirEmLotes(const QVariantList &ids, int tamanho)
{
    tamanho = qMax(1, tamanho);
    QList<QVariantList> lotes;
    lotes.reserve((ids.size() + tamanho - 1) / tamanho);
    for (qsizetype inicio = 0; inicio < ids.size(); inicio += tamanho)
        lotes.append(ids.mid(inicio, tamanho));
    return lotes;
}

void RecolocarNaFila(const QSqlDatabase &db, const QString &identificador, const QString &tabela,
    const QString &campoStatus, const QString &campoId, const QVariantList &ids)
{
    if (ids.isEmpty())
        return;
    QSqlDatabase conexao = db;
    const QList<QVariantList> lotes = DividirEmLotes(ids, TamanhoLoteReenvio(identificador));

    // Without transactions (the desktop ODBC drivers) the statements commit one by one.
    const bool transacao = conexao.driver() && conexao.driver()->hasFeature(QSqlDriver::Transactions);
    if (transacao && !Vigiar(conexao, [&] { return conexao.transaction(); }))
        throw DravolenError(TextoErro(conexao.lastError()));

    QSqlQuery query(conexao);
    QString erro;
    qsizetype preparado = -1; // every full group reuses one prepared statement
    for (const QVariantList &lote : lotes) {
        if (lote.size() != preparado) {
            if (!Vigiar(conexao,
                    [&] { return query.prepare(MontarSqlReenvio(tabela, campoStatus, campoId, int(lote.size()))); })) {
                erro = TextoErro(query.lastError());
                break;
            }
            preparado = lote.size();
        }
        for (int i = 0; i < lote.size(); ++i)
            query.bindValue(i, lote.at(i));
        if (!Vigiar(query, [&] { return query.exec(); })) {
            erro = TextoErro(query.lastError());
            break;
        }
        qCDebug(lcHistorico) << "resend group of" << lote.size() << "IDs," << query.numRowsAffected() << "rows";
    }
    query.finish();
    if (erro.isEmpty() && transacao && !Vigiar(conexao, [&] { return conexao.commit(); }))
        erro = TextoErro(conexao.lastError());
    if (!erro.isEmpty()) {
        if (transacao)
            Vigiar(conexao, [&] { return conexao.rollback(); });
        // The prepared statement goes after the rollback: some servers refuse any command, its
        // release included, inside a failed transaction.
        query = QSqlQuery();
        throw DravolenError(erro);
    }
}
