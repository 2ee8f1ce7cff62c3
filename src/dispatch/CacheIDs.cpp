#include "dispatch/CacheIDs.h"

#include "database/OperacaoBanco.h"
#include "dispatch/ConexaoCacheIDs.h"
#include "platform/DravolenError.h"

#include <QDateTime>
#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <initializer_list>

namespace {

QString formatarData(const QString &armazenada)
{
    const QDateTime momento = QDateTime::fromString(armazenada, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!momento.isValid())
        return armazenada;
    return QLocale::system().toString(momento, QLocale::ShortFormat);
}

bool executar(QSqlQuery &q, const QString &sql, std::initializer_list<std::pair<QString, QString>> valores)
{
    if (!Vigiar(q, [&] { return q.prepare(sql); }))
        return false;
    for (const auto &[nome, valor] : valores)
        q.bindValue(nome, valor);
    return Vigiar(q, [&] { return q.exec(); });
}

} // namespace

bool GravarCacheIDAgora(
    const QString &caminhoCache, const QString &Telefone, const QString &WhatsAppID, const QString &NomePerfil)
{
    ConexaoCacheIDs conexao(caminhoCache, ConexaoCacheIDs::Modo::Criar);
    if (!conexao.aberta() || !conexao.CriarTabelaCompleta())
        return false;
    conexao.AtualizarEstrutura();
    if (WhatsAppID.trimmed().isEmpty())
        return false;

    QSqlQuery q(conexao.db());
    if (!executar(q, QStringLiteral("SELECT NOME_PERFIL FROM WHATSAPP_IDS WHERE TELEFONE = :TEL"),
            { { QStringLiteral(":TEL"), Telefone } }))
        return false;
    const bool existe = q.next();
    q.finish();

    if (existe && !NomePerfil.trimmed().isEmpty()) {
        return executar(q,
            QStringLiteral("UPDATE WHATSAPP_IDS SET WHATSAPP_ID = :WID, NOME_PERFIL = :NOM, "
                           "DATA_ATUALIZACAO = CURRENT_TIMESTAMP WHERE TELEFONE = :TEL"),
            { { QStringLiteral(":WID"), WhatsAppID }, { QStringLiteral(":NOM"), NomePerfil },
                { QStringLiteral(":TEL"), Telefone } });
    }
    if (existe) {
        return executar(q,
            QStringLiteral("UPDATE WHATSAPP_IDS SET WHATSAPP_ID = :WID, DATA_ATUALIZACAO = CURRENT_TIMESTAMP "
                           "WHERE TELEFONE = :TEL"),
            { { QStringLiteral(":WID"), WhatsAppID }, { QStringLiteral(":TEL"), Telefone } });
    }
    // Two recordings of a new phone may race; the loser fails on the key and is dropped.
    return executar(q,
        QStringLiteral("INSERT INTO WHATSAPP_IDS (TELEFONE, WHATSAPP_ID, NOME_PERFIL, DATA_ATUALIZACAO) "
                       "VALUES (:TEL, :WID, :NOM, CURRENT_TIMESTAMP)"),
        { { QStringLiteral(":TEL"), Telefone }, { QStringLiteral(":WID"), WhatsAppID },
            { QStringLiteral(":NOM"), NomePerfil } });
}

QList<MapeamentoCacheID> LerCacheIDs(const QString &caminhoCache)
{
    QList<MapeamentoCacheID> registros;
    ConexaoCacheIDs conexao(caminhoCache, ConexaoCacheIDs::Modo::LeituraEscrita);
    if (!conexao.aberta())
        throw DravolenError(conexao.erro());
    if (!conexao.CriarTabelaTresColunas())
        throw DravolenError(conexao.erro());
    conexao.AtualizarEstrutura();

    QSqlQuery q(conexao.db());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT TELEFONE, WHATSAPP_ID, NOME_PERFIL, DATA_ATUALIZACAO FROM WHATSAPP_IDS "
                               "ORDER BY DATA_ATUALIZACAO DESC")))
        throw DravolenError(q.lastError().text());
    while (q.next()) {
        registros.append({ q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
            formatarData(q.value(3).toString()) });
    }
    return registros;
}
