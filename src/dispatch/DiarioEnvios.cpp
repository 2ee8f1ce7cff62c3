#include "dispatch/DiarioEnvios.h"

#include "config/DataFolder.h"
#include "database/OperacaoBanco.h"
#include "database/ThreadBanco.h"
#include "dispatch/ConexaoCacheIDs.h"

#include <QCryptographicHash>
#include <QPromise>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <optional>

namespace {

const QString kCriarTabela = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS DIARIO_ENVIOS (FONTE VARCHAR(500) NOT NULL, TABELA VARCHAR(200) NOT NULL, "
    "REGISTRO VARCHAR(300) NOT NULL, MENSAGEM_ID VARCHAR(300) NOT NULL, DESTINO VARCHAR(300) NOT NULL, "
    "CONTEUDO VARCHAR(64) NOT NULL, REGISTRADO_MS INTEGER NOT NULL, PRIMARY KEY (FONTE, TABELA, REGISTRO))");

// A null text binds as NULL, which no column here takes and no comparison matches.
QString texto(const QString &s)
{
    return s.isNull() ? QStringLiteral("") : s;
}

constexpr qint64 PodaACadaMs = 6LL * 60 * 60 * 1000;

// The writer's connection lives as long as the program and only appends and replaces entries: a small
// page cache, instead of SQLite's 2 MB filling up as the journal grows over its week.
constexpr int CacheEscritorKiB = 256;

DiarioEnvios::Entrada entradaDe(const QSqlQuery &q, int primeira)
{
    return { q.value(primeira).toString(), q.value(primeira + 1).toString(), q.value(primeira + 2).toString(),
        q.value(primeira + 3).toLongLong() };
}

} // namespace

// The thread of RegistrarAoLado and its connection, which lives on that thread only.
struct DiarioEnvios::Escritor
{
    ThreadBanco thread { QStringLiteral("DiarioEnvios") };
    std::unique_ptr<ConexaoCacheIDs> conexao;

    // Entries given while the thread was busy, written together by its next task in one commit. Not
    // empty only while that task is queued.
    struct Pedido
    {
        Chave chave;
        Entrada entrada;
        LogConsoleFn log;
        std::shared_ptr<QPromise<bool>> promessa;
    };
    QMutex filaMutex;
    QList<Pedido> fila;
};

DiarioEnvios::DiarioEnvios(QString caminhoCache)
    : m_caminho(std::move(caminhoCache))
{ }

DiarioEnvios::~DiarioEnvios()
{
    if (!m_escritor)
        return;
    // The connection goes on its own thread. A write is bounded by the file's lock wait.
    m_escritor->thread.Executar([escritor = m_escritor.get()] { escritor->conexao.reset(); });
    m_escritor->thread.Encerrar(ConexaoCacheIDs::EsperaBloqueioMs + 5000);
    // Entries whose write was dropped: their promises, destroyed unfinished, cancel their futures.
    QMutexLocker lock(&m_escritor->filaMutex);
    m_escritor->fila.clear();
}

const QString &DiarioEnvios::caminho()
{
    if (m_caminho.isEmpty())
        m_caminho = ObterCaminhoCache();
    return m_caminho;
}

void DiarioEnvios::setRelogio(const Relogio &relogio)
{
    QMutexLocker lock(&m_mutex);
    m_relogio = relogio;
}

QString DiarioEnvios::Resumo(const QByteArray &conteudo)
{
    return QString::fromLatin1(QCryptographicHash::hash(conteudo, QCryptographicHash::Sha256).toHex());
}

bool DiarioEnvios::usar(const std::function<bool(QSqlDatabase &db, QString &erro)> &consulta, const LogConsoleFn &log,
    ConexaoCacheIDs *conexao)
{
    std::optional<ConexaoCacheIDs> propria;
    if (!conexao || !conexao->aberta()) {
        propria.emplace(caminho(), ConexaoCacheIDs::Modo::Criar);
        conexao = &*propria;
    }
    QString erro;
    bool ok = conexao->aberta();
    if (!ok)
        erro = conexao->erro();
    QSqlDatabase db = conexao->db();
    ok = ok && ConexaoCacheIDs::Executar(db, kCriarTabela, {}, erro);
    const qint64 agora = m_relogio.msDesdeEpoca();
    if (ok && agora >= m_proximaPodaMs) {
        ok = ConexaoCacheIDs::Executar(
            db, QStringLiteral("DELETE FROM DIARIO_ENVIOS WHERE REGISTRADO_MS < ?"), { agora - ValidadeMs }, erro);
        if (ok)
            m_proximaPodaMs = agora + PodaACadaMs;
    }
    ok = ok && consulta(db, erro);
    m_falha.relatar(ok, erro, log);
    return ok;
}

bool DiarioEnvios::Registrar(const Chave &chave, Entrada entrada, const LogConsoleFn &log, ConexaoCacheIDs *conexao)
{
    QMutexLocker lock(&m_mutex);
    return registrarVarios({ { chave, std::move(entrada) } }, log, conexao);
}

bool DiarioEnvios::registrarVarios(
    const QList<std::pair<Chave, Entrada>> &entradas, const LogConsoleFn &log, ConexaoCacheIDs *conexao)
{
    const qint64 agora = m_relogio.msDesdeEpoca();
    QList<QVariantList> valores;
    valores.reserve(entradas.size());
    for (const auto &[chave, entrada] : entradas)
        valores.append({ texto(chave.fonte), texto(chave.tabela), texto(chave.registro), texto(entrada.mensagemId),
            texto(entrada.destino), texto(entrada.conteudo), agora });
    // The file's own commit syncs it to disk (the cache keeps SQLite's full synchronous mode).
    return usar(
        [&](QSqlDatabase &db, QString &erro) {
            return ConexaoCacheIDs::ExecutarCada(db,
                QStringLiteral("INSERT OR REPLACE INTO DIARIO_ENVIOS (FONTE, TABELA, REGISTRO, MENSAGEM_ID, DESTINO, "
                               "CONTEUDO, REGISTRADO_MS) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                valores, erro);
        },
        log, conexao);
}

QFuture<bool> DiarioEnvios::RegistrarAoLado(const Chave &chave, const Entrada &entrada, const LogConsoleFn &log)
{
    Escritor *escritor;
    {
        // Not m_mutex, which the thread holds while it writes.
        QMutexLocker lock(&m_escritorMutex);
        if (!m_escritor)
            m_escritor = std::make_unique<Escritor>();
        escritor = m_escritor.get();
    }
    auto promessa = std::make_shared<QPromise<bool>>();
    QFuture<bool> futuro = promessa->future();
    promessa->start();
    bool primeiro;
    {
        QMutexLocker lock(&escritor->filaMutex);
        primeiro = escritor->fila.isEmpty();
        escritor->fila.append({ chave, entrada, log, std::move(promessa) });
    }
    // The entries given meanwhile join this one. A task dropped while the journal is destroyed leaves
    // its entries' promises to the destructor, which cancels them.
    if (primeiro)
        escritor->thread.Executar([this, escritor] { gravarFila(*escritor); });
    return futuro;
}

void DiarioEnvios::gravarFila(Escritor &escritor)
{
    QList<Escritor::Pedido> pedidos;
    {
        QMutexLocker lock(&escritor.filaMutex);
        pedidos.swap(escritor.fila);
    }
    if (pedidos.isEmpty())
        return;
    QMutexLocker lock(&m_mutex);
    if (!escritor.conexao || !escritor.conexao->aberta()) {
        // One that could not open is tried again at the next write; Registrar meanwhile opens one of
        // its own.
        escritor.conexao = std::make_unique<ConexaoCacheIDs>(caminho(), ConexaoCacheIDs::Modo::Criar);
        if (escritor.conexao->aberta())
            QSqlQuery(escritor.conexao->db()).exec(QStringLiteral("PRAGMA cache_size = -%1").arg(CacheEscritorKiB));
    }
    QList<std::pair<Chave, Entrada>> entradas;
    entradas.reserve(pedidos.size());
    for (const Escritor::Pedido &p : std::as_const(pedidos))
        entradas.append({ p.chave, p.entrada });
    // Later entries of one record replace earlier ones, in the order they were given.
    const bool ok = registrarVarios(entradas, pedidos.constFirst().log, escritor.conexao.get());
    for (const Escritor::Pedido &p : std::as_const(pedidos)) {
        p.promessa->addResult(ok);
        p.promessa->finish();
    }
}

std::optional<DiarioEnvios::Entrada> DiarioEnvios::Ler(
    const Chave &chave, const LogConsoleFn &log, ConexaoCacheIDs *conexao)
{
    QMutexLocker lock(&m_mutex);
    std::optional<Entrada> entrada;
    usar(
        [&](QSqlDatabase &db, QString &erro) {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            if (!ConexaoCacheIDs::Executar(q,
                    QStringLiteral("SELECT MENSAGEM_ID, DESTINO, CONTEUDO, REGISTRADO_MS FROM DIARIO_ENVIOS WHERE "
                                   "FONTE = ? AND TABELA = ? AND REGISTRO = ?"),
                    { texto(chave.fonte), texto(chave.tabela), texto(chave.registro) }, erro))
                return false;
            if (Vigiar(q, [&] { return q.next(); }))
                entrada = entradaDe(q, 0);
            return true;
        },
        log, conexao);
    return entrada;
}

QHash<QString, DiarioEnvios::Entrada> DiarioEnvios::LerTabela(
    const QString &fonte, const QString &tabela, const LogConsoleFn &log)
{
    QMutexLocker lock(&m_mutex);
    QHash<QString, Entrada> entradas;
    usar(
        [&](QSqlDatabase &db, QString &erro) {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            if (!ConexaoCacheIDs::Executar(q,
                    QStringLiteral("SELECT REGISTRO, MENSAGEM_ID, DESTINO, CONTEUDO, REGISTRADO_MS FROM DIARIO_ENVIOS "
                                   "WHERE FONTE = ? AND TABELA = ?"),
                    { texto(fonte), texto(tabela.trimmed()) }, erro))
                return false;
            while (Vigiar(q, [&] { return q.next(); }))
                entradas.insert(q.value(0).toString(), entradaDe(q, 1));
            return true;
        },
        log, nullptr);
    return entradas;
}

void DiarioEnvios::Apagar(const Chave &chave, const LogConsoleFn &log, ConexaoCacheIDs *conexao)
{
    ApagarRegistros(chave.fonte, chave.tabela, { chave.registro }, log, conexao);
}

void DiarioEnvios::ApagarRegistros(const QString &fonte, const QString &tabela, const QStringList &registros,
    const LogConsoleFn &log, ConexaoCacheIDs *conexao)
{
    if (registros.isEmpty())
        return;
    QList<QVariantList> valores;
    for (const QString &registro : registros)
        valores.append({ texto(fonte), texto(tabela.trimmed()), texto(registro) });
    QMutexLocker lock(&m_mutex);
    usar(
        [&](QSqlDatabase &db, QString &erro) {
            return ConexaoCacheIDs::ExecutarCada(db,
                QStringLiteral("DELETE FROM DIARIO_ENVIOS WHERE FONTE = ? AND TABELA = ? AND REGISTRO = ?"), valores,
                erro);
        },
        log, conexao);
}
