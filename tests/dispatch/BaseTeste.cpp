#include "dispatch/BaseTeste.h"
#include "common/SqlTeste.h"

#include "common/TestServers.h"
#include "config/DataFolder.h"
#include "config/IniFile.h"
#include "database/TFDConnection.h"
#include "platform/DravolenError.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

namespace {

QString ddl(const QString &driver, const QString &tabela)
{
    const QString blob = driver == QLatin1String("PG") ? QStringLiteral("BYTEA")
        : driver == QLatin1String("MYSQL")             ? QStringLiteral("LONGBLOB")
                                                       : QStringLiteral("BLOB");
    return QStringLiteral("CREATE TABLE %1 (ID INTEGER NOT NULL PRIMARY KEY, DESTINO VARCHAR(50), "
                          "TEXTO VARCHAR(1000), ARQUIVO %2, NOME_ARQUIVO VARCHAR(255), STATUS INTEGER, "
                          "DATA_PROCESSADO DATE, HORA_PROCESSADO TIME)")
        .arg(tabela, blob);
}

} // namespace

BaseTeste::BaseTeste(const QString &prefixoTabela)
    : m_prefixo(prefixoTabela)
{
    ativar();
}

void BaseTeste::ativar() const
{
    // Several fixtures may live in one test; the one in use owns the data folder.
    TestServers::usarPastaDados(m_dir.path());
}

BaseTeste::~BaseTeste()
{
    try {
        descartarTabela();
    } catch (const std::exception &) { }
}

QStringList BaseTeste::drivers()
{
    return { QStringLiteral("SQLITE"), QStringLiteral("PG"), QStringLiteral("MYSQL"), QStringLiteral("FB") };
}

void BaseTeste::escreverConfig(const QString &driver)
{
    ativar();
    TestServers::Servidor servidor = TestServers::doDriver(driver);
    if (servidor.database.isEmpty()) {
        // The connection opens an existing file only; an empty file is an empty database.
        servidor.database = m_dir.filePath(QStringLiteral("base.db"));
        if (!QFile::exists(servidor.database)) {
            QFile f(servidor.database);
            f.open(QIODevice::WriteOnly);
        }
    }
    const QString mapeamento = QStringLiteral("[Mapeamento]\r\nTabela=%1\r\nCampoID=ID\r\nCampoStatus=STATUS\r\n"
                                              "CampoDataProc=DATA_PROCESSADO\r\nCampoHoraProc=HORA_PROCESSADO")
                                   .arg(m_tabela);
    if (!TestServers::escreverBanco(m_dir.path(), driver, servidor, mapeamento))
        throw DravolenError(QStringLiteral("Config.ini not written in ") + m_dir.path());
}

void BaseTeste::definir(const QString &secao, const QString &chave, const QString &valor)
{
    ativar();
    IniFile(ObterCaminhoConfig()).WriteString(secao, chave, valor);
}

bool BaseTeste::usar(const QString &driver, QString &erro)
{
    try {
        if (driver != m_driver) {
            descartarTabela();
            // Unique per process (test programs and build folders share the servers) and per use:
            // Firebird defers the drop of a table another attachment still has prepared, so a table
            // dropped and created again under the same name can vanish under the next test.
            m_tabela = QStringLiteral("%1_%2_%3").arg(m_prefixo).arg(QCoreApplication::applicationPid()).arg(++m_usos);
            m_driver = driver;
            escreverConfig(driver);
            try {
                executar(QStringLiteral("DROP TABLE ") + m_tabela);
            } catch (const DravolenError &) { }
            executar(ddl(driver, m_tabela));
        } else {
            escreverConfig(driver);
            executar(QStringLiteral("DELETE FROM ") + m_tabela);
        }
    } catch (const DravolenError &e) {
        erro = TestServers::falha(driver, e.message());
        m_driver.clear();
        return false;
    }
    return true;
}

void BaseTeste::descartarTabela()
{
    if (m_driver.isEmpty())
        return;
    escreverConfig(m_driver);
    executar(QStringLiteral("DROP TABLE ") + m_tabela);
    m_driver.clear();
}

void BaseTeste::recriarTabela() const
{
    executar(ddl(m_driver, m_tabela));
}

void BaseTeste::executar(const QString &sql, const QVariantList &valores) const
{
    ativar();
    SqlTeste::executar(sql, valores);
}

QVariant BaseTeste::valor(const QString &sql, const QVariantList &valores) const
{
    ativar();
    return SqlTeste::valor(sql, valores);
}

void BaseTeste::inserir(int id, int status, const QDate &dataProcessado)
{
    executar(QStringLiteral("INSERT INTO ") + m_tabela
            + QStringLiteral(" (ID, DESTINO, TEXTO, STATUS, DATA_PROCESSADO) VALUES (?, ?, ?, ?, ?)"),
        { id, QStringLiteral("+55 (11) 99999-8888"), QStringLiteral("Mensagem %1").arg(id),
            status == Nulo ? QVariant(QMetaType::fromType<int>()) : QVariant(status),
            dataProcessado.isValid() ? QVariant(dataProcessado) : QVariant(QMetaType::fromType<QDate>()) });
}

void BaseTeste::inserirVarios(int primeiro, int quantos, int status)
{
    ativar();
    TFDConnection conexao;
    QString erro;
    if (!ConfigurarConexao(&conexao, erro))
        throw DravolenError(erro);
    QSqlDatabase db = conexao.database();
    db.transaction();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO ") + m_tabela + QStringLiteral(" (ID, STATUS) VALUES (?, ?)"));
    for (int id = primeiro; id < primeiro + quantos; ++id) {
        q.addBindValue(id);
        q.addBindValue(status);
        if (!q.exec())
            throw DravolenError(q.lastError().text());
    }
    q.finish();
    db.commit();
}

bool BaseTeste::existe(int id) const
{
    return valor(QStringLiteral("SELECT ID FROM ") + m_tabela + QStringLiteral(" WHERE ID = ?"), { id }).isValid();
}

int BaseTeste::status(int id) const
{
    const QVariant v
        = valor(QStringLiteral("SELECT STATUS FROM ") + m_tabela + QStringLiteral(" WHERE ID = ?"), { id });
    if (!v.isValid())
        return SemLinha;
    return v.isNull() ? Nulo : v.toInt();
}

QDate BaseTeste::dataProcessado(int id) const
{
    const QVariant v
        = valor(QStringLiteral("SELECT DATA_PROCESSADO FROM ") + m_tabela + QStringLiteral(" WHERE ID = ?"), { id });
    if (v.isNull())
        return {};
    return v.typeId() == QMetaType::QString ? QDate::fromString(v.toString().left(10), Qt::ISODate) : v.toDate();
}

QVariant BaseTeste::horaProcessado(int id) const
{
    return valor(QStringLiteral("SELECT HORA_PROCESSADO FROM ") + m_tabela + QStringLiteral(" WHERE ID = ?"), { id });
}

int BaseTeste::contar(const QString &where) const
{
    return valor(QStringLiteral("SELECT COUNT(*) FROM ") + m_tabela
        + (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where))
        .toInt();
}
