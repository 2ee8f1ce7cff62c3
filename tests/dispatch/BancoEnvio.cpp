#include "dispatch/BancoEnvio.h"
#include "common/SqlTeste.h"

#include "common/TestServers.h"
#include "database/TFDConnection.h"
#include "platform/DravolenError.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

BancoEnvio::BancoEnvio(
    const QString &pastaDados, const QString &driver, const QString &arquivoSqlite, const QString &extra)
    : m_driver(driver)
{
    criar(pastaDados, TestServers::doDriver(driver), arquivoSqlite, extra);
}

BancoEnvio::BancoEnvio(
    const QString &pastaDados, const QString &driver, const TestServers::Servidor &servidor, const QString &extra)
    : m_driver(driver)
{
    criar(pastaDados, servidor, {}, extra);
}

void BancoEnvio::criar(
    const QString &pastaDados, TestServers::Servidor servidor, const QString &arquivoSqlite, const QString &extra)
{
    const QString &driver = m_driver;
    // Per use: Firebird may defer the drop of a table another attachment still has prepared.
    static int usos = 0;
    m_tabela = QStringLiteral("ENVIO_DISP_%1_%2").arg(QCoreApplication::applicationPid()).arg(++usos);
    if (servidor.database.isEmpty()) {
        servidor.database = arquivoSqlite;
        if (!QFile::exists(arquivoSqlite)) {
            QFile f(arquivoSqlite);
            f.open(QIODevice::WriteOnly);
        }
    }
    const QString mapeamento = QStringLiteral("[Mapeamento]\r\nTabela=%1").arg(m_tabela)
        + (extra.isEmpty() ? QString() : QStringLiteral("\r\n") + extra);
    if (!TestServers::escreverBanco(pastaDados, driver, servidor, mapeamento))
        throw DravolenError(QStringLiteral("Config.ini not written in ") + pastaDados);
    const QString blob = driver == QLatin1String("PG") ? QStringLiteral("BYTEA")
        : driver == QLatin1String("MYSQL")             ? QStringLiteral("LONGBLOB")
                                                       : QStringLiteral("BLOB");
    try {
        executar(QStringLiteral("DROP TABLE ") + m_tabela);
    } catch (const DravolenError &) { }
    executar(QStringLiteral("CREATE TABLE %1 (ID BIGINT NOT NULL PRIMARY KEY, DESTINO VARCHAR(50), "
                            "TEXTO VARCHAR(1000), ARQUIVO %2, NOME_ARQUIVO VARCHAR(255), STATUS INTEGER, "
                            "DATA_PROCESSADO DATE, HORA_PROCESSADO TIME)")
                 .arg(m_tabela, blob));
}

BancoEnvio::~BancoEnvio()
{
    try {
        executar(QStringLiteral("DROP TABLE ") + m_tabela);
    } catch (const std::exception &) { }
}

void BancoEnvio::executar(const QString &sql, const QVariantList &valores) const
{
    SqlTeste::executar(sql, valores);
}

QVariant BancoEnvio::valor(const QString &sql, const QVariantList &valores) const
{
    return SqlTeste::valor(sql, valores);
}

void BancoEnvio::inserir(const Linha &l)
{
    const QVariant nulo(QMetaType::fromType<QString>());
    executar(QStringLiteral("INSERT INTO ") + m_tabela
            + QStringLiteral(" (ID, DESTINO, TEXTO, NOME_ARQUIVO, ARQUIVO, STATUS, DATA_PROCESSADO) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?)"),
        { l.id, l.destino.isValid() ? l.destino : nulo, l.texto, l.nomeArquivo.isValid() ? l.nomeArquivo : nulo,
            l.arquivo.isEmpty() ? QVariant(QMetaType::fromType<QByteArray>()) : QVariant(l.arquivo), l.status,
            l.dataProcessado.isValid() ? QVariant(l.dataProcessado) : QVariant(QMetaType::fromType<QDate>()) });
}

void BancoEnvio::inserirVarios(int primeiro, int quantos, const QString &destino, const QByteArray &arquivo)
{
    TFDConnection conexao;
    QString erro;
    if (!ConfigurarConexao(&conexao, erro))
        throw DravolenError(erro);
    QSqlDatabase db = conexao.database();
    db.transaction();
    {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT INTO ") + m_tabela
            + QStringLiteral(" (ID, DESTINO, TEXTO, NOME_ARQUIVO, ARQUIVO, STATUS) VALUES (?, ?, ?, ?, ?, 0)"));
        for (int id = primeiro; id < primeiro + quantos; ++id) {
            q.addBindValue(id);
            q.addBindValue(destino);
            q.addBindValue(QStringLiteral("Mensagem %1").arg(id));
            q.addBindValue(arquivo.isEmpty() ? QVariant(QMetaType::fromType<QString>())
                                             : QVariant(QStringLiteral("anexo%1.bin").arg(id)));
            q.addBindValue(arquivo.isEmpty() ? QVariant(QMetaType::fromType<QByteArray>()) : QVariant(arquivo));
            if (!q.exec())
                throw DravolenError(q.lastError().text());
        }
    }
    db.commit();
}

int BancoEnvio::status(qint64 id) const
{
    const QVariant v
        = valor(QStringLiteral("SELECT STATUS FROM ") + m_tabela + QStringLiteral(" WHERE ID = ?"), { id });
    if (!v.isValid())
        return SemLinha;
    return v.isNull() ? -1 : v.toInt();
}

QVariant BancoEnvio::dataProcessado(qint64 id) const
{
    return valor(QStringLiteral("SELECT DATA_PROCESSADO FROM ") + m_tabela + QStringLiteral(" WHERE ID = ?"), { id });
}

int BancoEnvio::contar(const QString &where) const
{
    return valor(QStringLiteral("SELECT COUNT(*) FROM ") + m_tabela
            + (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where),
        {})
        .toInt();
}
