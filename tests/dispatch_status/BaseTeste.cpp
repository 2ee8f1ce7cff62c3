/*
 * Gives a test a real table on one of four database drivers, with a Config.ini in a folder of its
 * own. usar() comes first: it writes the configuration and creates or empties the table that the
 * row methods rely on. Those methods build their SQL around m_tabela and pass through executar()
 * or valor(), which open a connection from the current configuration on each call; inserirVarios()
 * opens one for its whole batch. m_driver names the driver whose table exists, and empty means
 * there is none to drop. The data folder is an environment variable shared by the whole process,
 * so methods call ativar() before they rely on it.
 */
#include "BaseTeste.h"

#include "Conexao.h"
#include "DataFolder.h"
#include "DravolenError.h"
#include "IniFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// Connection data for one driver. The driver pointer refers to a string literal, so it stays valid
// for the life of the program.
struct Servidor
{
    const char *driver;
    QString server;
    QString port;
    QString database;
};

// A variable that is set but empty counts as unset: an empty DRAVOLEN_PG_PORT still gives 55432.
QString ambiente(const char *nome, const QString &padrao)
{
    const QString v = qEnvironmentVariable(nome);
    return v.isEmpty() ? padrao : v;
}

// The loopback servers of scripts/test-servers.sh.
Servidor servidor(const QString &driver)
{
    const QString base = ambiente("DRAVOLEN_SERVERS_DIR", QStringLiteral("/var/tmp/dravolen-servers"));
    if (driver == QLatin1String("PG"))
        return { "PG", QStringLiteral("127.0.0.1"), ambiente("DRAVOLEN_PG_PORT", QStringLiteral("55432")),
            QStringLiteral("dravolen_test") };
    if (driver == QLatin1String("MYSQL"))
        return { "MYSQL", QStringLiteral("127.0.0.1"), ambiente("DRAVOLEN_MYSQL_PORT", QStringLiteral("53306")),
            QStringLiteral("dravolen_test") };
    // For Firebird the database is the path of a file, not a name.
    if (driver == QLatin1String("FB"))
        return { "FB", QStringLiteral("127.0.0.1"), ambiente("DRAVOLEN_FB_PORT", QStringLiteral("53050")),
            base + QStringLiteral("/fb/dravolen_test.fdb") };
    // No server is involved; escreverConfig() supplies the path of the database file.
    return { "SQLITE", {}, {}, {} };
}

QString ddl(const QString &driver, const QString &tabela)
{
    // The binary column is the one type that has a different name on these servers.
    const QString blob = driver == QLatin1String("PG") ? QStringLiteral("BYTEA")
        : driver == QLatin1String("MYSQL")             ? QStringLiteral("LONGBLOB")
                                                       : QStringLiteral("BLOB");
    // STATUS takes nulls so that tests can store a row without a status. Passing both values to
    // one arg() call fills the markers in a single pass, so a % inside a value is not taken for a
    // marker.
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
    qputenv("DRAVOLEN_COMMON_APPDATA", m_dir.path().toLocal8Bit());
}

BaseTeste::~BaseTeste()
{
    // An exception that escaped a destructor would end the program. If the DROP fails, for example
    // because the server has stopped, the table is left behind.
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
    // Must come before ObterCaminhoConfig(), so that the file written is the one in this fixture's
    // folder.
    ativar();
    const Servidor s = servidor(driver);
    IniFile ini(ObterCaminhoConfig());
    ini.WriteString(QStringLiteral("Banco"), QStringLiteral("DriverID"), QLatin1String(s.driver));
    if (driver == QLatin1String("SQLITE")) {
        // The connection opens an existing file only; an empty file is an empty database.
        const QString arquivo = m_dir.filePath(QStringLiteral("base.db"));
        // Opening with WriteOnly truncates the file. This method also runs when the driver stays
        // the same, so without the check it would wipe the existing table.
        if (!QFile::exists(arquivo)) {
            QFile f(arquivo);
            f.open(QIODevice::WriteOnly);
        }
        ini.WriteString(QStringLiteral("Banco"), QStringLiteral("Database"), arquivo);
        // The same Config.ini serves one driver after another, so login values left from a server
        // driver are blanked.
        ini.WriteString(QStringLiteral("Banco"), QStringLiteral("User_Name"), QString());
        ini.WriteString(QStringLiteral("Banco"), QStringLiteral("Password"), QString());
    } else {
        ini.WriteString(QStringLiteral("Banco"), QStringLiteral("Server"), s.server);
        ini.WriteString(QStringLiteral("Banco"), QStringLiteral("Port"), s.port);
        ini.WriteString(QStringLiteral("Banco"), QStringLiteral("Database"), s.database);
        ini.WriteString(QStringLiteral("Banco"), QStringLiteral("User_Name"), QStringLiteral("dravolen"));
        ini.WriteString(QStringLiteral("Banco"), QStringLiteral("Password"), QStringLiteral("dravolen"));
    }
    // Written on each call, which undoes whatever a test changed in these keys through definir().
    ini.WriteString(QStringLiteral("Mapeamento"), QStringLiteral("Tabela"), m_tabela);
    ini.WriteString(QStringLiteral("Mapeamento"), QStringLiteral("CampoID"), QStringLiteral("ID"));
    ini.WriteString(QStringLiteral("Mapeamento"), QStringLiteral("CampoStatus"), QStringLiteral("STATUS"));
    ini.WriteString(QStringLiteral("Mapeamento"), QStringLiteral("CampoDataProc"), QStringLiteral("DATA_PROCESSADO"));
    ini.WriteString(QStringLiteral("Mapeamento"), QStringLiteral("CampoHoraProc"), QStringLiteral("HORA_PROCESSADO"));
}

// Call it after usar(), which rewrites the driver, database and mapping keys and would replace the
// value set here.
void BaseTeste::definir(const QString &secao, const QString &chave, const QString &valor)
{
    ativar();
    IniFile(ObterCaminhoConfig()).WriteString(secao, chave, valor);
}

bool BaseTeste::usar(const QString &driver, QString &erro)
{
    try {
        if (driver != m_driver) {
            // Runs while m_tabela and m_driver still describe the old table, because the DROP has
            // to go to the old driver's database.
            descartarTabela();
            // Unique per process: test programs and build folders share the servers.
            m_tabela = QStringLiteral("%1_%2").arg(m_prefixo).arg(QCoreApplication::applicationPid());
            // The table name joins prefix and process number, so DST_STATUS in process 4711 gives
            // DST_STATUS_4711.
            m_driver = driver;
            escreverConfig(driver);
            try {
                // Removes a table left by an earlier process that had the same number, or by a
                // failed usar(). Usually there is none, so the error is ignored.
                executar(QStringLiteral("DROP TABLE ") + m_tabela);
            } catch (const DravolenError &) { }
            executar(ddl(driver, m_tabela));
        } else {
            escreverConfig(driver);
            // The table of the same driver is kept and only emptied, which saves a DROP and a
            // CREATE for each test.
            executar(QStringLiteral("DELETE FROM ") + m_tabela);
        }
    } catch (const DravolenError &e) {
        // Forgets the driver, so the next call builds the table from the start and the destructor
        // does not try to drop one that may not exist.
        m_driver.clear();
        erro = e.message();
        return false;
    }
    return true;
}

void BaseTeste::descartarTabela()
{
    if (m_driver.isEmpty())
        return;
    // Restores valid settings first, since the last test may have pointed the configuration
    // elsewhere.
    escreverConfig(m_driver);
    executar(QStringLiteral("DROP TABLE ") + m_tabela);
    m_driver.clear();
}

void BaseTeste::executar(const QString &sql, const QVariantList &valores) const
{
    ativar();
    TFDConnection conexao;
    QString erro;
    if (!ConfigurarConexao(&conexao, erro))
        throw DravolenError(erro);
    // Errors reach the caller as DravolenError, both for a failed connection and for a failed
    // statement.
    QSqlQuery q(conexao.database());
    // Statements without values run unprepared: some servers refuse to prepare DDL.
    const bool ok = valores.isEmpty() ? q.exec(sql) : [&] {
        if (!q.prepare(sql))
            return false;
        // Values bind by position, so they must be in the order of the question marks.
        for (const QVariant &v : valores)
            q.addBindValue(v);
        return q.exec();
    }();
    if (!ok)
        throw DravolenError(sql + QStringLiteral(": ") + q.lastError().text());
}

// Has three outcomes: an invalid QVariant when no row matches, a valid but null one when the
// column is null, and otherwise the value in the first column of the first row.
QVariant BaseTeste::valor(const QString &sql, const QVariantList &valores) const
{
    ativar();
    TFDConnection conexao;
    QString erro;
    if (!ConfigurarConexao(&conexao, erro))
        throw DravolenError(erro);
    QSqlQuery q(conexao.database());
    if (!q.prepare(sql))
        throw DravolenError(sql + QStringLiteral(": ") + q.lastError().text());
    for (const QVariant &v : valores)
        q.addBindValue(v);
    if (!q.exec())
        throw DravolenError(sql + QStringLiteral(": ") + q.lastError().text());
    if (!q.next())
        return {};
    const QVariant v = q.value(0);
    // A row whose column is null reads as a null of the column's type, so tell it from "no row".
    return v.isNull() ? QVariant::fromValue(nullptr) : v;
}

void BaseTeste::inserir(int id, int status, const QDate &dataProcessado)
{
    // Nulo and an invalid date are bound as nulls that carry the column's type. HORA_PROCESSADO is
    // not listed, so it starts as null and a test can see when it gets filled.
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
    // One transaction and one prepared statement for the whole batch, instead of a connection and
    // a commit for each row.
    db.transaction();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO ") + m_tabela + QStringLiteral(" (ID, STATUS) VALUES (?, ?)"));
    // The end is exclusive: primeiro 10 and quantos 3 insert 10, 11 and 12, and quantos 0 inserts
    // nothing.
    for (int id = primeiro; id < primeiro + quantos; ++id) {
        q.addBindValue(id);
        q.addBindValue(status);
        if (!q.exec())
            throw DravolenError(q.lastError().text());
    }
    // Releases the statement before the commit. An exception in the loop skips both, so the batch
    // is not committed.
    q.finish();
    db.commit();
}

bool BaseTeste::existe(int id) const
{
    // A row that is found gives a valid value, and a missing one gives an invalid QVariant.
    return valor(QStringLiteral("SELECT ID FROM ") + m_tabela + QStringLiteral(" WHERE ID = ?"), { id }).isValid();
}

int BaseTeste::status(int id) const
{
    const QVariant v
        = valor(QStringLiteral("SELECT STATUS FROM ") + m_tabela + QStringLiteral(" WHERE ID = ?"), { id });
    // Has to come before the null test: isNull() is also true for an invalid QVariant, so a
    // missing row would otherwise be reported as Nulo.
    if (!v.isValid())
        return SemLinha;
    return v.isNull() ? Nulo : v.toInt();
}

QDate BaseTeste::dataProcessado(int id) const
{
    const QVariant v
        = valor(QStringLiteral("SELECT DATA_PROCESSADO FROM ") + m_tabela + QStringLiteral(" WHERE ID = ?"), { id });
    // Covers a missing row as well as an empty column; both give an invalid date.
    if (v.isNull())
        return {};
    // SQLite has no date type and may return text. The first 10 characters are the date, so
    // "2025-03-01T00:00:00" is read as 2025-03-01.
    return v.typeId() == QMetaType::QString ? QDate::fromString(v.toString().left(10), Qt::ISODate) : v.toDate();
}

QVariant BaseTeste::horaProcessado(int id) const
{
    // Returned as the driver delivers it. A missing row and an empty time both answer true to
    // isNull(), so check existe() where the difference matters.
    return valor(QStringLiteral("SELECT HORA_PROCESSADO FROM ") + m_tabela + QStringLiteral(" WHERE ID = ?"), { id });
}

int BaseTeste::contar(const QString &where) const
{
    // The condition goes into the SQL as written, with no bound values, and an empty one counts
    // the whole table. COUNT(*) returns a row even for an empty table, so the result is then 0.
    return valor(QStringLiteral("SELECT COUNT(*) FROM ") + m_tabela
        + (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where))
        .toInt();
}
