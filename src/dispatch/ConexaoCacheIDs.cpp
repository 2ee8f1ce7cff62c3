#include "dispatch/ConexaoCacheIDs.h"

#include "database/OperacaoBanco.h"
#include "platform/PermissoesDados.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QVariant>

Q_LOGGING_CATEGORY(lcCache, "dravolen.dispatch.cache", QtWarningMsg)

namespace {
QAtomicInteger<quint64> g_sequencia;

// SQLite's SQLITE_NOTADB: the file has no database header.
const QString ErroNaoEBanco = QStringLiteral("26");
} // namespace

ConexaoCacheIDs::ConexaoCacheIDs(const QString &caminhoCache, Modo modo)
    : m_nome(QStringLiteral("dravolen-cache-ids-%1").arg(g_sequencia.fetchAndAddOrdered(1)))
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_nome);
    QString opcoes = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(EsperaBloqueioMs);
    if (modo == Modo::LeituraEscrita) {
        // mode=rw opens an existing file only.
        opcoes += QStringLiteral(";QSQLITE_OPEN_URI");
        db.setDatabaseName(QUrl::fromLocalFile(caminhoCache).toString(QUrl::FullyEncoded) + QStringLiteral("?mode=rw"));
    } else {
        db.setDatabaseName(caminhoCache);
    }
    db.setConnectOptions(opcoes);
    if (caminhoCache.isEmpty()) {
        m_erro = QStringLiteral("cache file path is empty");
        return;
    }
    // SQLite would create the file readable by everyone; its -wal and -shm take the file's permissions.
    if (modo == Modo::Criar)
        platform::criarArquivoPastaDados(caminhoCache, QFileInfo(caminhoCache).absolutePath());
    m_aberta = db.open();
    if (!m_aberta) {
        m_erro = db.lastError().text();
        qCDebug(lcCache) << "cannot open" << caminhoCache << m_erro;
    } else {
        // A new file is created in UTF-8; the pragma only matters before the first table exists.
        if (modo == Modo::Criar)
            QSqlQuery(db).exec(QStringLiteral("PRAGMA encoding = 'UTF-8'"));
        // Write-ahead log (kept by the file once set): a commit syncs one append instead of a journal
        // and the file, which the journal of hand-overs pays before every send, and readers never wait
        // for a writer. Synchronous stays FULL: a committed write survives a power cut.
        QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode = WAL"));
    }
}

ConexaoCacheIDs::~ConexaoCacheIDs()
{
    m_telefone.reset();
    {
        QSqlDatabase db = QSqlDatabase::database(m_nome, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_nome);
}

QSqlDatabase ConexaoCacheIDs::db() const
{
    return QSqlDatabase::database(m_nome, false);
}

bool ConexaoCacheIDs::executar(const QString &sql)
{
    if (!m_aberta)
        return false;
    QSqlQuery q(db());
    if (Vigiar(db(), [&] { return q.exec(sql); }))
        return true;
    m_erro = q.lastError().text();
    qCDebug(lcCache) << sql << m_erro;
    return false;
}

bool ConexaoCacheIDs::CriarTabelaCompleta()
{
    return executar(QStringLiteral("CREATE TABLE IF NOT EXISTS WHATSAPP_IDS (  TELEFONE VARCHAR(30) PRIMARY KEY,  "
                                   "WHATSAPP_ID VARCHAR(100),  NOME_PERFIL VARCHAR(100),  DATA_ATUALIZACAO DATETIME)"));
}

bool ConexaoCacheIDs::CriarTabelaPasso()
{
    return executar(QStringLiteral("CREATE TABLE IF NOT EXISTS WHATSAPP_IDS (TELEFONE VARCHAR(30) PRIMARY KEY, "
                                   "WHATSAPP_ID VARCHAR(100), NOME_PERFIL VARCHAR(100), DATA_ATUALIZACAO DATETIME)"));
}

bool ConexaoCacheIDs::CriarTabelaTresColunas()
{
    return executar(QStringLiteral("CREATE TABLE IF NOT EXISTS WHATSAPP_IDS (TELEFONE VARCHAR(30) PRIMARY KEY, "
                                   "WHATSAPP_ID VARCHAR(100), DATA_ATUALIZACAO DATETIME)"));
}

bool ConexaoCacheIDs::AtualizarEstrutura()
{
    // Fails harmlessly on a table that already has the column.
    return executar(QStringLiteral("ALTER TABLE WHATSAPP_IDS ADD COLUMN NOME_PERFIL VARCHAR(100)"));
}

bool ConexaoCacheIDs::TelefoneConhecido(const QString &telefone)
{
    if (!m_aberta)
        return false;
    // Prepared once for the pass's every row; prepared again after a failure (the table may not exist
    // yet).
    if (!m_telefone) {
        auto q = std::make_unique<QSqlQuery>(db());
        if (!Vigiar(db(), [&] { return q->prepare(QStringLiteral("SELECT 1 FROM WHATSAPP_IDS WHERE TELEFONE = ?")); }))
            return false;
        m_telefone = std::move(q);
    }
    QSqlQuery &q = *m_telefone;
    q.addBindValue(telefone);
    if (!Vigiar(q, [&] { return q.exec(); })) {
        m_telefone.reset();
        return false;
    }
    const bool conhecido = Vigiar(q, [&] { return q.next(); });
    // The statement ends here, so the pass never holds a read lock between rows.
    q.finish();
    return conhecido;
}

bool ConexaoCacheIDs::Executar(QSqlQuery &q, const QString &sql, const QVariantList &valores, QString &erro)
{
    if (!Vigiar(q, [&] { return q.prepare(sql); })) {
        erro = q.lastError().text();
        return false;
    }
    for (const QVariant &v : valores)
        q.addBindValue(v);
    if (!Vigiar(q, [&] { return q.exec(); })) {
        erro = q.lastError().text();
        return false;
    }
    return true;
}

bool ConexaoCacheIDs::Executar(const QSqlDatabase &db, const QString &sql, const QVariantList &valores, QString &erro)
{
    QSqlQuery q(db);
    return Executar(q, sql, valores, erro);
}

bool ConexaoCacheIDs::ExecutarCada(
    const QSqlDatabase &db, const QString &sql, const QList<QVariantList> &valores, QString &erro, qsizetype *feitas)
{
    QSqlDatabase conexao = db;
    const bool transacao = valores.size() > 1 && conexao.transaction();
    qsizetype n = 0;
    bool ok = true;
    for (const QVariantList &linha : valores) {
        if (!Executar(conexao, sql, linha, erro)) {
            ok = false;
            break;
        }
        ++n;
    }
    if (ok && transacao && !conexao.commit()) {
        erro = conexao.lastError().text();
        ok = false;
    }
    if (!ok && transacao) {
        conexao.rollback();
        n = 0;
    }
    if (feitas)
        *feitas = n;
    return ok;
}

bool ConexaoCacheIDs::SubstituirSeInvalido(const QString &caminhoCache, const LogConsoleFn &log, const QDateTime &agora)
{
    if (!QFileInfo(caminhoCache).isFile())
        return false; // missing: the first user creates it
    {
        const QString nome = QStringLiteral("dravolen-cache-verificacao-%1").arg(g_sequencia.fetchAndAddOrdered(1));
        const auto remover = qScopeGuard([&nome] { QSqlDatabase::removeDatabase(nome); });
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), nome);
        // Immutable: only the file is read; its -wal and -shm are neither read nor removed.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
        db.setDatabaseName(
            QUrl::fromLocalFile(caminhoCache).toString(QUrl::FullyEncoded) + QStringLiteral("?mode=ro&immutable=1"));
        bool naoEBanco = false;
        if (db.open()) {
            QSqlQuery q(db);
            naoEBanco = !Vigiar(db, [&] { return q.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master")); })
                && q.lastError().nativeErrorCode() == ErroNaoEBanco;
        }
        db.close();
        db = QSqlDatabase();
        if (!naoEBanco)
            return false;
    }
    const QString destino
        = caminhoCache + QStringLiteral(".corrompido-") + agora.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (!QFile::rename(caminhoCache, destino)) {
        log(QStringLiteral("O arquivo de cache \"%1\" não é um banco de dados e não pôde ser movido para \"%2\".")
                .arg(QDir::toNativeSeparators(caminhoCache), QDir::toNativeSeparators(destino)),
            true);
        return false;
    }
    // Kept beside it under the names SQLite gives them, so the three still open together.
    for (const QString &sufixo : { QStringLiteral("-wal"), QStringLiteral("-shm") }) {
        if (QFileInfo::exists(caminhoCache + sufixo))
            QFile::rename(caminhoCache + sufixo, destino + sufixo);
    }
    const bool criado = ConexaoCacheIDs(caminhoCache, Modo::Criar).aberta();
    log(QStringLiteral("O arquivo de cache \"%1\" não era um banco de dados: movido para \"%2\"%3")
            .arg(QDir::toNativeSeparators(caminhoCache), QDir::toNativeSeparators(destino),
                criado ? QStringLiteral(" e criado um novo.") : QStringLiteral("; não foi possível criar um novo.")),
        true);
    return true;
}
