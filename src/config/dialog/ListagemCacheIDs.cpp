#include "ListagemCacheIDs.h"

#include "DravolenError.h"

#include <QAtomicInteger>
#include <QDateTime>
#include <QLocale>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

namespace {

QAtomicInteger<quint64> g_proximaListagem;

// Its own named connection, removed on every path.
class ConexaoCache
{
public:
    explicit ConexaoCache(const QString &caminho)
        : m_nome(QStringLiteral("dravolen-cache-listagem-%1").arg(g_proximaListagem.fetchAndAddOrdered(1)))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_nome);
        // mode=rw opens an existing file only: the listing must not create the cache.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=10000"));
        db.setDatabaseName(QUrl::fromLocalFile(caminho).toString(QUrl::FullyEncoded) + QStringLiteral("?mode=rw"));
        if (!db.open())
            m_erro = db.lastError().text();
    }
    ~ConexaoCache()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(m_nome, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_nome);
    }
    ConexaoCache(const ConexaoCache &) = delete;
    ConexaoCache &operator=(const ConexaoCache &) = delete;

    QSqlDatabase db() const { return QSqlDatabase::database(m_nome, false); }
    const QString &erro() const { return m_erro; }

private:
    QString m_nome;
    QString m_erro;
};

QString formatarData(const QString &armazenada)
{
    const QDateTime momento = QDateTime::fromString(armazenada, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!momento.isValid())
        return armazenada;
    return QLocale::system().toString(momento, QLocale::ShortFormat);
}

} // namespace

QList<RegistroCacheID> ListarCacheIDs(const QString &caminhoCache)
{
    QList<RegistroCacheID> registros;
    ConexaoCache conexao(caminhoCache);
    if (!conexao.erro().isEmpty())
        throw DravolenError(conexao.erro());
    {
        QSqlQuery query(conexao.db());
        if (!query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS WHATSAPP_IDS (TELEFONE VARCHAR(30) PRIMARY KEY, "
                                       "WHATSAPP_ID VARCHAR(100), DATA_ATUALIZACAO DATETIME)")))
            throw DravolenError(query.lastError().text());
        // Fails harmlessly when the column is already there.
        query.exec(QStringLiteral("ALTER TABLE WHATSAPP_IDS ADD COLUMN NOME_PERFIL VARCHAR(100)"));

        if (!query.exec(QStringLiteral("SELECT TELEFONE, WHATSAPP_ID, NOME_PERFIL, DATA_ATUALIZACAO FROM "
                                       "WHATSAPP_IDS ORDER BY DATA_ATUALIZACAO DESC")))
            throw DravolenError(query.lastError().text());
        while (query.next()) {
            registros.append({ query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
                formatarData(query.value(3).toString()) });
        }
    }
    return registros;
}
