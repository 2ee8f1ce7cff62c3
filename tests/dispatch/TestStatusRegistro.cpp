/*
 * Runs StatusRegistro against live data sources and checks what its operations return, what they
 * leave in the table and what they log. The _data slots build the cases, repeated for each driver
 * through BaseTeste::porDriver where a database is needed. Such a test starts with prepararDriver,
 * which writes the configuration and empties the table, then inserts rows through m_base, calls
 * the operation and reads the rows back. m_base and m_log outlive a single test, so that first
 * step is also what resets them. Two tests need an unreachable or non-database source and build
 * their own BaseTeste and LogTeste, which leaves the configuration of m_base alone.
 */
#include "common/SqlTeste.h"
#include "database/PoolConexoes.h"
#include "dispatch/BaseTeste.h"
#include "dispatch/LogTeste.h"
#include "dispatch/StatusRegistro.h"
#include "platform/DravolenError.h"

#include <QtTest>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

// The status operations on every data source the tests reach: the same cases run on each driver.
class TestStatusRegistro : public QObject
{
    Q_OBJECT

    BaseTeste m_base { QStringLiteral("DST_STATUS") };
    // Shared by the tests that use m_base. Whole-list comparisons work only because prepararDriver
    // clears it first.
    LogTeste m_log;

    // Reads the row's driver, points Config.ini at it and empties the table.
    bool prepararDriver(QString &erro)
    {
        // Needs a "driver" column in the calling test's data, so a new test that uses this helper
        // must have a _data slot that declares one.
        QFETCH(QString, driver);
        m_log.limpar();
        return m_base.usar(driver, erro);
    }

    // The cast lets this const helper call fn(). It is valid because the test object itself is not
    // const. Each call builds a new StatusRegistro, and they all report into m_log.
    StatusRegistro status() const { return StatusRegistro(const_cast<LogTeste &>(m_log).fn()); }

private Q_SLOTS:
    void transicoes_data();
    void transicoes();
    void tabelaLivreEntreOperacoes_data();
    void tabelaLivreEntreOperacoes();
    void confirmacao_data();
    void confirmacao();
    void errosDeComando_data();
    void errosDeComando();
    void fonteIndisponivelEIdentificadorInvalido();
    void limpezaPorCorte_data();
    void limpezaPorCorte();
    void recuperacaoNaPartida_data();
    void recuperacaoNaPartida();
    void recuperacaoEmModoIni_data();
    void recuperacaoEmModoIni();
    void disputaPelaMesmaLinha_data();
    void disputaPelaMesmaLinha();
    void confirmacaoDisputandoComTimeout_data();
    void confirmacaoDisputandoComTimeout();
};

void TestStatusRegistro::transicoes_data()
{
    // A row reads: start at inicial, ask for novo on condition that the status is esperado, expect
    // the return value mudou and the stored status final. An esperado of -1 sets no condition.
    // Values must be streamed in the order of these columns.
    QTest::addColumn<QString>("driver");
    QTest::addColumn<int>("inicial");
    QTest::addColumn<int>("novo");
    QTest::addColumn<int>("esperado");
    QTest::addColumn<bool>("mudou");
    QTest::addColumn<int>("final");

    // A plain int, because QTest checks the type of a streamed value against the type the column
    // was declared with.
    const int nulo = BaseTeste::Nulo;
    BaseTeste::porDriver([&](const QString &d) {
        const QByteArray p = d.toLatin1();
        QTest::addRow("%s: claim 0 to 2", p.data()) << d << 0 << 2 << 0 << true << 2;
        QTest::addRow("%s: claim of a row at 2", p.data()) << d << 2 << 2 << 0 << false << 2;
        QTest::addRow("%s: claim of a row at 1", p.data()) << d << 1 << 2 << 0 << false << 1;
        QTest::addRow("%s: return 2 to 0", p.data()) << d << 2 << 0 << 2 << true << 0;
        QTest::addRow("%s: late return finds 1", p.data()) << d << 1 << 0 << 2 << false << 1;
        // The row already holds the wanted 0, but the condition asks for 2, so the answer is
        // false: the result tells whether this call made the change, not whether the status is the
        // wanted one.
        QTest::addRow("%s: return of a row already at 0", p.data()) << d << 0 << 0 << 2 << false << 0;
        QTest::addRow("%s: return of a row the ERP changed", p.data()) << d << 7 << 0 << 2 << false << 7;
        // A null status does not equal 2, so the conditional return leaves it alone. The
        // unconditional case below does turn it into 0.
        QTest::addRow("%s: return of a row without status", p.data()) << d << nulo << 0 << 2 << false << nulo;
        QTest::addRow("%s: unconditional from 1", p.data()) << d << 1 << 0 << -1 << true << 0;
        QTest::addRow("%s: unconditional from no status", p.data()) << d << nulo << 0 << -1 << true << 0;
    });
}

void TestStatusRegistro::transicoes()
{
    QString erro;
    QVERIFY2(prepararDriver(erro), qPrintable(erro));
    QFETCH(int, inicial);
    QFETCH(int, novo);
    QFETCH(int, esperado);
    QFETCH(bool, mudou);
    QFETCH(int, final);

    m_base.inserir(42, inicial);
    // A neighbour with the same status: an update that lost its ID condition would change this row
    // too.
    m_base.inserir(43, inicial);

    QCOMPARE(status().AtualizarStatusRegistro(42, novo, esperado), mudou);
    QCOMPARE(m_base.status(42), final);
    QCOMPARE(m_base.status(43), inicial);
    // A refused transition is a normal outcome and leaves no line in the log.
    QCOMPARE(m_log.linhas(), QStringList());
}

// A connection kept between operations must not keep the business system from changing its own
// table: a Firebird statement left prepared holds the table, and a DROP waits until it is released.
void TestStatusRegistro::tabelaLivreEntreOperacoes_data()
{
    QTest::addColumn<QString>("driver");
    BaseTeste::porDriver([](const QString &d) { QTest::newRow(d.toLatin1().constData()) << d; });
}

void TestStatusRegistro::tabelaLivreEntreOperacoes()
{
    QString erro;
    QVERIFY2(prepararDriver(erro), qPrintable(erro));
    // While this object lives, a finished operation leaves its connection idle in the pool instead
    // of closing it. The test depends on that: with no kept connection, nothing could hold the
    // table.
    PoolConexoes::Manter manter;
    for (int id = 1; id <= 3; ++id)
        m_base.inserir(id, 0);
    QVERIFY(status().AtualizarStatusRegistro(1, 2, 0));
    QVERIFY(status().AtualizarStatusRegistro(2, 2, 0));
    // The inserts and updates ran one after another, so they are expected to have shared a single
    // connection.
    QCOMPARE(PoolConexoes::ociosas(), 1);

    // The statements kept before a change of the table still run on the changed table.
    m_base.executar(QStringLiteral("ALTER TABLE ") + m_base.tabela() + QStringLiteral(" ADD OBSERVACAO INTEGER"));
    // Both directions are tried on the altered table: row 3 goes from 0 to 2, and row 1, claimed
    // earlier, goes from 2 back to 0.
    QVERIFY(status().AtualizarStatusRegistro(3, 2, 0));
    QVERIFY(status().AtualizarStatusRegistro(1, 0, 2));
    QCOMPARE(m_base.status(1), 0);
    QCOMPARE(m_base.status(3), 2);

    // On a thread of its own: a held table makes the DROP wait, here until the kept connection closes.
    m_base.ativar();
    // Atomic because this thread polls it while the other one sets it. erroDrop needs no such
    // care, since it is read only after join().
    std::atomic<bool> feito { false };
    QString erroDrop;
    std::thread drop([&] {
        // An exception that left the thread function would end the whole program, so the message
        // is carried out in erroDrop and compared later.
        try {
            SqlTeste::executar(QStringLiteral("DROP TABLE ") + m_base.tabela());
        } catch (const DravolenError &e) {
            erroDrop = e.message();
        }
        feito = true;
    });
    // Waits up to 20 seconds and returns as soon as the DROP has finished. The result is only
    // stored here: QVERIFY2 returns from the function on failure, and destroying a thread that was
    // not joined terminates the program. So the connections are closed, the thread joined and the
    // table rebuilt before anything is checked.
    const bool livre = QTest::qWaitFor([&] { return feito.load(); }, 20000);
    PoolConexoes::FecharOciosas(QByteArrayLiteral("outra")); // every kept connection: the DROP goes through
    drop.join();
    // m_base still counts on having a table for this driver: usar() with the same driver only
    // deletes rows, and a change of driver drops the table. Without this step the next test would
    // fail on a missing table.
    m_base.recriarTabela();
    QVERIFY2(livre, "the kept connection held the table against a DROP");
    QCOMPARE(erroDrop, QString());
    QCOMPARE(m_log.linhas(), QStringList());
}

void TestStatusRegistro::confirmacao_data()
{
    // The "after a time-out" rows start at 0 instead of 2: a confirmation must take effect even
    // when the record has already gone back to the queue.
    QTest::addColumn<QString>("driver");
    QTest::addColumn<bool>("apagar");
    QTest::addColumn<int>("inicial");

    BaseTeste::porDriver([&](const QString &d) {
        const QByteArray p = d.toLatin1();
        QTest::addRow("%s: mark from 2", p.data()) << d << false << 2;
        QTest::addRow("%s: mark after a time-out returned it", p.data()) << d << false << 0;
        QTest::addRow("%s: delete from 2", p.data()) << d << true << 2;
        QTest::addRow("%s: delete after a time-out returned it", p.data()) << d << true << 0;
    });
}

void TestStatusRegistro::confirmacao()
{
    QString erro;
    QVERIFY2(prepararDriver(erro), qPrintable(erro));
    QFETCH(bool, apagar);
    QFETCH(int, inicial);

    m_base.inserir(42, inicial);
    m_base.inserir(43, 2);
    // Taken before the operation, so the date check still holds if midnight passes while the test
    // runs.
    const QDate antes = QDate::currentDate();

    if (apagar) {
        status().ApagarRegistro(42);
        QCOMPARE(m_log.linhas(), QStringList { QStringLiteral("I: Registro ID 42 apagado.") });
        QVERIFY(!m_base.existe(42));
    } else {
        status().MarcarProcessado(42);
        QCOMPARE(m_log.linhas(), QStringList { QStringLiteral("I: Registro ID 42 marcado como processado.") });
        QCOMPARE(m_base.status(42), 1);
        // The database's own date (its clock may run on UTC); the time column is filled too.
        const QDate data = m_base.dataProcessado(42);
        // With a local date of 10 June, a stored date from 9 to 11 June is accepted, which covers
        // a server clock in another time zone.
        QVERIFY2(data >= antes.addDays(-1) && data <= QDate::currentDate().addDays(1), qPrintable(data.toString()));
        QVERIFY(!m_base.horaProcessado(42).isNull());
    }
    // Row 43 was at 2 as well. Its unchanged status and empty date show that the confirmation
    // touched only the requested ID.
    QCOMPARE(m_base.status(43), 2);
    QVERIFY(m_base.dataProcessado(43).isNull());
}

void TestStatusRegistro::errosDeComando_data()
{
    // Each row spoils one key of the Mapeamento section and states how the failure shows itself.
    // Update and recovery throw to the caller, mark and delete log one error line, and cleanup
    // fails without a throw or a line.
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("operacao");
    QTest::addColumn<QString>("chave");
    QTest::addColumn<QString>("valor");
    QTest::addColumn<bool>("lanca");
    QTest::addColumn<QString>("linha"); // start of the one expected line; empty: no line

    // Used as a column name and, in the recovery case, as a table name. Neither exists in the test
    // database.
    const QString coluna = QStringLiteral("NAO_EXISTE");
    // Not a plain identifier. The mark case expects the message for an invalid table or field
    // name, so the refusal must come from the name check and not from the database.
    const QString injecao = QStringLiteral("STATUS = 1 WHERE 1 = 1 --");
    BaseTeste::porDriver([&](const QString &d) {
        const QByteArray p = d.toLatin1();
        QTest::addRow("%s: update, missing column", p.data()) << d << "atualizar"
                                                              << "CampoStatus" << coluna << true << QString();
        QTest::addRow("%s: update, refused name", p.data()) << d << "atualizar"
                                                            << "CampoStatus" << injecao << true << QString();
        QTest::addRow("%s: mark, missing column", p.data())
            << d << "marcar"
            << "CampoDataProc" << coluna << false << "E: Erro ao marcar registro ID 42: ";
        QTest::addRow("%s: mark, refused name", p.data())
            << d << "marcar"
            << "CampoStatus" << injecao << false
            << "E: Erro ao marcar registro ID 42: Nome de tabela ou campo inválido";
        QTest::addRow("%s: delete, missing column", p.data())
            << d << "apagar"
            << "CampoID" << coluna << false << "E: Erro ao apagar registro ID 42: ";
        QTest::addRow("%s: cleanup, missing column", p.data()) << d << "limpar"
                                                               << "CampoDataProc" << coluna << false << QString();
        QTest::addRow("%s: recovery, missing table", p.data()) << d << "recuperar"
                                                               << "Tabela" << coluna << true << QString();
    });
}

void TestStatusRegistro::errosDeComando()
{
    QString erro;
    QVERIFY2(prepararDriver(erro), qPrintable(erro));
    QFETCH(QString, operacao);
    QFETCH(QString, chave);
    QFETCH(QString, valor);
    QFETCH(bool, lanca);
    QFETCH(QString, linha);

    m_base.inserir(42, 2, QDate(2000, 1, 1));
    // Has to follow prepararDriver, which writes the valid mapping again on each run. That rewrite
    // also removes this value before the next case. The fixture's own queries use fixed column
    // names and are not affected.
    m_base.definir(QStringLiteral("Mapeamento"), chave, valor);

    const StatusRegistro s = status();
    bool lancou = false;
    try {
        if (operacao == QLatin1String("atualizar"))
            s.AtualizarStatusRegistro(42, 0, 2);
        else if (operacao == QLatin1String("marcar"))
            s.MarcarProcessado(42);
        else if (operacao == QLatin1String("apagar"))
            s.ApagarRegistro(42);
        else if (operacao == QLatin1String("limpar"))
            s.LimparProcessadosAntigos(1);
        else
            s.RecuperarEnviosSemConfirmacao();
    } catch (const DravolenError &e) {
        lancou = true;
        QVERIFY(!e.message().isEmpty());
    }
    // Checked after the try block so that a missing exception fails the case just as an unexpected
    // one does.
    QCOMPARE(lancou, lanca);

    const QStringList linhas = m_log.linhas();
    if (linha.isEmpty()) {
        QCOMPARE(linhas, QStringList());
    } else {
        QCOMPARE(linhas.size(), 1);
        QVERIFY2(linhas.first().startsWith(linha), qPrintable(linhas.first()));
        // Something must follow the expected start, so a line that drops the error detail fails.
        QVERIFY(linhas.first().size() > linha.size());
    }
}

void TestStatusRegistro::fonteIndisponivelEIdentificadorInvalido()
{
    // usar() is not called on this fixture, so it owns no table and its destructor has nothing to
    // drop. Its constructor moves the data folder to its own, and the next prepararDriver moves it
    // back to that of m_base.
    BaseTeste base(QStringLiteral("DST_STATUS_X"));
    // Nothing listens on port 1: every connection attempt fails at once.
    base.definir(QStringLiteral("Banco"), QStringLiteral("DriverID"), QStringLiteral("PG"));
    base.definir(QStringLiteral("Banco"), QStringLiteral("Server"), QStringLiteral("127.0.0.1"));
    base.definir(QStringLiteral("Banco"), QStringLiteral("Port"), QStringLiteral("1"));
    base.definir(QStringLiteral("Banco"), QStringLiteral("Database"), QStringLiteral("dravolen_test"));
    LogTeste log;
    const StatusRegistro s(log.fn());

    // An identifier of 0 or less never reaches the data source: the failing connection would log.
    QCOMPARE(s.AtualizarStatusRegistro(0, 2, 0), false);
    QCOMPARE(s.AtualizarStatusRegistro(-5, 0, -1), false);
    s.MarcarProcessado(0);
    s.MarcarProcessado(-1);
    s.ApagarRegistro(0);
    // A day count of 0 or less is accepted without an exception or a log line.
    s.LimparProcessadosAntigos(0);
    s.LimparProcessadosAntigos(-3);
    QCOMPARE(log.linhas(), QStringList());

    // A failed connection is handled differently from a failed command: the update returns false
    // and logs instead of throwing. Delete, cleanup and recovery stay silent, so these five calls
    // leave two lines.
    QCOMPARE(s.AtualizarStatusRegistro(42, 0, 2), false);
    s.MarcarProcessado(42);
    s.ApagarRegistro(42);
    s.LimparProcessadosAntigos(30);
    s.RecuperarEnviosSemConfirmacao();
    const QStringList linhas = log.linhas();
    // The count comes first because a failure returns here, before linhas[0] and linhas[1] are
    // read from a list that may be shorter.
    QCOMPARE(linhas.size(), 2);
    QVERIFY2(linhas[0].startsWith(QStringLiteral("E: Falha ao atualizar status do ID 42: ")), qPrintable(linhas[0]));
    QVERIFY2(
        linhas[1].startsWith(QStringLiteral("E: Falha ao conectar para marcar processado: ")), qPrintable(linhas[1]));
    // The expected start is 45 characters long, so at least 4 characters of error detail must
    // follow it.
    QVERIFY(linhas[1].size() > 48);
}

void TestStatusRegistro::limpezaPorCorte_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<int>("dias");
    // The IDs left after the cleanup, in ascending order, because the test collects them from 1 to
    // 6 and compares the lists in order.
    QTest::addColumn<QList<int>>("restantes");

    BaseTeste::porDriver([&](const QString &d) {
        const QByteArray p = d.toLatin1();
        QTest::addRow("%s: 30 days on the 31st of March", p.data()) << d << 30 << QList<int> { 2, 3, 4, 5, 6 };
        // Zero days means no cleanup at all, not the removal of everything processed before today.
        QTest::addRow("%s: 0 days", p.data()) << d << 0 << QList<int> { 1, 2, 3, 4, 5, 6 };
        QTest::addRow("%s: negative days", p.data()) << d << -1 << QList<int> { 1, 2, 3, 4, 5, 6 };
    });
}

void TestStatusRegistro::limpezaPorCorte()
{
    QString erro;
    QVERIFY2(prepararDriver(erro), qPrintable(erro));
    QFETCH(int, dias);
    QFETCH(QList<int>, restantes);

    // With the clock at 31 March 2025, 30 days back is 1 March. Row 1, dated 28 February, is older
    // and goes. Row 2 lies exactly on the cut and stays. One calendar month back would give 28
    // February and keep row 1.
    m_base.inserir(1, 1, QDate(2025, 2, 28));
    m_base.inserir(2, 1, QDate(2025, 3, 1));
    m_base.inserir(3, 1, QDate(2025, 3, 30));
    // Rows 4 and 5 are older than the cut but have status 0 and 2, so age alone does not remove a
    // record. Row 6 is processed but has no date, and it stays too.
    m_base.inserir(4, 0, QDate(2025, 1, 10));
    m_base.inserir(5, 2, QDate(2025, 1, 10));
    m_base.inserir(6, 1);

    StatusRegistro s(m_log.fn());
    // A fixed clock keeps the expected IDs independent of the day the test runs. At 00:30 local
    // time, a zone well ahead of UTC still has 30 March as its UTC date; a cut taken from that
    // would be 28 February and would leave row 1 in place.
    s.setRelogio({ .desdeEpoca = [] { return QDateTime(QDate(2025, 3, 31), QTime(0, 30)).toMSecsSinceEpoch(); } });
    s.LimparProcessadosAntigos(dias);

    QList<int> existem;
    for (int id = 1; id <= 6; ++id)
        if (m_base.existe(id))
            existem.append(id);
    QCOMPARE(existem, restantes);
    QCOMPARE(m_log.linhas(), QStringList());
}

void TestStatusRegistro::recuperacaoNaPartida_data()
{
    QTest::addColumn<QString>("driver");
    BaseTeste::porDriver([&](const QString &d) { QTest::newRow(qPrintable(d)) << d; });
}

void TestStatusRegistro::recuperacaoNaPartida()
{
    QString erro;
    QVERIFY2(prepararDriver(erro), qPrintable(erro));
    for (int id = 1; id <= 3; ++id)
        m_base.inserir(id, 2);
    // Already in the queue, so it must not be counted: the log speaks of 3 records although four
    // rows end at 0.
    m_base.inserir(4, 0);
    m_base.inserir(5, 1);

    status().RecuperarEnviosSemConfirmacao();
    QCOMPARE(
        m_log.linhas(), QStringList { QStringLiteral("I: 3 envio(s) sem confirmação recuperado(s) para a fila.") });
    for (int id = 1; id <= 4; ++id)
        QCOMPARE(m_base.status(id), 0);
    QCOMPARE(m_base.status(5), 1);

    m_log.limpar();
    // Nothing is left at 2, so a second recovery changes nothing and must not log a line about 0
    // records.
    status().RecuperarEnviosSemConfirmacao();
    QCOMPARE(m_log.linhas(), QStringList());
}

void TestStatusRegistro::recuperacaoEmModoIni_data()
{
    QTest::addColumn<QString>("identificador");
    // The spelling of the identifier must not matter: each variant has to select the mode without
    // a database.
    QTest::newRow("lower case") << "ini";
    QTest::newRow("upper case") << "INI";
    QTest::newRow("mixed case") << "Ini";
}

void TestStatusRegistro::recuperacaoEmModoIni()
{
    QFETCH(QString, identificador);
    BaseTeste base(QStringLiteral("DST_STATUS_INI"));
    base.definir(QStringLiteral("Banco"), QStringLiteral("DriverID"), identificador);
    // The drop folder exists, so the connection step would succeed without a database and any
    // statement after it would fail: stopping before it is the only quiet outcome.
    base.definir(QStringLiteral("Banco"), QStringLiteral("Database"), base.pasta());
    LogTeste log;
    StatusRegistro(log.fn()).RecuperarEnviosSemConfirmacao();
    QCOMPARE(log.linhas(), QStringList());
}

void TestStatusRegistro::disputaPelaMesmaLinha_data()
{
    QTest::addColumn<QString>("driver");
    BaseTeste::porDriver([&](const QString &d) { QTest::newRow(qPrintable(d)) << d; });
}

void TestStatusRegistro::disputaPelaMesmaLinha()
{
    QString erro;
    QVERIFY2(prepararDriver(erro), qPrintable(erro));
    m_base.inserir(7, 0);

    constexpr int disputantes = 50;
    std::atomic<int> vencedores { 0 };
    QMutex mutex;
    QStringList erros;
    // The count must equal the number of threads: with fewer arrivals each of them would wait
    // forever. It makes the 50 updates start as close together as possible, so that they really
    // compete.
    std::latch largada(disputantes);
    std::vector<std::thread> threads;
    // One object serves all the threads, so its const operations must bear being called at the
    // same time.
    const StatusRegistro s = status();
    for (int i = 0; i < disputantes; ++i) {
        threads.emplace_back([&] {
            largada.arrive_and_wait();
            try {
                // Each thread asks for 0 to 2. The first update to succeed leaves the row at 2,
                // the condition then fails for the other 49, and they get false.
                if (s.AtualizarStatusRegistro(7, 2, 0))
                    ++vencedores;
            } catch (const DravolenError &e) {
                // The threads share this list, and QStringList is not safe for concurrent appends.
                QMutexLocker lock(&mutex);
                erros.append(e.message());
            }
        });
    }
    // Joined before the first check, because a failing check returns and would destroy running
    // threads along with the locals they use by reference.
    for (std::thread &t : threads)
        t.join();

    QVERIFY2(erros.isEmpty(), qPrintable(erros.join(u'\n')));
    QCOMPARE(vencedores.load(), 1);
    QCOMPARE(m_base.status(7), 2);
}

void TestStatusRegistro::confirmacaoDisputandoComTimeout_data()
{
    // The same single column with one row per driver is all this test needs.
    disputaPelaMesmaLinha_data();
}

void TestStatusRegistro::confirmacaoDisputandoComTimeout()
{
    QString erro;
    QVERIFY2(prepararDriver(erro), qPrintable(erro));

    // A confirmation and a time-out of the same record at the same moment: whichever the database
    // takes first, the record must end processed (a lost marking would send the message again).
    const StatusRegistro s = status();
    for (int id = 1; id <= 20; ++id) {
        m_base.inserir(id, 2);
        // A new latch for each round, since a std::latch cannot be reset once it has reached zero.
        std::latch largada(2);
        QString falhaTimeout;
        std::thread timeout([&] {
            largada.arrive_and_wait();
            try {
                // The result is ignored because both orders are right. If the time-out wins, the
                // row goes 2, 0, 1. If the confirmation wins, the row is at 1, the condition on 2
                // fails and it stays at 1.
                s.AtualizarStatusRegistro(id, 0, 2);
            } catch (const DravolenError &e) {
                falhaTimeout = e.message();
            }
        });
        std::thread confirmacao([&] {
            largada.arrive_and_wait();
            // Needs no try block for a failed command: MarcarProcessado logs that instead of
            // throwing, and the line counts at the end would show it.
            s.MarcarProcessado(id);
        });
        timeout.join();
        confirmacao.join();
        QVERIFY2(falhaTimeout.isEmpty(), qPrintable(falhaTimeout));
        QCOMPARE(m_base.status(id), 1);
    }
    QCOMPARE(m_log.linhas().filter(QStringLiteral("marcado como processado")).size(), 20);
    // Together with the 20 confirmation lines, a total of 20 means that nothing else was logged,
    // such as an error from a lock conflict.
    QCOMPARE(m_log.quantas(), 20);
}

// Supplies a main() with a QCoreApplication and no GUI. The moc file is included below because the
// Q_OBJECT class is declared in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestStatusRegistro)
#include "TestStatusRegistro.moc"
