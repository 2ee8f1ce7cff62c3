#include "dispatch/EnviosRecentes.h"

#include "database/OperacaoBanco.h"
#include "dispatch/ConexaoCacheIDs.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace {

bool criarTabela(ConexaoCacheIDs &cache, QString &erro)
{
    QSqlQuery q(cache.db());
    return ConexaoCacheIDs::Executar(
        q, QStringLiteral("CREATE TABLE IF NOT EXISTS ENVIOS_RECENTES (MOMENTO_MS INTEGER NOT NULL)"), {}, erro);
}

} // namespace

void EnviosRecentes::Sincronizar(ConexaoCacheIDs *cache, qint64 corteMs, const LogConsoleFn &log)
{
    const auto antigo = [corteMs](qint64 momento) { return momento < corteMs; };
    m_momentos.removeIf(antigo);
    m_pendentes.removeIf(antigo);
    if (!cache || !cache->aberta())
        return;

    QString erro;
    bool ok = criarTabela(*cache, erro);
    if (ok) {
        QSqlQuery q(cache->db());
        ok = ConexaoCacheIDs::Executar(
            q, QStringLiteral("DELETE FROM ENVIOS_RECENTES WHERE MOMENTO_MS < ?"), { corteMs }, erro);
    }
    if (ok && !m_carregado) {
        QSqlQuery q(cache->db());
        q.setForwardOnly(true);
        ok = ConexaoCacheIDs::Executar(q, QStringLiteral("SELECT MOMENTO_MS FROM ENVIOS_RECENTES"), {}, erro);
        QList<qint64> gravados;
        while (ok && Vigiar(q, [&] { return q.next(); }))
            gravados.append(q.value(0).toLongLong());
        q.finish();
        if (ok) {
            // The table already holds this run's times that were written: each is counted once.
            QList<qint64> gravadosDestaExecucao = m_momentos;
            for (qint64 p : std::as_const(m_pendentes))
                gravadosDestaExecucao.removeOne(p);
            for (qint64 g : std::as_const(gravadosDestaExecucao))
                gravados.removeOne(g);
            m_momentos.append(gravados);
            std::sort(m_momentos.begin(), m_momentos.end());
            m_carregado = true;
        }
    }
    if (ok)
        ok = gravarPendentes(*cache, erro);
    m_falha.relatar(ok, erro, log);
}

void EnviosRecentes::Registrar(ConexaoCacheIDs *cache, qint64 momentoMs, const LogConsoleFn &log)
{
    m_momentos.append(momentoMs);
    m_pendentes.append(momentoMs);
    if (!cache || !cache->aberta())
        return;
    QString erro;
    const bool ok = criarTabela(*cache, erro) && gravarPendentes(*cache, erro);
    m_falha.relatar(ok, erro, log);
}

bool EnviosRecentes::gravarPendentes(ConexaoCacheIDs &cache, QString &erro)
{
    if (m_pendentes.isEmpty())
        return true;
    QList<QVariantList> valores;
    for (qint64 momento : std::as_const(m_pendentes))
        valores.append(QVariantList { momento });
    qsizetype gravados = 0;
    const bool ok = ConexaoCacheIDs::ExecutarCada(
        cache.db(), QStringLiteral("INSERT INTO ENVIOS_RECENTES (MOMENTO_MS) VALUES (?)"), valores, erro, &gravados);
    m_pendentes = m_pendentes.mid(gravados);
    return ok;
}
