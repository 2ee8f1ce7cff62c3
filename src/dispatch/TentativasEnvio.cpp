#include "dispatch/TentativasEnvio.h"

#include "config/ConfiguracaoIni.h"
#include "config/DataFolder.h"
#include "database/OperacaoBanco.h"
#include "dispatch/ConexaoCacheIDs.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

const QString kCriarTabela = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS TENTATIVAS_ENVIO (FONTE VARCHAR(500) NOT NULL, TABELA VARCHAR(200) NOT NULL, "
    "REGISTRO VARCHAR(300) NOT NULL, TENTATIVAS INTEGER NOT NULL, ATUALIZADO_MS INTEGER NOT NULL, "
    "PRIMARY KEY (FONTE, TABELA, REGISTRO))");

bool abrir(ConexaoCacheIDs &cache, QString &erro)
{
    if (!cache.aberta()) {
        erro = cache.erro();
        return false;
    }
    return ConexaoCacheIDs::Executar(cache.db(), kCriarTabela, {}, erro);
}

} // namespace

TentativasEnvio::Chave TentativasEnvio::DoRegistro(const ConfigBanco &banco, const QString &tabela, qint64 id)
{
    return { ChaveFonte(banco), tabela.trimmed(), QString::number(id) };
}

TentativasEnvio::Chave TentativasEnvio::DoArquivo(const QString &pasta, const QString &nome)
{
    return { QStringLiteral("INI|") + QDir::cleanPath(QDir(pasta).absolutePath()), QStringLiteral(""), nome };
}

QString TentativasEnvio::ChaveFonte(const ConfigBanco &banco)
{
    // No user or password: the same database reached with other credentials is the same records.
    return QStringList { banco.identificador(), banco.Server.value_or(QString()).trimmed(),
        banco.Port.value_or(QString()).trimmed(), banco.Database.value_or(QString()).trimmed() }
        .join(u'|');
}

TentativasEnvio::TentativasEnvio(QString caminhoCache)
    : m_caminho(std::move(caminhoCache))
{ }

void TentativasEnvio::setRelogio(const Relogio &relogio)
{
    QMutexLocker lock(&m_mutex);
    m_relogio = relogio;
}

QString TentativasEnvio::texto(const Chave &chave)
{
    return chave.fonte + u'\n' + chave.tabela + u'\n' + chave.registro;
}

void TentativasEnvio::carregar(const LogConsoleFn &log)
{
    if (m_carregado)
        return;
    if (m_caminho.isEmpty())
        m_caminho = ObterCaminhoCache();
    ConexaoCacheIDs cache(m_caminho, ConexaoCacheIDs::Modo::Criar);
    QString erro;
    bool ok = abrir(cache, erro)
        && ConexaoCacheIDs::Executar(cache.db(), QStringLiteral("DELETE FROM TENTATIVAS_ENVIO WHERE ATUALIZADO_MS < ?"),
            { m_relogio.msDesdeEpoca() - ValidadeMs }, erro);
    if (ok) {
        QSqlQuery q(cache.db());
        q.setForwardOnly(true);
        ok = Vigiar(cache.db(),
            [&] { return q.exec(QStringLiteral("SELECT FONTE, TABELA, REGISTRO, TENTATIVAS FROM TENTATIVAS_ENVIO")); });
        if (!ok)
            erro = q.lastError().text();
        while (ok && Vigiar(q, [&] { return q.next(); })) {
            const QString chave = texto({ q.value(0).toString(), q.value(1).toString(), q.value(2).toString() });
            // This run's failures counted before the table could be read add to those of earlier runs.
            m_contagens[chave] += q.value(3).toInt();
        }
    }
    m_carregado = ok;
    m_falha.relatar(ok, erro, log);
}

bool TentativasEnvio::gravar(const Chave &chave, int contagem, QString &erro)
{
    ConexaoCacheIDs cache(m_caminho, ConexaoCacheIDs::Modo::Criar);
    return abrir(cache, erro)
        && ConexaoCacheIDs::Executar(cache.db(),
            QStringLiteral("INSERT OR REPLACE INTO TENTATIVAS_ENVIO (FONTE, TABELA, REGISTRO, TENTATIVAS, "
                           "ATUALIZADO_MS) VALUES (?, ?, ?, ?, ?)"),
            { chave.fonte, chave.tabela, chave.registro, contagem, m_relogio.msDesdeEpoca() }, erro);
}

bool TentativasEnvio::apagar(const QList<Chave> &chaves, QString &erro)
{
    ConexaoCacheIDs cache(m_caminho, ConexaoCacheIDs::Modo::Criar);
    if (!abrir(cache, erro))
        return false;
    QList<QVariantList> valores;
    for (const Chave &chave : chaves)
        valores.append({ chave.fonte, chave.tabela, chave.registro });
    return ConexaoCacheIDs::ExecutarCada(cache.db(),
        QStringLiteral("DELETE FROM TENTATIVAS_ENVIO WHERE FONTE = ? AND TABELA = ? AND REGISTRO = ?"), valores, erro);
}

int TentativasEnvio::Registrar(const Chave &chave, const LogConsoleFn &log)
{
    QMutexLocker lock(&m_mutex);
    carregar(log);
    const int contagem = ++m_contagens[texto(chave)];
    QString erro;
    // Before carregar succeeded nothing is written: the table's own count would be lost by the replace.
    if (m_carregado)
        m_falha.relatar(gravar(chave, contagem, erro), erro, log);
    return contagem;
}

int TentativasEnvio::Contar(const Chave &chave, const LogConsoleFn &log)
{
    QMutexLocker lock(&m_mutex);
    carregar(log);
    return m_contagens.value(texto(chave));
}

void TentativasEnvio::Limpar(const Chave &chave, const LogConsoleFn &log)
{
    LimparRegistros(chave.fonte, chave.tabela, { chave.registro }, log);
}

void TentativasEnvio::LimparRegistros(
    const QString &fonte, const QString &tabela, const QStringList &registros, const LogConsoleFn &log)
{
    QMutexLocker lock(&m_mutex);
    carregar(log);
    QList<Chave> contados;
    for (const QString &registro : registros) {
        const Chave chave { fonte, tabela.trimmed(), registro };
        if (m_contagens.remove(texto(chave)))
            contados.append(chave);
    }
    if (contados.isEmpty() || !m_carregado)
        return;
    QString erro;
    m_falha.relatar(apagar(contados, erro), erro, log);
}
