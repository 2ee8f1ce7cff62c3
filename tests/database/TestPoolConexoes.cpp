#include "common/PostgresPrivado.h"
#include "common/TestServers.h"
#include "database/FonteConfigurada.h"
#include "database/PoolConexoes.h"
#include "database/ProxyLoopback.h"
#include "database/ThreadBanco.h"
#include "dispatch/StatusRegistro.h"
#include "platform/DravolenError.h"

#include <QDir>
#include <QMutex>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The server's own number for the session a connection is.
QString sqlSessao(const QString &driver)
{
    if (driver == QLatin1String("PG"))
        return QStringLiteral("SELECT pg_backend_pid()");
    if (driver == QLatin1String("MYSQL"))
        return QStringLiteral("SELECT CONNECTION_ID()");
    return QStringLiteral("SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
}

// The session of a lent connection; 0 when the statement failed (the lease is then discarded).
qint64 sessao(ConexaoFonte &conexao, const QString &driver)
{
    QSqlQuery q(conexao->database());
    if (!q.exec(sqlSessao(driver)) || !q.next()) {
        conexao.Descartar();
        return 0;
    }
    return q.value(0).toLongLong();
}

// One operation on the pass's or the worker's kind of thread: a loan, its session, the loan's end.
qint64 operacao(ThreadBanco &thread, const QString &driver)
{
    return thread
        .ExecutarFuturo([driver] {
            QString erro;
            ConexaoFonte conexao = PoolConexoes::Obter(*FonteConfigurada::Atual(), erro);
            return conexao ? sessao(conexao, driver) : qint64(0);
        })
        .result();
}

int ociosas(ThreadBanco &thread)
{
    return thread.ExecutarFuturo([] { return PoolConexoes::ociosas(); }).result();
}

// Whether the PostgreSQL server still has the session, asked on a connection of the test's own.
bool sessaoPostgresViva(const TestServers::Servidor &s, qint64 pid)
{
    const QString nome = QStringLiteral("observador-%1").arg(pid);
    bool viva = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), nome);
        db.setHostName(s.host);
        db.setPort(s.porta.toInt());
        db.setDatabaseName(s.database);
        db.setUserName(s.usuario);
        db.setPassword(s.senha);
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = :pid"));
            q.bindValue(QStringLiteral(":pid"), pid);
            viva = q.exec() && q.next() && q.value(0).toInt() > 0;
        }
    }
    QSqlDatabase::removeDatabase(nome);
    return viva;
}

} // namespace

// Data-source connections kept for reuse per thread: each lent to one operation at a time, reused,
// discarded when broken, closed when idle and when the settings change.
class TestPoolConexoes : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dados;

    bool apontarPara(const QString &driver, const TestServers::Servidor &s, const QString &extra = {})
    {
        return TestServers::escreverBanco(m_dados.path(), driver, s, extra);
    }

private Q_SLOTS:
    void initTestCase() { TestServers::usarPastaDados(m_dados.path()); }
    void cleanup() { PoolConexoes::DefinirTempos(ms(PoolConexoes::VerificarAposMs), ms(PoolConexoes::FecharAposMs)); }

    void umaOperacaoPorConexao_data();
    void umaOperacaoPorConexao();
    void conexaoQuebradaDescartada();
    void ociosasFecham();
    void mudancaDeConfiguracaoAposenta();
    void semManterNadaFica();
    void falhaDeAberturaEspera();
    void fixadaAbreASuaFonte();

private:
    static std::chrono::milliseconds ms(int v) { return std::chrono::milliseconds(v); }
};

void TestPoolConexoes::umaOperacaoPorConexao_data()
{
    QTest::addColumn<QString>("driver");
    QTest::newRow("postgresql") << "PG";
    QTest::newRow("mariadb") << "MYSQL";
    QTest::newRow("firebird") << "FB";
}

void TestPoolConexoes::umaOperacaoPorConexao()
{
    QFETCH(QString, driver);
    QVERIFY(apontarPara(driver, TestServers::doDriver(driver)));

    // Many threads at once, each running operations one after the other and, now and then, a second
    // operation inside the first (as the pass claims a row while its listing is open).
    constexpr int threads = 6;
    constexpr int operacoes = 60;
    QMutex mutex;
    QSet<qint64> emUso;
    std::atomic<int> compartilhadas { 0 };
    std::atomic<int> falhas { 0 };
    std::vector<QSet<qint64>> porThread(threads);
    const quint64 antes = PoolConexoes::aberturas();

    std::vector<std::unique_ptr<ThreadBanco>> trabalhadores;
    for (int t = 0; t < threads; ++t)
        trabalhadores.push_back(std::make_unique<ThreadBanco>(QStringLiteral("T%1").arg(t)));
    const auto usar = [&](ConexaoFonte &conexao, int t) -> qint64 {
        const qint64 s = sessao(conexao, driver);
        QMutexLocker lock(&mutex);
        if (s == 0)
            ++falhas;
        else if (emUso.contains(s))
            ++compartilhadas;
        emUso.insert(s);
        porThread[size_t(t)].insert(s);
        return s;
    };
    const auto soltar = [&](qint64 s) {
        QMutexLocker lock(&mutex);
        emUso.remove(s);
    };
    for (int i = 0; i < operacoes; ++i) {
        for (int t = 0; t < threads; ++t) {
            trabalhadores[size_t(t)]->Executar([&, t, i] {
                QString erro;
                ConexaoFonte conexao = PoolConexoes::Obter(*FonteConfigurada::Atual(), erro);
                if (!conexao) {
                    ++falhas;
                    return;
                }
                const qint64 s = usar(conexao, t);
                if (i % 5 == 0) {
                    ConexaoFonte outra = PoolConexoes::Obter(*FonteConfigurada::Atual(), erro);
                    if (!outra) {
                        ++falhas;
                    } else {
                        const qint64 s2 = usar(outra, t);
                        soltar(s2);
                    }
                }
                soltar(s);
            });
        }
    }
    for (auto &t : trabalhadores)
        QVERIFY(t->AguardarOcioso(120000));

    QCOMPARE(falhas.load(), 0);
    QCOMPARE(compartilhadas.load(), 0);
    // Kept for reuse: each thread used its two sessions over and over.
    for (const QSet<qint64> &sessoes : porThread)
        QCOMPARE(sessoes.size(), 2);
    QCOMPARE(PoolConexoes::aberturas() - antes, quint64(threads * 2));
}

void TestPoolConexoes::conexaoQuebradaDescartada()
{
    PostgresPrivado pg;
    QVERIFY2(pg.iniciado(), qPrintable(pg.erro()));
    QVERIFY(apontarPara(QStringLiteral("PG"), pg.servidor()));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("criacao"));
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(pg.porta());
        db.setDatabaseName(QStringLiteral("postgres"));
        db.setUserName(QStringLiteral("postgres"));
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE INTEGRACAO (ID BIGINT PRIMARY KEY, STATUS INTEGER)")));
        QVERIFY(q.exec(QStringLiteral("INSERT INTO INTEGRACAO VALUES (1, 0)")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("criacao"));

    ThreadBanco trabalhador(QStringLiteral("Trabalhador"));
    const auto mudar = [&](int novo, int esperado) {
        return trabalhador
            .ExecutarFuturo([novo, esperado]() -> QString {
                try {
                    switch (StatusRegistro({}).AtualizarStatus(1, novo, esperado)) {
                    case StatusRegistro::Resultado::Alterado:
                        return QStringLiteral("alterado");
                    case StatusRegistro::Resultado::Inalterado:
                        return QStringLiteral("inalterado");
                    case StatusRegistro::Resultado::SemConexao:
                        return QStringLiteral("sem conexao");
                    case StatusRegistro::Resultado::Incerto:
                        return QStringLiteral("incerto");
                    }
                } catch (const DravolenError &e) {
                    return QStringLiteral("erro: ") + e.message();
                }
                return {};
            })
            .result();
    };

    // Not checked before use (it was idle only briefly): the first statement after the restart
    // fails on a connection that no longer answers, so whether it ran is not known; the connection
    // goes, and the next operation runs on a new one.
    PoolConexoes::DefinirTempos(1h, 1h);
    QCOMPARE(mudar(2, 0), QStringLiteral("alterado"));
    QCOMPARE(ociosas(trabalhador), 1);
    QVERIFY2(pg.reiniciar(), qPrintable(pg.erro()));
    QCOMPARE(mudar(0, 2), QStringLiteral("incerto"));
    QCOMPARE(ociosas(trabalhador), 0);
    QCOMPARE(mudar(0, 2), QStringLiteral("alterado"));

    // Checked before use (idle past the check time): the dead one is found out, and the operation
    // itself succeeds on a new connection.
    PoolConexoes::DefinirTempos(0ms, 1h);
    QVERIFY2(pg.reiniciar(), qPrintable(pg.erro()));
    const quint64 antes = PoolConexoes::aberturas();
    QCOMPARE(mudar(2, 0), QStringLiteral("alterado"));
    QCOMPARE(PoolConexoes::aberturas() - antes, quint64(1));
}

void TestPoolConexoes::ociosasFecham()
{
    const TestServers::Servidor s = TestServers::postgres();
    QVERIFY(apontarPara(QStringLiteral("PG"), s));
    PoolConexoes::DefinirTempos(5s, 300ms);
    ThreadBanco trabalhador(QStringLiteral("Trabalhador"));
    const qint64 pid = operacao(trabalhador, QStringLiteral("PG"));
    QVERIFY(pid > 0);
    QVERIFY(sessaoPostgresViva(s, pid));
    // The thread's timer closes it; the server lets the session go.
    QTRY_COMPARE_WITH_TIMEOUT(ociosas(trabalhador), 0, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!sessaoPostgresViva(s, pid), 20000);
}

void TestPoolConexoes::mudancaDeConfiguracaoAposenta()
{
    const TestServers::Servidor s = TestServers::postgres();
    QVERIFY(apontarPara(QStringLiteral("PG"), s));
    ThreadBanco trabalhador(QStringLiteral("Trabalhador"));
    const qint64 primeira = operacao(trabalhador, QStringLiteral("PG"));
    QVERIFY(primeira > 0);
    QCOMPARE(operacao(trabalhador, QStringLiteral("PG")), primeira); // reused

    // Rewritten with another time limit, as the dialog or a person would: a new connection, and the
    // old one is no longer kept.
    QVERIFY(apontarPara(QStringLiteral("PG"), s, QStringLiteral("TempoLimiteSegundos=25")));
    const qint64 segunda = operacao(trabalhador, QStringLiteral("PG"));
    QVERIFY(segunda > 0);
    QVERIFY(segunda != primeira);
    QCOMPARE(ociosas(trabalhador), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!sessaoPostgresViva(s, primeira), 20000);
}

void TestPoolConexoes::semManterNadaFica()
{
    // A thread of the shared pool comes and goes: it keeps nothing.
    const TestServers::Servidor s = TestServers::postgres();
    QVERIFY(apontarPara(QStringLiteral("PG"), s));
    qint64 pid = 0;
    int ficaram = -1;
    std::thread avulsa([&] {
        QString erro;
        {
            ConexaoFonte conexao = PoolConexoes::Obter(*FonteConfigurada::Atual(), erro);
            if (conexao)
                pid = sessao(conexao, QStringLiteral("PG"));
        }
        ficaram = PoolConexoes::ociosas();
    });
    avulsa.join();
    QVERIFY(pid > 0);
    QCOMPARE(ficaram, 0);
    QTRY_VERIFY_WITH_TIMEOUT(!sessaoPostgresViva(s, pid), 20000);
}

void TestPoolConexoes::falhaDeAberturaEspera()
{
    // A server that accepts and never answers costs each opening the whole time limit: operations
    // queued behind a failed opening fail at once with its reason instead of waiting again.
    ProxyLoopback mudo;
    TestServers::Servidor s = TestServers::postgres();
    s.porta = QString::number(mudo.porta());
    QVERIFY(apontarPara(QStringLiteral("PG"), s, QStringLiteral("TempoLimiteSegundos=2")));
    ThreadBanco trabalhador(QStringLiteral("Trabalhador"));
    const auto abrir = [&] {
        return trabalhador
            .ExecutarFuturo([] {
                QString erro;
                const ConexaoFonte conexao = PoolConexoes::Obter(*FonteConfigurada::Atual(), erro);
                return conexao ? QString() : erro;
            })
            .result();
    };

    const QString primeira = abrir();
    QVERIFY(!primeira.isEmpty());
    QCOMPARE(mudo.conexoes(), 1);
    QCOMPARE(abrir(), primeira);
    QCOMPARE(mudo.conexoes(), 1);

    // Once the wait is over, it tries again.
    PoolConexoes::DefinirTempos(ms(PoolConexoes::VerificarAposMs), ms(PoolConexoes::FecharAposMs), 0ms);
    QVERIFY(!abrir().isEmpty());
    QCOMPARE(mudo.conexoes(), 2);
}

void TestPoolConexoes::fixadaAbreASuaFonte()
{
    // Work kept to the source it began on (a settlement of a pass's hand-over) opens that source on a
    // thread that keeps no connection yet, though Config.ini names another one by then.
    const auto criar = [&](const QString &nome) {
        const QString arquivo = QDir(m_dados.path()).filePath(nome + QStringLiteral(".db"));
        const QString conexao = QStringLiteral("criacao-") + nome;
        bool ok = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conexao);
            db.setDatabaseName(arquivo);
            ok = db.open() && QSqlQuery(db).exec(QStringLiteral("CREATE TABLE SO_%1 (X INTEGER)").arg(nome));
        }
        QSqlDatabase::removeDatabase(conexao);
        return ok ? arquivo : QString();
    };
    const QString a = criar(QStringLiteral("A"));
    const QString b = criar(QStringLiteral("B"));
    QVERIFY(!a.isEmpty() && !b.isEmpty());
    const auto apontar = [&](const QString &arquivo) {
        TestServers::Servidor s;
        s.database = arquivo;
        return apontarPara(QStringLiteral("SQLITE"), s);
    };
    QVERIFY(apontar(a));
    const std::shared_ptr<const FonteConfigurada> fixada = FonteConfigurada::Atual();
    QVERIFY(apontar(b));
    QCOMPARE(FonteConfigurada::Atual()->banco.Database, b);

    ThreadBanco trabalhador(QStringLiteral("Trabalhador"));
    const QStringList tabelas = trabalhador
                                    .ExecutarFuturo([fixada] {
                                        QString erro;
                                        ConexaoFonte conexao = PoolConexoes::Obter(*fixada, erro);
                                        return conexao ? conexao->database().tables() : QStringList { erro };
                                    })
                                    .result();
    QCOMPARE(tabelas, QStringList { QStringLiteral("SO_A") });
}

QTEST_GUILESS_MAIN(TestPoolConexoes)
#include "TestPoolConexoes.moc"
