/*
 * Hands results, errors and due time-outs to ConfirmacaoEnvio, then checks the exact log lines and
 * the row's STATUS in the table. In these cases 2 is a row awaiting its confirmation, 1 a
 * confirmed one and 0 one back in the queue. Handlers are mostly called directly; one case goes
 * through TWPPConnect's signals, and the time-outs go through AgendaTimeouts, on an injected clock
 * or with a shortened duration. The fixture and the log are shared between cases, so a case using
 * them selects its driver and clears the log before inserting rows.
 */
#include "BaseTeste.h"
#include "ConfirmacaoEnvio.h"
#include "LogTeste.h"
#include "TWPPConnect.h"
#include "WPPTypes.h"

#include <QThreadPool>
#include <QtTest>

#include <atomic>
#include <thread>

// WhatsApp's results, its errors and the confirmation time-out, settling records on every data source.
class TestConfirmacaoEnvio : public QObject
{
    Q_OBJECT

    BaseTeste m_base { QStringLiteral("DST_CONFIRMA") };
    LogTeste m_log;

    // Reads the row's driver, points Config.ini at it and empties the table.
    bool prepararDriver(QString &erro)
    {
        // Needs a "driver" column, so it serves data-driven cases; the others call usar() with
        // "SQLITE" themselves.
        QFETCH(QString, driver);
        // Log comparisons are exact: lines left by the previous row would fail the next one.
        m_log.limpar();
        return m_base.usar(driver, erro);
    }

private Q_SLOTS:
    // Qt Test pairs each _data slot with the slot of the same name and runs that one once per data
    // row.
    void retornos_data();
    void retornos();
    void retornosNulos();
    void eventosDoComponente();
    void erroDeStatusNoManipulador_data();
    void erroDeStatusNoManipulador();
    void timeoutEConfirmacaoTardia_data();
    void timeoutEConfirmacaoTardia();
    void prazoPeloRelogioInjetado();
    void milTimeoutsSemPrenderThreads();
    void encerramentoDescartaTimeouts();
};

void TestConfirmacaoEnvio::retornos_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("evento"); // texto, arquivo or erro
    QTest::addColumn<QString>("seuId");
    QTest::addColumn<QString>("seuId2");
    // Rows are streamed in column order and the types must match, which is why acks are written
    // 1.0 and not 1.
    QTest::addColumn<double>("ack");
    // STATUS of record 42 before and after the event.
    QTest::addColumn<int>("inicial");
    QTest::addColumn<int>("final");
    // The complete log expected, in order, not just lines that must appear.
    QTest::addColumn<QStringList>("linhas");

    // What status() gives for a row no longer in the table, so a deletion can be compared like any
    // other final state.
    const int apagado = BaseTeste::SemLinha;
    const QString marcado = QStringLiteral("I: Registro ID 42 marcado como processado.");
    // The ack is a double in the result but is expected in the log without decimals: 1.0 reads
    // "ACK 1".
    const auto confirmado = [](const char *ack) {
        return QStringLiteral("I: ID 42 confirmado pelo WhatsApp (ACK %1, mensagem true_5511@c.us_ABC).")
            .arg(QLatin1String(ack));
    };
    const auto naoConfirmado = [](const char *tipo, const char *ack) {
        return QStringLiteral("E: WhatsApp não confirmou o %1 do ID 42 (ACK %2). Registro devolvido para a fila.")
            .arg(QLatin1String(tipo), QLatin1String(ack));
    };
    const QString semId = QStringLiteral("E: Retorno de texto recebido sem ID de correlação.");

    // The driver name in each row's title keeps the titles distinct when the same cases are added
    // for the next driver.
    BaseTeste::porDriver([&](const QString &d) {
        const QByteArray p = d.toLatin1();
        QTest::addRow("%s: ack 1 marks", p.data()) << d << "texto"
                                                   << "42"
                                                   << "0" << 1.0 << 2 << 1 << QStringList { marcado, confirmado("1") };
        QTest::addRow("%s: ack 2 marks", p.data()) << d << "texto"
                                                   << "42"
                                                   << "0" << 2.0 << 2 << 1 << QStringList { marcado, confirmado("2") };
        QTest::addRow("%s: ack 3 on a file marks", p.data())
            << d << "arquivo"
            << "42"
            << "0" << 3.0 << 2 << 1 << QStringList { marcado, confirmado("3") };
        // Mode "1" removes the row instead of marking it; the confirmation line still follows,
        // after the deletion line.
        QTest::addRow("%s: mode 1 deletes", p.data())
            << d << "texto"
            << "42"
            << "1" << 1.0 << 2 << apagado
            << QStringList { QStringLiteral("I: Registro ID 42 apagado."), confirmado("1") };
        QTest::addRow("%s: empty mode marks", p.data())
            << d << "texto"
            << "42"
            << "" << 1.0 << 2 << 1 << QStringList { marcado, confirmado("1") };
        // Text that is no number counts as mode 0, so a malformed mode never costs a row.
        QTest::addRow("%s: mode not a number marks", p.data())
            << d << "texto"
            << "42"
            << "abc" << 1.0 << 2 << 1 << QStringList { marcado, confirmado("1") };
        // The blanks are dropped before conversion: " 42 " settles record 42 and is logged as 42.
        QTest::addRow("%s: identifier with blanks", p.data())
            << d << "texto"
            << " 42 "
            << "0" << 1.0 << 2 << 1 << QStringList { marcado, confirmado("1") };
        // Starts at 0, where a time-out leaves the row. A confirmation must therefore not require
        // STATUS 2, or a delivered message would be sent again.
        QTest::addRow("%s: confirmation after a time-out", p.data())
            << d << "texto"
            << "42"
            << "0" << 1.0 << 0 << 1 << QStringList { marcado, confirmado("1") };
        QTest::addRow("%s: ack 0 returns", p.data())
            << d << "texto"
            << "42"
            << "0" << 0.0 << 2 << 0 << QStringList { naoConfirmado("texto", "0") };
        QTest::addRow("%s: ack -1 on a file returns", p.data())
            << d << "arquivo"
            << "42"
            << "0" << -1.0 << 2 << 0 << QStringList { naoConfirmado("arquivo", "-1") };
        // Returning to the queue depends on the current state: a row already at 1 stays there,
        // although the line logged is the same as for a real return.
        QTest::addRow("%s: ack 0 after confirmation changes nothing", p.data())
            << d << "texto"
            << "42"
            << "0" << 0.0 << 1 << 1 << QStringList { naoConfirmado("texto", "0") };
        // Without a usable identifier no row can be chosen, so even ack 1 leaves record 42 at 2.
        QTest::addRow("%s: empty identifier", p.data()) << d << "texto"
                                                        << ""
                                                        << "0" << 1.0 << 2 << 2 << QStringList { semId };
        QTest::addRow("%s: identifier not a number", p.data()) << d << "texto"
                                                               << "abc"
                                                               << "0" << 1.0 << 2 << 2 << QStringList { semId };
        QTest::addRow("%s: error with identifier", p.data())
            << d << "erro"
            << "42"
            << "" << 0.0 << 2 << 0
            << QStringList { QStringLiteral("E: Erro retornado pelo WhatsApp para o ID 42: número inválido") };
        // Unlike a text result, an error without identifier is still reported, under ID 0, because
        // its message would otherwise be lost; no waiting row changes.
        QTest::addRow("%s: error without identifier", p.data())
            << d << "erro"
            << ""
            << "" << 0.0 << 2 << 2
            << QStringList { QStringLiteral("E: Erro retornado pelo WhatsApp para o ID 0: número inválido") };
    });
}

void TestConfirmacaoEnvio::retornos()
{
    QString erro;
    QVERIFY2(prepararDriver(erro), qPrintable(erro));
    QFETCH(QString, evento);
    QFETCH(QString, seuId);
    QFETCH(QString, seuId2);
    QFETCH(double, ack);
    QFETCH(int, inicial);
    QFETCH(int, final);
    QFETCH(QStringList, linhas);

    m_base.inserir(42, inicial);
    // A bystander: an update that lost its ID condition would change this row too and fail the
    // last check.
    m_base.inserir(43, 2);
    ConfirmacaoEnvio confirmacao(m_log.fn());

    // The error rows carry no mode or ack; the values in those columns are fillers and are not
    // used here.
    if (evento == QLatin1String("erro")) {
        TErrorResponseClass falhaWpp;
        falhaWpp.Seuid = seuId;
        falhaWpp.Error = QStringLiteral("número inválido");
        confirmacao.WPPConnect1Get_ErrorResponse(&falhaWpp);
    } else {
        // Text and file results share one type. The handler called is what decides between "texto"
        // and "arquivo" in the log.
        TResponsesendTextMessage resp;
        resp.SeuID = seuId;
        resp.Seuid2 = seuId2;
        resp.Ack = ack;
        resp.ID = QStringLiteral("true_5511@c.us_ABC");
        if (evento == QLatin1String("arquivo"))
            confirmacao.WPPConnect1Get_sendFileMessageEx(&resp);
        else
            confirmacao.WPPConnect1Get_sendTextMessageEx(&resp);
    }

    QCOMPARE(m_log.linhas(), linhas);
    QCOMPARE(m_base.status(42), final);
    QCOMPARE(m_base.status(43), 2);
}

void TestConfirmacaoEnvio::retornosNulos()
{
    // No data source is configured: any database work would log a failure.
    BaseTeste base(QStringLiteral("DST_CONFIRMA_NULO"));
    // A log of its own, which must stay empty: a null result returns before even the line about a
    // missing identifier.
    LogTeste log;
    ConfirmacaoEnvio confirmacao(log.fn());
    confirmacao.WPPConnect1Get_sendTextMessageEx(nullptr);
    confirmacao.WPPConnect1Get_sendFileMessageEx(nullptr);
    confirmacao.ProcessarRetornoEnvio(nullptr, QStringLiteral("texto"));
    confirmacao.WPPConnect1Get_ErrorResponse(nullptr);
    QCOMPARE(log.linhas(), QStringList());
}

void TestConfirmacaoEnvio::eventosDoComponente()
{
    QString erro;
    QVERIFY2(m_base.usar(QStringLiteral("SQLITE"), erro), qPrintable(erro));
    m_log.limpar();
    // One row per event, so the final states show which event settled which record.
    m_base.inserir(41, 2);
    m_base.inserir(42, 2);
    m_base.inserir(43, 2);

    TWPPConnect wpp;
    ConfirmacaoEnvio confirmacao(m_log.fn());
    // Connected before the thread starts, since a signal emitted earlier would reach nobody.
    confirmacao.Conectar(&wpp);

    // The engine raises its events on a thread of its own; each result is settled before the
    // event returns, while the result object still exists.
    std::thread engine([&] {
        TResponsesendTextMessage texto;
        // Seuid2 is left unset here, and the row is still marked rather than deleted.
        texto.SeuID = QStringLiteral("41");
        texto.Ack = 1;
        texto.ID = QStringLiteral("A");
        Q_EMIT wpp.OnGet_sendTextMessageEx(&texto);
        TResponsesendTextMessage arquivo;
        arquivo.SeuID = QStringLiteral("42");
        arquivo.Ack = 0;
        Q_EMIT wpp.OnGet_sendFileMessageEx(&arquivo);
        TErrorResponseClass falhaWpp;
        falhaWpp.Seuid = QStringLiteral("43");
        falhaWpp.Error = QStringLiteral("sem conexão");
        Q_EMIT wpp.OnGet_ErrorResponse(&falhaWpp);
    });
    // No event loop runs in this case, so a queued delivery would leave the log empty after the
    // join. One emitting thread also fixes the order of the lines.
    engine.join();

    QCOMPARE(m_log.linhas(),
        (QStringList { QStringLiteral("I: Registro ID 41 marcado como processado."),
            QStringLiteral("I: ID 41 confirmado pelo WhatsApp (ACK 1, mensagem A)."),
            QStringLiteral("E: WhatsApp não confirmou o arquivo do ID 42 (ACK 0). Registro devolvido "
                           "para a fila."),
            QStringLiteral("E: Erro retornado pelo WhatsApp para o ID 43: sem conexão") }));
    QCOMPARE(m_base.status(41), 1);
    QCOMPARE(m_base.status(42), 0);
    QCOMPARE(m_base.status(43), 0);
}

void TestConfirmacaoEnvio::erroDeStatusNoManipulador_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("evento");
    // A failed update must not swallow WhatsApp's own error message, while an unconfirmed result
    // must not claim that the row went back to the queue.
    QTest::addColumn<QStringList>("depois"); // lines after the one naming the failed update

    BaseTeste::porDriver([&](const QString &d) {
        const QByteArray p = d.toLatin1();
        QTest::addRow("%s: unconfirmed result", p.data()) << d << "texto" << QStringList();
        QTest::addRow("%s: error result", p.data())
            << d << "erro" << QStringList { QStringLiteral("E: Erro retornado pelo WhatsApp para o ID 42: recusado") };
    });
}

void TestConfirmacaoEnvio::erroDeStatusNoManipulador()
{
    QString erro;
    QVERIFY2(prepararDriver(erro), qPrintable(erro));
    QFETCH(QString, evento);
    QFETCH(QStringList, depois);

    m_base.inserir(42, 2);
    // Maps the status to a column that does not exist, so the handler's update fails on every
    // driver.
    m_base.definir(QStringLiteral("Mapeamento"), QStringLiteral("CampoStatus"), QStringLiteral("NAO_EXISTE"));
    ConfirmacaoEnvio confirmacao(m_log.fn());

    // The failing statement must not escape into the component's event delivery.
    if (evento == QLatin1String("erro")) {
        TErrorResponseClass falhaWpp;
        falhaWpp.Seuid = QStringLiteral("42");
        falhaWpp.Error = QStringLiteral("recusado");
        confirmacao.WPPConnect1Get_ErrorResponse(&falhaWpp);
    } else {
        TResponsesendTextMessage resp;
        resp.SeuID = QStringLiteral("42");
        resp.Ack = 0;
        confirmacao.WPPConnect1Get_sendTextMessageEx(&resp);
    }

    QStringList linhas = m_log.linhas();
    QVERIFY(!linhas.isEmpty());
    // The text after the prefix comes from the database and differs by driver, so just the start
    // is compared.
    const QString primeira = linhas.takeFirst();
    QVERIFY2(primeira.startsWith(QStringLiteral("E: Erro ao atualizar status do ID 42: ")), qPrintable(primeira));
    QCOMPARE(linhas, depois);
    QCOMPARE(m_base.status(42), 2);
}

void TestConfirmacaoEnvio::timeoutEConfirmacaoTardia_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<bool>("timeoutPrimeiro");
    BaseTeste::porDriver([&](const QString &d) {
        const QByteArray p = d.toLatin1();
        QTest::addRow("%s: time-out, then confirmation", p.data()) << d << true;
        QTest::addRow("%s: confirmation, then time-out", p.data()) << d << false;
    });
}

void TestConfirmacaoEnvio::timeoutEConfirmacaoTardia()
{
    QString erro;
    QVERIFY2(prepararDriver(erro), qPrintable(erro));
    QFETCH(bool, timeoutPrimeiro);

    m_base.inserir(42, 2);
    // Declared before confirmacao, as is the clock value, because the agenda keeps using both
    // until it is destroyed.
    QThreadPool pool;
    std::atomic<qint64> agora { 1000 };
    ConfirmacaoEnvio confirmacao(m_log.fn());
    confirmacao.agenda().setPool(&pool);
    confirmacao.agenda().setRelogio([&] { return agora.load(); });
    // disparar() below advances the clock by exactly this default, so a changed duration shows
    // here first.
    QCOMPARE(confirmacao.agenda().duracao(), 90000);

    TResponsesendTextMessage resp;
    resp.SeuID = QStringLiteral("42");
    resp.Seuid2 = QStringLiteral("0");
    resp.Ack = 1;
    resp.ID = QStringLiteral("MSG");
    const QStringList confirmacaoLinhas { QStringLiteral("I: Registro ID 42 marcado como processado."),
        QStringLiteral("I: ID 42 confirmado pelo WhatsApp (ACK 1, mensagem MSG).") };
    // Scheduled at 1000, the time-out is due at 91000, exactly where this moves the clock. The
    // entry leaves the agenda when it is handed to the pool; the row is settled only once the pool
    // is done, hence the wait before any check.
    const auto disparar = [&] {
        agora += 90000;
        confirmacao.agenda().DispararVencidos();
        QCOMPARE(confirmacao.agenda().pendentes(), 0);
        pool.waitForDone();
    };

    confirmacao.AgendarTimeoutConfirmacao(42);
    if (timeoutPrimeiro) {
        disparar();
        QCOMPARE(m_log.linhas(),
            QStringList { QStringLiteral("E: Timeout na confirmação do ID 42. Registro devolvido para a fila.") });
        QCOMPARE(m_base.status(42), 0);
        // Leaves just the confirmation's lines, so both orders can be compared with the same list.
        m_log.limpar();
        confirmacao.WPPConnect1Get_sendTextMessageEx(&resp);
        QCOMPARE(m_log.linhas(), confirmacaoLinhas);
    } else {
        confirmacao.WPPConnect1Get_sendTextMessageEx(&resp);
        QCOMPARE(m_base.status(42), 1);
        disparar();
        QCOMPARE(m_log.linhas(), confirmacaoLinhas); // the time-out of a confirmed record says nothing
    }
    QCOMPARE(m_base.status(42), 1);
}

void TestConfirmacaoEnvio::prazoPeloRelogioInjetado()
{
    std::atomic<qint64> agora { 0 };
    QList<int> disparados;
    QThreadPool pool;
    // The action does nothing: this case watches the Vencido signal alone and needs no database.
    AgendaTimeouts agenda([](int) {});
    agenda.setPool(&pool);
    agenda.setRelogio([&] { return agora.load(); });
    // The list is compared straight after DispararVencidos(), with no wait for the pool, so the
    // signal has to arrive within that call.
    connect(&agenda, &AgendaTimeouts::Vencido, this, [&](int id) { disparados.append(id); });

    // Due at 0 + 90000 = 90000; the second, scheduled at 30000, is due at 120000.
    agenda.Agendar(1);
    agora = 30000;
    agenda.Agendar(2);
    // One millisecond short of the first deadline: nothing may fire. At 90000 exactly, the first
    // does.
    agora = 89999;
    agenda.DispararVencidos();
    QCOMPARE(disparados, QList<int>());
    agora = 90000;
    agenda.DispararVencidos();
    QCOMPARE(disparados, QList<int> { 1 });
    // Past both deadlines, yet 1 is not reported again: an entry fires once.
    agora = 200000;
    agenda.DispararVencidos();
    QCOMPARE(disparados, (QList<int> { 1, 2 }));
    QCOMPARE(agenda.pendentes(), 0);
}

void TestConfirmacaoEnvio::milTimeoutsSemPrenderThreads()
{
    QString erro;
    QVERIFY2(m_base.usar(QStringLiteral("SQLITE"), erro), qPrintable(erro));
    m_log.limpar();
    constexpr int total = 1000;
    m_base.inserirVarios(1, total, 2);

    QThreadPool pool;
    // Far fewer threads than time-outs: if each waited in a thread of its own, four would hold the
    // pool and the rest would queue behind them.
    pool.setMaxThreadCount(4);
    ConfirmacaoEnvio confirmacao(m_log.fn());
    confirmacao.agenda().setPool(&pool);
    // Runs on the real clock. Short enough to test, but it must outlast the handing over, since
    // all 1000 are expected to be pending afterwards.
    confirmacao.agenda().setDuracao(1500);

    // Handed over from pool threads, as the dispatch pass does.
    QThreadPool emissores;
    emissores.setMaxThreadCount(4);
    for (int lote = 0; lote < 4; ++lote)
        emissores.start([&confirmacao, lote] {
            // Four interleaved strides, 1, 5, ... 997 up to 4, 8, ... 1000, cover each ID once
            // while scheduling from several threads.
            for (int id = 1 + lote; id <= total; id += 4)
                confirmacao.AgendarTimeoutConfirmacao(id);
        });
    emissores.waitForDone();
    QCOMPARE(confirmacao.agenda().pendentes(), total);
    // Pending time-outs occupy no thread of the pool.
    QCOMPARE(pool.activeThreadCount(), 0);

    // Processes events while waiting, which lets timers of this thread fire.
    QTRY_COMPARE_WITH_TIMEOUT(m_log.quantas(), total, 120000);
    pool.waitForDone();
    QCOMPARE(m_base.contar(QStringLiteral("STATUS = 2")), 0);
    QCOMPARE(m_log.linhas().filter(QStringLiteral("E: Timeout na confirmação do ID ")).size(), total);
}

void TestConfirmacaoEnvio::encerramentoDescartaTimeouts()
{
    QString erro;
    QVERIFY2(m_base.usar(QStringLiteral("SQLITE"), erro), qPrintable(erro));
    m_log.limpar();
    m_base.inserir(42, 2);
    m_base.inserir(43, 2);

    QThreadPool pool;
    std::atomic<qint64> agora { 0 };
    ConfirmacaoEnvio confirmacao(m_log.fn());
    confirmacao.agenda().setPool(&pool);
    confirmacao.agenda().setRelogio([&] { return agora.load(); });
    // Pending when the shutdown comes; 43 is offered after it. Both must be dropped.
    confirmacao.AgendarTimeoutConfirmacao(42);
    confirmacao.Encerrar();
    confirmacao.AgendarTimeoutConfirmacao(43);
    QCOMPARE(confirmacao.agenda().pendentes(), 0);

    // Beyond the 90000 deadline, so an entry that survived the shutdown would fire now.
    agora = 100000;
    confirmacao.agenda().DispararVencidos();
    pool.waitForDone();
    QCOMPARE(m_log.linhas(), QStringList());
    // Still 2, not back in the queue: the next start can then ask WhatsApp about the row instead
    // of sending it twice.
    QCOMPARE(m_base.status(42), 2);
    QCOMPARE(m_base.status(43), 2);
}

// Gives the cases a QCoreApplication, enough for timers and signals without a display.
QTEST_GUILESS_MAIN(TestConfirmacaoEnvio)
#include "TestConfirmacaoEnvio.moc"
