/*
 * Gives tests a throwaway integration table in SQLite, PostgreSQL, MySQL or Firebird, together
 * with the Config.ini that leads the tested code to it. A call to usar drops the previous table,
 * picks a new name, writes the settings and creates the table; the filling, blocking and reading
 * methods then work on that table and need a successful usar before them. A non-empty m_driver
 * means that there is a table to drop. Settings and statements go together: statements reach
 * whichever database Config.ini names at that moment, so changing it with definir redirects them
 * too.
 */
#include "history/BaseHistorico.h"
#include "common/SqlTeste.h"

#include "common/TestServers.h"
#include "config/DataFolder.h"
#include "config/IniFile.h"
#include "database/TFDConnection.h"
#include "platform/DravolenError.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>

namespace {

const QString kBanco = QStringLiteral("Banco");

QString Ddl(const QString &driver, const QString &tabela)
{
    // One statement serves all the drivers because it uses only column types that each of them
    // accepts; the driver makes no difference.
    Q_UNUSED(driver);
    return QStringLiteral("CREATE TABLE %1 (ID BIGINT NOT NULL PRIMARY KEY, DESTINO VARCHAR(50), "
                          "TEXTO VARCHAR(200), STATUS INTEGER, DATA_PROCESSADO DATE, HORA_PROCESSADO TIME)")
        .arg(tabela);
}

} // namespace

BaseHistorico::BaseHistorico()
{
    // The data folder is moved to the temporary directory before any path is asked for, so the
    // settings written later never touch a real installation's Config.ini.
    TestServers::usarPastaDados(m_dir.path());
}

BaseHistorico::~BaseHistorico()
{
    // An exception leaving a destructor would end the test program, so a table that cannot be
    // dropped is let go silently.
    try {
        descartar();
    } catch (const std::exception &) { }
}

QStringList BaseHistorico::drivers()
{
    return { QStringLiteral("SQLITE"), QStringLiteral("PG"), QStringLiteral("MYSQL"), QStringLiteral("FB") };
}

void BaseHistorico::escreverConfig(const QString &driver, const QString &arquivoSqlite) const
{
    TestServers::Servidor s = TestServers::doDriver(driver);
    // An empty database name marks a driver without a server of its own: the database is then a
    // file in the temporary folder, and arquivoSqlite lets one test use two of them.
    if (s.database.isEmpty())
        s.database = QDir(m_dir.path()).filePath(arquivoSqlite);
    IniFile ini(ObterCaminhoConfig());
    ini.WriteString(kBanco, QStringLiteral("DriverID"), driver);
    ini.WriteString(kBanco, QStringLiteral("Server"), s.host);
    ini.WriteString(kBanco, QStringLiteral("Port"), s.porta);
    ini.WriteString(kBanco, QStringLiteral("Database"), s.database);
    ini.WriteString(kBanco, QStringLiteral("User_Name"), s.usuario);
    ini.WriteString(kBanco, QStringLiteral("Password"), s.senha);
    const QString mapa = QStringLiteral("Mapeamento");
    // The mapping repeats the column names of the creation statement above; if one changes, the
    // other must follow, or listings look for a column that the table lacks.
    ini.WriteString(mapa, QStringLiteral("Tabela"), m_tabela);
    ini.WriteString(mapa, QStringLiteral("CampoID"), QStringLiteral("ID"));
    ini.WriteString(mapa, QStringLiteral("CampoDestino"), QStringLiteral("DESTINO"));
    ini.WriteString(mapa, QStringLiteral("CampoStatus"), QStringLiteral("STATUS"));
    ini.WriteString(mapa, QStringLiteral("CampoDataProc"), QStringLiteral("DATA_PROCESSADO"));
}

void BaseHistorico::definir(const QString &secao, const QString &chave, const QString &valor) const
{
    IniFile(ObterCaminhoConfig()).WriteString(secao, chave, valor);
}

bool BaseHistorico::usar(const QString &driver, QString &erro, const QString &arquivoSqlite)
{
    try {
        // This has to come before the members change, since it drops the old table by the old
        // name, driver and file. If that fails with a DravolenError, usar reports it and creates
        // nothing.
        descartar();
        // Unique per process (test programs, benchmarks and build folders share the servers) and per
        // use: Firebird defers the drop of a table that another attachment still has prepared, so a
        // table dropped and created again under the same name can vanish under the next test.
        m_tabela = QStringLiteral("HIST_T%1_%2").arg(QCoreApplication::applicationPid()).arg(++m_usos);
        m_driver = driver;
        m_arquivoSqlite = arquivoSqlite;
        escreverConfig(driver, arquivoSqlite);
        if (driver == QLatin1String("SQLITE")) {
            // A missing file is created empty, which SQLite accepts as an empty database. An
            // existing one is kept with whatever it holds. The comma expression closes the file
            // and still yields true after a successful open.
            QFile arquivo(QDir(m_dir.path()).filePath(arquivoSqlite));
            if (!arquivo.exists() && !(arquivo.open(QIODevice::WriteOnly) && (arquivo.close(), true)))
                throw DravolenError(QStringLiteral("cannot create ") + arquivo.fileName());
        }
        // Process numbers are reused by the system, so a server may still hold a table of this
        // name from an earlier run. Usually there is none, and the error from the drop is
        // expected.
        try {
            executar(QStringLiteral("DROP TABLE ") + m_tabela);
        } catch (const DravolenError &) { }
        executar(Ddl(driver, m_tabela));
    } catch (const DravolenError &e) {
        // Forgetting the driver tells descartar that there is no table to drop after a failed
        // creation.
        m_driver.clear();
        erro = e.message();
        return false;
    }
    return true;
}

void BaseHistorico::descartar()
{
    if (m_driver.isEmpty())
        return;
    // A test may have pointed Config.ini at another database, so the settings under which the
    // table was made are written again and the drop goes to the right place.
    escreverConfig(m_driver, m_arquivoSqlite);
    // Cleared before the drop, so a drop that fails is not tried again by the next usar or by the
    // destructor.
    m_driver.clear();
    executar(QStringLiteral("DROP TABLE ") + m_tabela);
    // The PostgreSQL function can go only after the table, whose trigger depends on it. Dropping
    // the table removes that trigger.
    if (m_funcaoBloqueio) {
        m_funcaoBloqueio = false;
        try {
            executar(QStringLiteral("DROP FUNCTION IF EXISTS %1_bloqueio()").arg(m_tabela));
        } catch (const DravolenError &) { }
    }
}

void BaseHistorico::executar(const QString &sql, const QVariantList &valores) const
{
    SqlTeste::executar(sql, valores);
}

QVariant BaseHistorico::valor(const QString &sql, const QVariantList &valores) const
{
    const QVariant v = SqlTeste::valor(sql, valores);
    if (!v.isValid())
        throw DravolenError(sql + QStringLiteral(": no row"));
    return v;
}

void BaseHistorico::inserir(
    qint64 id, const QVariant &status, const QVariant &dataProcessado, const QString &destino) const
{
    // Absent values are bound as typed nulls, int for the status and date for the day, since an
    // invalid QVariant carries no type for the driver. An empty destination becomes a number built
    // from the ID: 1 gives "+55 11 900000001", padded to eight digits after the 9.
    executar(QStringLiteral("INSERT INTO ") + m_tabela
            + QStringLiteral(" (ID, DESTINO, TEXTO, STATUS, DATA_PROCESSADO) VALUES (?, ?, ?, ?, ?)"),
        { id, destino.isEmpty() ? QStringLiteral("+55 11 9%1").arg(id, 8, 10, QLatin1Char('0')) : destino,
            QStringLiteral("Mensagem %1").arg(id), status.isValid() ? status : QVariant(QMetaType::fromType<int>()),
            dataProcessado.isValid() ? dataProcessado : QVariant(QMetaType::fromType<QDate>()) });
}

void BaseHistorico::gerar(int primeiro, int quantos, int status, const QDate &data) const
{
    // The bounds are inclusive: 1 and 5000 give IDs 1 to 5000. quantos must be at least 1, because
    // the SQLite form always inserts its first row. Each branch fills the table with a single
    // statement, which keeps 100,000 rows quick.
    const int ultimo = primeiro + quantos - 1;
    // The list carries its own blanks at both ends, because the statements join it directly to the
    // table name and to the next keyword.
    const QString colunas = QStringLiteral(" (ID, DESTINO, TEXTO, STATUS, DATA_PROCESSADO) ");
    const QString dia = data.toString(Qt::ISODate);
    if (m_driver == QLatin1String("FB")) {
        // Here the first two placeholders are the ID bounds, while the other branches begin with
        // the table. Each arg call fills the lowest number left, so the calls must follow the
        // numbering of their own statement.
        executar(QStringLiteral("EXECUTE BLOCK AS DECLARE i INTEGER = %1; BEGIN WHILE (i <= %2) DO BEGIN "
                                "INSERT INTO %3%4VALUES (:i, '+5511' || :i, 'Mensagem ' || :i, %5, DATE '%6'); "
                                "i = i + 1; END END")
                     .arg(primeiro)
                     .arg(ultimo)
                     .arg(m_tabela, colunas)
                     .arg(status)
                     .arg(dia));
        return;
    }
    if (m_driver == QLatin1String("PG")) {
        executar(QStringLiteral("INSERT INTO %1%2SELECT g, '+5511' || g, 'Mensagem ' || g, %3, DATE '%4' "
                                "FROM generate_series(%5, %6) AS g")
                     .arg(m_tabela, colunas)
                     .arg(status)
                     .arg(dia)
                     .arg(primeiro)
                     .arg(ultimo));
        return;
    }
    if (m_driver == QLatin1String("MYSQL")) {
        // MariaDB's sequence tables; its recursive queries stop at 1,000 rows by default.
        executar(QStringLiteral("INSERT INTO %1%2SELECT seq, CONCAT('+5511', seq), CONCAT('Mensagem ', seq), %3, "
                                "DATE '%4' FROM seq_%5_to_%6")
                     .arg(m_tabela, colunas)
                     .arg(status)
                     .arg(dia)
                     .arg(primeiro)
                     .arg(ultimo));
        return;
    }
    // The recursion starts at the first ID and adds one until the last. The day is plain ISO text,
    // because SQLite has no date type, and such text sorts and compares in date order.
    executar(QStringLiteral("INSERT INTO %1%2WITH RECURSIVE c(n) AS (SELECT %3 UNION ALL SELECT n + 1 FROM c "
                            "WHERE n < %4) SELECT n, '+5511' || n, 'Mensagem ' || n, %5, '%6' FROM c")
                 .arg(m_tabela, colunas)
                 .arg(primeiro)
                 .arg(ultimo)
                 .arg(status)
                 .arg(dia));
}

void BaseHistorico::bloquearAtualizacao(int id) const
{
    // Makes an update of one chosen row fail inside the database while other rows stay writable,
    // so a test can break a multi-statement resend partway. Each driver needs its own trigger
    // syntax.
    const QString gatilho = m_tabela + QStringLiteral("_BLOQUEIO");
    if (m_driver == QLatin1String("SQLITE")) {
        executar(QStringLiteral("CREATE TRIGGER %1 BEFORE UPDATE ON %2 WHEN OLD.ID = %3 "
                                "BEGIN SELECT RAISE(ABORT, 'linha bloqueada'); END")
                     .arg(gatilho, m_tabela)
                     .arg(id));
    } else if (m_driver == QLatin1String("PG")) {
        // PostgreSQL triggers can only call a function, so one is created first and named after
        // the table to stay unique on a shared server.
        executar(QStringLiteral("CREATE OR REPLACE FUNCTION %1_bloqueio() RETURNS trigger AS $f$ BEGIN "
                                "IF OLD.id = %2 THEN RAISE EXCEPTION 'linha bloqueada'; END IF; RETURN NEW; "
                                "END $f$ LANGUAGE plpgsql")
                     .arg(m_tabela)
                     .arg(id));
        // Set as soon as the function exists, so it is removed later even if creating the trigger
        // fails.
        m_funcaoBloqueio = true;
        executar(QStringLiteral("CREATE TRIGGER %1 BEFORE UPDATE ON %2 FOR EACH ROW EXECUTE FUNCTION %2_bloqueio()")
                     .arg(gatilho, m_tabela));
    } else if (m_driver == QLatin1String("MYSQL")) {
        executar(QStringLiteral("CREATE TRIGGER %1 BEFORE UPDATE ON %2 FOR EACH ROW BEGIN IF OLD.ID = %3 THEN "
                                "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'linha bloqueada'; END IF; END")
                     .arg(gatilho, m_tabela)
                     .arg(id));
    } else {
        // Dividing by zero raises an error in Firebird without having to declare an exception
        // object in the database first.
        executar(QStringLiteral("CREATE TRIGGER %1 FOR %2 BEFORE UPDATE AS BEGIN IF (OLD.ID = %3) THEN "
                                "NEW.STATUS = 1 / 0; END")
                     .arg(gatilho, m_tabela)
                     .arg(id));
    }
}

QVariant BaseHistorico::status(qint64 id) const
{
    return valor(QStringLiteral("SELECT STATUS FROM ") + m_tabela + QStringLiteral(" WHERE ID = ?"), { id });
}

int BaseHistorico::contar(const QString &where, const QVariantList &valores) const
{
    // The condition is given without the word WHERE, and an empty one counts the whole table. It
    // goes into the statement as it is, with its values bound to the question marks in order.
    return valor(QStringLiteral("SELECT COUNT(*) FROM ") + m_tabela
            + (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where),
        valores)
        .toInt();
}
