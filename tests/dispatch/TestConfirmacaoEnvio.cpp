// Over 500 lines on purpose: the settling of WhatsApp's results is tested through ConfirmacaoEnvio,
// as the program reaches it, and its cases share the worker, the component and the table built here.

#include "common/TestServers.h"
#include "config/IniFile.h"
#include "database/ThreadBanco.h"
#include "dispatch/BaseTeste.h"
#include "dispatch/ConfirmacaoEnvio.h"
#include "dispatch/LogTeste.h"
#include "whatsapp/TWPPConnect.h"
#include "whatsapp/WPPTypes.h"

#include <QSemaphore>
#include <QTcpServer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {

// A time-out schedule on a pool of its own, with a clock the test moves; keeps the records it fires.
struct AgendaDeTeste
{
    // Milliseconds on the test's clock. Nothing advances it by itself: a time-out falls due only
    // when a test moves this value and then calls DispararVencidos().
    std::atomic<qint64> agora { 0 };
    // Records in the order their time-outs fired. Tests compare it straight after
    // DispararVencidos(), so the signal has to arrive before that call returns.
    QList<qint64> disparados;
    // Declared before the schedule so that it is destroyed after it: the schedule's executor holds
    // a pointer to this pool.
    QThreadPool pool;
    // The action run for a due record reports success every time, so a fired time-out is finished
    // and is not tried again.
    AgendaTimeouts agenda { [](qint64) { return true; } };

    AgendaDeTeste()
    {
        // Tasks run on the pool above and not on the global one, which lets a test wait for
        // exactly these with pool.waitForDone().
        agenda.setExecutor(
            [this](std::function<bool()> tarefa) { return QtConcurrent::run(&pool, std::move(tarefa)); });
        agenda.setRelogio({ .monotonico = [this] { return agora.load(); } });
        // The schedule is also the context object, so the connection ends with it and the lambda
        // cannot run once the schedule is gone.
        QObject::connect(&agenda, &AgendaTimeouts::Vencido, &agenda, [this](qint64 id) { disparados.append(id); });
    }
};

} // namespace

// WhatsApp's results, its errors and the confirmation time-out, settling records on every data source.
class TestConfirmacaoEnvio : public QObject
{
    Q_OBJECT

    BaseTeste m_base { QStringLiteral("DST_CONFIRMA") };
    LogTeste m_log;
    // Settles the results and runs the time-outs, as the program's database worker does.
    ThreadBanco m_trabalhador { QStringLiteral("TrabalhadorTeste") };

    // Every result and time-out handed to the worker so far has been carried out.
    bool aguardarTrabalhador() { return m_trabalhador.AguardarOcioso(30000); }

    // Reads the row's driver, points Config.ini at it and empties the table.
    bool prepararDriver(QString &erro)
    {
        // Needs a "driver" column in the calling test's table. Cases without a table call
        // m_base.usar() themselves.
        QFETCH(QString, driver);
        // The log is shared by the cases of the class, so lines left by an earlier row would break
        // the exact comparisons of this one.
        m_log.limpar();
        return m_base.usar(driver, erro);
    }

    // The data source goes out of reach (a file that does not exist, a loopback port nobody listens
    // on) until restaurar() writes the good setting back.
    QPair<QString, QString> m_guardado;
    void derrubarBanco()
    {
        // A file database is cut off through its path, a server through its port; the rest of the
        // connection settings stay as they are.
        const bool arquivo = m_base.driver() == QLatin1String("SQLITE");
        const QString chave = arquivo ? QStringLiteral("Database") : QStringLiteral("Port");
        // The good value is read before it is overwritten. Calling this twice without
        // restaurarBanco() in between would save the unreachable value as the good one.
        m_guardado = { chave, IniFile(TestServers::caminhoConfig(m_base.pasta())).ReadString("Banco", chave, {}) };
        QString fora = m_base.pasta() + QStringLiteral("/nao-existe.db");
        if (!arquivo) {
            // Listening without naming a port makes the system pick a free one. The server closes
            // at the end of this block, which leaves a port number that was free a moment ago.
            QTcpServer porta;
            // On failure this leaves only the helper, before the setting has been changed; the
            // calling test goes on.
            QVERIFY(porta.listen(QHostAddress::LocalHost));
            fora = QString::number(porta.serverPort());
        }
        m_base.definir(QStringLiteral("Banco"), chave, fora);
    }
    // Pairs with derrubarBanco(), which fills m_guardado. The worker must be idle first, or work
    // still queued would find the data source back in reach.
    void restaurarBanco() { m_base.definir(QStringLiteral("Banco"), m_guardado.first, m_guardado.second); }

    // Lines compared one by one; an expected line ending in "*" is a prefix (the data source's text).
    static void compararLinhas(const QStringList &linhas, const QStringList &esperadas)
    {
        // Comes first because the loop indexes both lists by the expected one's size. A failed
        // check here returns from this helper only, so a caller that must stop has to ask
        // QTest::currentTestFailed().
        QCOMPARE(linhas.size(), esperadas.size());
        for (int i = 0; i < esperadas.size(); ++i) {
            const QString &e = esperadas.at(i);
            // The text before the asterisk must match in full: "E: Falha ao atualizar status do ID
            // 42: *" accepts any ending after the colon and blank.
            if (e.endsWith(u'*'))
                QVERIFY2(linhas.at(i).startsWith(e.chopped(1)), qPrintable(linhas.at(i)));
            else
                QCOMPARE(linhas.at(i), e);
        }
    }

private Q_SLOTS:
    void retornos_data();
    void retornos();
    void retornosNulos();
    void eventosDoComponente();
    void confirmacoesEmLote_data();
    void confirmacoesEmLote();
    void erroDeStatusNoManipulador_data();
    void erroDeStatusNoManipulador();
    void timeoutEConfirmacaoTardia_data();
    void timeoutEConfirmacaoTardia();
    void prazoPeloRelogioInjetado();
    void timeoutPertenceAEntrega();
    void liquidacaoETimeout_data();
    void liquidacaoETimeout();
    void timeoutRepeteComBancoFora_data();
    void timeoutRepeteComBancoFora();
    void milTimeoutsSemPrenderThreads();
    void encerramentoDescartaTimeouts();
};

// Each row sends one result for record 42, which starts at status "inicial", and gives the status
// and the exact log lines expected afterwards. In these rows 2 is a record awaiting confirmation,
// 1 a processed one and 0 one back in the queue.
void TestConfirmacaoEnvio::retornos_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("evento"); // texto, arquivo or erro
    QTest::addColumn<QString>("seuID");
    // The clean-up mode that comes back with the result: "1" deletes the confirmed record, and the
    // other values tried here mark it.
    QTest::addColumn<QString>("seuID2");
    // A double, as the result carries it, yet the log has to show it without decimals: 1.0 appears
    // as "ACK 1".
    QTest::addColumn<double>("ack");
    QTest::addColumn<int>("inicial");
    QTest::addColumn<int>("final");
    QTest::addColumn<QStringList>("linhas");

    // Copied into an int because QtTest checks the type of each streamed value against its column,
    // and the enumerator's own type would not match.
    const int apagado = BaseTeste::SemLinha;
    const QString marcado = QStringLiteral("I: Registro ID 42 marcado como processado.");
    const auto confirmado = [](const char *ack) {
        return QStringLiteral("I: ID 42 confirmado pelo WhatsApp (ACK %1, mensagem true_5511@c.us_ABC).")
            .arg(QLatin1String(ack));
    };
    const auto naoConfirmado = [](const char *tipo, const char *ack) {
        return QStringLiteral("E: WhatsApp não confirmou o %1 do ID 42 (ACK %2). Registro devolvido para a fila.")
            .arg(QLatin1String(tipo), QLatin1String(ack));
    };
    const QString semId = QStringLiteral("E: Retorno de texto recebido sem ID de correlação.");

    // The whole set of rows is repeated for each driver, with the driver's name in front of the
    // row's name to keep them apart.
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
        QTest::addRow("%s: mode 1 deletes", p.data())
            << d << "texto"
            << "42"
            << "1" << 1.0 << 2 << apagado
            << QStringList { QStringLiteral("I: Registro ID 42 apagado."), confirmado("1") };
        // A missing or unreadable mode must never delete: this row and the next expect the record
        // to be kept and marked.
        QTest::addRow("%s: empty mode marks", p.data())
            << d << "texto"
            << "42"
            << "" << 1.0 << 2 << 1 << QStringList { marcado, confirmado("1") };
        QTest::addRow("%s: mode not a number marks", p.data())
            << d << "texto"
            << "42"
            << "abc" << 1.0 << 2 << 1 << QStringList { marcado, confirmado("1") };
        // Blanks around the number are tolerated: " 42 " still settles record 42.
        QTest::addRow("%s: identifier with blanks", p.data())
            << d << "texto"
            << " 42 "
            << "0" << 1.0 << 2 << 1 << QStringList { marcado, confirmado("1") };
        // Starts at 0 because the time-out has already put the record back. The confirmation still
        // moves it to 1, since the message did go out and the record must not be sent again.
        QTest::addRow("%s: confirmation after a time-out", p.data())
            << d << "texto"
            << "42"
            << "0" << 1.0 << 0 << 1 << QStringList { marcado, confirmado("1") };
        // An ack below 1 is not a confirmation: 0 here and -1 in the next row both take the record
        // from 2 back to 0.
        QTest::addRow("%s: ack 0 returns", p.data())
            << d << "texto"
            << "42"
            << "0" << 0.0 << 2 << 0 << QStringList { naoConfirmado("texto", "0") };
        QTest::addRow("%s: ack -1 on a file returns", p.data())
            << d << "arquivo"
            << "42"
            << "0" << -1.0 << 2 << 0 << QStringList { naoConfirmado("arquivo", "-1") };
        // Only a record still waiting may go back to the queue. This one is already at 1, so a
        // late ack of 0 leaves it there, although the log line is the same as in the other rows
        // with ack 0.
        QTest::addRow("%s: ack 0 after confirmation changes nothing", p.data())
            << d << "texto"
            << "42"
            << "0" << 0.0 << 1 << 1 << QStringList { naoConfirmado("texto", "0") };
        // Without a usable identifier no record can be chosen, so 42 stays at 2 and only the
        // missing correlation is logged. Text that is not a number is treated the same way in the
        // next row.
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
        // An error is logged even when it belongs to no record: the empty identifier shows as 0
        // and record 42 keeps its status.
        QTest::addRow("%s: error without identifier", p.data())
            << d << "erro"
            << ""
            << "" << 0.0 << 2 << 2
            << QStringList { QStringLiteral("E: Erro retornado pelo WhatsApp para o ID 0: número inválido") };
    });
}

// Calls the handlers directly, without the component, and compares the log and the table only once
// the worker is idle.
void TestConfirmacaoEnvio::retornos()
{
    QString erro;
    QVERIFY2(prepararDriver(erro), qPrintable(erro));
    QFETCH(QString, evento);
    QFETCH(QString, seuID);
    QFETCH(QString, seuID2);
    QFETCH(double, ack);
    QFETCH(int, inicial);
    QFETCH(int, final);
    QFETCH(QStringList, linhas);

    m_base.inserir(42, inicial);
    // A neighbour that no result names. It must still be at 2 at the end, which shows that the
    // statements touch record 42 alone.
    m_base.inserir(43, 2);
    ConfirmacaoEnvio confirmacao(m_log.fn(), m_trabalhador);

    if (evento == QLatin1String("erro")) {
        // Lives only until the end of this block, before the worker is waited for, so the handler
        // has to take what it needs from the object before returning. The same goes for the result
        // in the other branch.
        TErrorResponseClass falhaWpp;
        falhaWpp.Seuid = seuID;
        falhaWpp.Error = QStringLiteral("número inválido");
        confirmacao.WPPConnect1Get_ErrorResponse(&falhaWpp);
    } else {
        TResponsesendTextMessage resp;
        resp.SeuID = seuID;
        resp.Seuid2 = seuID2;
        resp.Ack = ack;
        resp.ID = QStringLiteral("true_5511@c.us_ABC");
        if (evento == QLatin1String("arquivo"))
            confirmacao.WPPConnect1Get_sendFileMessageEx(&resp);
        else
            confirmacao.WPPConnect1Get_sendTextMessageEx(&resp);
    }
    // The handlers only queue the work. Without this wait the comparisons below would race with
    // the worker.
    QVERIFY(aguardarTrabalhador());

    QCOMPARE(m_log.linhas(), linhas);
    QCOMPARE(m_base.status(42), final);
    QCOMPARE(m_base.status(43), 2);
}

void TestConfirmacaoEnvio::retornosNulos()
{
    // No data source is configured: any database work would log a failure.
    BaseTeste base(QStringLiteral("DST_CONFIRMA_NULO"));
    // A log of its own, so that the empty list expected at the end cannot be disturbed by lines
    // from other cases.
    LogTeste log;
    ConfirmacaoEnvio confirmacao(log.fn(), m_trabalhador);
    confirmacao.WPPConnect1Get_sendTextMessageEx(nullptr);
    confirmacao.WPPConnect1Get_sendFileMessageEx(nullptr);
    // Called directly too, with the word that names the kind of message in the log, so the null
    // check is tested here as well as in the handlers.
    confirmacao.ProcessarRetornoEnvio(nullptr, QStringLiteral("texto"));
    confirmacao.WPPConnect1Get_ErrorResponse(nullptr);
    QCOMPARE(log.linhas(), QStringList());
}

// Goes through the component's signals, so it also tests that Conectar() joins each of the three
// events to the right handler. Records 41, 42 and 43 get one event each, and their final statuses
// 1, 0 and 0 tell the events apart.
void TestConfirmacaoEnvio::eventosDoComponente()
{
    QString erro;
    QVERIFY2(m_base.usar(QStringLiteral("SQLITE"), erro), qPrintable(erro));
    m_log.limpar();
    m_base.inserir(41, 2);
    m_base.inserir(42, 2);
    m_base.inserir(43, 2);

    TWPPConnect wpp;
    ConfirmacaoEnvio confirmacao(m_log.fn(), m_trabalhador);
    confirmacao.Conectar(&wpp);

    // The engine raises its events on a thread of its own; each result is taken in before the event
    // returns, while the result object still exists, and settled by the worker in the order it came.
    std::thread engine([&] {
        // The results are locals of the engine's thread and are gone once it ends, so a handler
        // that ran later with the pointer would read a dead object.
        TResponsesendTextMessage texto;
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
    // Joined before the wait: once the thread has ended, all three events have been raised and the
    // worker's queue holds everything the test will look at.
    engine.join();
    QVERIFY(aguardarTrabalhador());

    // Compared as one ordered list: each record's lines stay together, and the records follow the
    // order in which their events were raised.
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

void TestConfirmacaoEnvio::confirmacoesEmLote_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("bloqueio"); // makes the marking of record 43 fail; %1 is the table

    // Fails only for record 43 with status 1, where both halves are false. The row as inserted, 43
    // with status 2, satisfies it, so the constraint can be added to a filled table.
    const QString check = QStringLiteral("ALTER TABLE %1 ADD CONSTRAINT %1_B CHECK (ID <> 43 OR STATUS <> 1)");
    BaseTeste::porDriver([&](const QString &d) {
        // SQLite gets a trigger with the same condition in place of the added constraint.
        // RAISE(ABORT) undoes the failing statement and reports an error, as a broken constraint
        // does on the other drivers.
        QTest::newRow(d.toLatin1().constData())
            << d
            << (d == QLatin1String("SQLITE")
                       ? QStringLiteral("CREATE TRIGGER %1_B BEFORE UPDATE ON %1 WHEN NEW.ID = 43 "
                                        "AND NEW.STATUS = 1 BEGIN SELECT RAISE(ABORT, 'bloqueado'); END")
                       : check);
    });
}

// Results that pile up behind a busy worker may be settled together, but the outcome has to be the
// same as one by one: the failure of record 43 must not undo or silence the records around it.
void TestConfirmacaoEnvio::confirmacoesEmLote()
{
    QFETCH(QString, driver);
    QFETCH(QString, bloqueio);
    // A table of its own: the constraint goes with it.
    BaseTeste base(QStringLiteral("DST_LOTE"));
    QString erro;
    QVERIFY2(base.usar(driver, erro), qPrintable(erro));
    for (int id = 41; id <= 47; ++id)
        base.inserir(id, 2);
    // Runs after the rows are in place. The table's name is filled in here because it is known
    // only once the driver has been set up.
    base.executar(bloqueio.arg(base.tabela()));
    LogTeste log;
    ConfirmacaoEnvio confirmacao(log.fn(), m_trabalhador);

    // An empty clean-up mode marks the record and "1" deletes it. The message ID is built from the
    // record, such as M41, so each log line can be traced to its own result.
    const auto confirmar = [&](int id, const char *limpeza = "") {
        TResponsesendTextMessage resp;
        resp.SeuID = QString::number(id);
        resp.Seuid2 = QLatin1String(limpeza);
        resp.Ack = 1;
        resp.ID = QStringLiteral("M%1").arg(id);
        confirmacao.WPPConnect1Get_sendTextMessageEx(&resp);
    };
    // The worker is busy while a burst of results comes in: they wait for it together.
    QSemaphore liberar;
    // Has to be queued before the first result; otherwise the worker could settle some of them
    // before the burst is complete.
    m_trabalhador.Executar([&] { liberar.acquire(); });
    confirmar(41);
    confirmar(42);
    confirmar(43); // its marking fails: the others must still be settled, each with its lines
    TErrorResponseClass recusa;
    // An error in the middle of the confirmations: it takes record 44 back to 0 and must keep its
    // place in the log between 43 and 45.
    recusa.Seuid = QStringLiteral("44");
    recusa.Error = QStringLiteral("recusado");
    confirmacao.WPPConnect1Get_ErrorResponse(&recusa);
    confirmar(45);
    confirmar(46, "1"); // deleted, in the same batch as a marking
    confirmar(47);
    // Must come before the wait below, which could not end while the worker is held by the
    // semaphore.
    liberar.release();
    QVERIFY(aguardarTrabalhador());

    const auto confirmado
        = [](int id) { return QStringLiteral("I: ID %1 confirmado pelo WhatsApp (ACK 1, mensagem M%1).").arg(id); };
    const auto marcado = [](int id) { return QStringLiteral("I: Registro ID %1 marcado como processado.").arg(id); };
    compararLinhas(log.linhas(),
        { marcado(41), confirmado(41), marcado(42), confirmado(42),
            QStringLiteral("E: Erro ao marcar registro ID 43: *"),
            QStringLiteral(
                "E: Confirmação do WhatsApp recebida para o ID 43 (ACK 1, mensagem M43), mas a marcação "
                "como processado falhou. O WhatsApp será consultado antes de o registro voltar para a fila."),
            QStringLiteral("E: Erro retornado pelo WhatsApp para o ID 44: recusado"), marcado(45), confirmado(45),
            QStringLiteral("I: Registro ID 46 apagado."), confirmado(46), marcado(47), confirmado(47) });
    QCOMPARE(base.status(41), 1);
    QCOMPARE(base.status(42), 1);
    // A failed marking leaves the record at 2, neither processed nor queued, so it is not sent
    // again at once although WhatsApp has confirmed it.
    QCOMPARE(base.status(43), 2);
    QCOMPARE(base.status(44), 0);
    QCOMPARE(base.status(45), 1);
    QCOMPARE(base.status(46), int(BaseTeste::SemLinha));
    QCOMPARE(base.status(47), 1);
    // Marking writes the processing date as well as the status, also for a record settled after
    // the failed one.
    QVERIFY(base.dataProcessado(45).isValid());
}

// Expected lines when the status update itself fails. An unconfirmed result adds nothing more,
// because saying that the record was returned to the queue would be untrue; an error result still
// reports WhatsApp's own text.
void TestConfirmacaoEnvio::erroDeStatusNoManipulador_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("evento");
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
    // Points the status mapping at a column that does not exist. The connection still works and
    // only the statement fails, unlike derrubarBanco(), which makes the connection itself fail.
    m_base.definir(QStringLiteral("Mapeamento"), QStringLiteral("CampoStatus"), QStringLiteral("NAO_EXISTE"));
    ConfirmacaoEnvio confirmacao(m_log.fn(), m_trabalhador);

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
    QVERIFY(aguardarTrabalhador());

    QStringList linhas = m_log.linhas();
    QVERIFY(!linhas.isEmpty());
    // Taken off and compared by its beginning only, since the rest is the data source's own text
    // and differs between drivers. What remains must equal "depois" exactly.
    const QString primeira = linhas.takeFirst();
    QVERIFY2(primeira.startsWith(QStringLiteral("E: Erro ao atualizar status do ID 42: ")), qPrintable(primeira));
    QCOMPARE(linhas, depois);
    // The failed update has changed nothing: the record is still waiting.
    QCOMPARE(m_base.status(42), 2);
}

// The same two events in both orders. Either way the record must end at 1.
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
    // Starts at 1000 and not at 0, so the deadline is 1000 + 90000 = 91000: it has to be counted
    // from the hand-over and not from zero.
    std::atomic<qint64> agora { 1000 };
    ConfirmacaoEnvio confirmacao(m_log.fn(), m_trabalhador);
    // Set before anything is scheduled, so that the start and the deadline are read from the same
    // clock.
    confirmacao.agenda().setRelogio({ .monotonico = [&] { return agora.load(); } });
    // The default wait is 90 seconds, in milliseconds. The steps of 90000 in this file rest on it.
    QCOMPARE(confirmacao.agenda().duracao(), 90000);

    TResponsesendTextMessage resp;
    resp.SeuID = QStringLiteral("42");
    resp.Seuid2 = QStringLiteral("0");
    resp.Ack = 1;
    resp.ID = QStringLiteral("MSG");
    const QStringList confirmacaoLinhas { QStringLiteral("I: Registro ID 42 marcado como processado."),
        QStringLiteral("I: ID 42 confirmado pelo WhatsApp (ACK 1, mensagem MSG).") };
    // Moves the clock exactly to the deadline, 91000. It serves both orders: in one a time-out is
    // due, in the other the confirmation has already removed it and nothing may fire.
    const auto disparar = [&] {
        agora += 90000;
        confirmacao.agenda().DispararVencidos();
        QCOMPARE(confirmacao.agenda().pendentes(), 0);
        QVERIFY(aguardarTrabalhador());
    };

    // Two steps: the reservation ties a time-out to this hand-over of record 42, and scheduling it
    // starts the count.
    confirmacao.AgendarTimeoutConfirmacao(confirmacao.ReservarTimeoutConfirmacao(42));
    if (timeoutPrimeiro) {
        disparar();
        QCOMPARE(m_log.linhas(),
            QStringList { QStringLiteral("E: Timeout na confirmação do ID 42. Registro devolvido para a fila.") });
        QCOMPARE(m_base.status(42), 0);
        // Emptied so that the comparison after the late confirmation sees that confirmation's
        // lines alone.
        m_log.limpar();
        confirmacao.WPPConnect1Get_sendTextMessageEx(&resp);
        QVERIFY(aguardarTrabalhador());
        QCOMPARE(m_log.linhas(), confirmacaoLinhas);
    } else {
        confirmacao.WPPConnect1Get_sendTextMessageEx(&resp);
        // The confirmation has to be settled before the clock moves, because it is the settling
        // that removes the time-out.
        QVERIFY(aguardarTrabalhador());
        QCOMPARE(m_base.status(42), 1);
        disparar();
        QCOMPARE(m_log.linhas(), confirmacaoLinhas); // a confirmed record has no time-out any more
    }
    QCOMPARE(m_base.status(42), 1);
}

// Checks the deadlines on the schedule alone, with no database. Record 1, scheduled at 0, is due
// at 90000; record 2, scheduled at 30000, is due at 120000.
void TestConfirmacaoEnvio::prazoPeloRelogioInjetado()
{
    AgendaDeTeste t;
    std::atomic<qint64> &agora = t.agora;
    const QList<qint64> &disparados = t.disparados;
    AgendaTimeouts &agenda = t.agenda;

    agenda.Agendar(1);
    agora = 30000;
    agenda.Agendar(2);
    // One millisecond early: nothing may fire.
    agora = 89999;
    agenda.DispararVencidos();
    QCOMPARE(disparados, QList<qint64>());
    // The deadline itself counts as due. Record 2 has 30000 ms left and must stay.
    agora = 90000;
    agenda.DispararVencidos();
    QCOMPARE(disparados, QList<qint64> { 1 });
    // Well past both deadlines: record 2 fires now, and record 1 does not fire a second time.
    agora = 200000;
    agenda.DispararVencidos();
    QCOMPARE(disparados, (QList<qint64> { 1, 2 }));
    QCOMPARE(agenda.pendentes(), 0);
}

// Runs on the real clock, with a thousand records waiting at once, to show that a waiting time-out
// takes up neither a thread nor a place in the worker's queue.
void TestConfirmacaoEnvio::milTimeoutsSemPrenderThreads()
{
    QString erro;
    QVERIFY2(m_base.usar(QStringLiteral("SQLITE"), erro), qPrintable(erro));
    m_log.limpar();
    constexpr int total = 1000;
    m_base.inserirVarios(1, total, 2);

    ConfirmacaoEnvio confirmacao(m_log.fn(), m_trabalhador);
    // Shortened from 90 seconds to 1.5 because this case waits in real time. It still has to be
    // long enough for the four tasks to hand over all the records before the first one is due.
    confirmacao.agenda().setDuracao(1500);

    // Handed over from pool threads, as the dispatch pass does.
    QThreadPool emissores;
    emissores.setMaxThreadCount(4);
    for (int lote = 0; lote < 4; ++lote)
        emissores.start([&confirmacao, lote] {
            // Each task takes every fourth record: task 0 handles 1, 5 and so on to 997, task 3
            // handles 4, 8 and so on to 1000. Together they cover each record once, 250 per task.
            for (int id = 1 + lote; id <= total; id += 4)
                confirmacao.AgendarTimeoutConfirmacao(confirmacao.ReservarTimeoutConfirmacao(id));
        });
    // Once the tasks are done, all the reservations are made and the count below is final.
    emissores.waitForDone();
    QCOMPARE(confirmacao.agenda().pendentes(), total);
    // A thousand time-outs are counting and the worker has nothing queued: work reaches it only
    // when a time-out falls due.
    QCOMPARE(m_trabalhador.pendentes(), 0);

    // Time-outs are the account's failures: the pause after them has its own line.
    QTRY_COMPARE_WITH_TIMEOUT(
        m_log.linhas().filter(QStringLiteral("E: Timeout na confirmação do ID ")).size(), total, 120000);
    QVERIFY(aguardarTrabalhador());
    QCOMPARE(m_base.contar(QStringLiteral("STATUS = 2")), 0);
    // Counted again once the worker is idle, to catch a record returned twice, which the wait
    // above could miss by stopping as soon as the total was reached.
    QCOMPARE(m_log.linhas().filter(QStringLiteral("E: Timeout na confirmação do ID ")).size(), total);
}

// Shutting down drops the time-out already counting for 42 and refuses the one asked for
// afterwards for 43. Both records keep status 2 and nothing is logged.
void TestConfirmacaoEnvio::encerramentoDescartaTimeouts()
{
    QString erro;
    QVERIFY2(m_base.usar(QStringLiteral("SQLITE"), erro), qPrintable(erro));
    m_log.limpar();
    m_base.inserir(42, 2);
    m_base.inserir(43, 2);

    std::atomic<qint64> agora { 0 };
    ConfirmacaoEnvio confirmacao(m_log.fn(), m_trabalhador);
    confirmacao.agenda().setRelogio({ .monotonico = [&] { return agora.load(); } });
    confirmacao.AgendarTimeoutConfirmacao(confirmacao.ReservarTimeoutConfirmacao(42));
    confirmacao.Encerrar();
    // Reserving and scheduling after Encerrar() are allowed calls that have no effect, so a
    // dispatch pass still finishing needs no check of its own.
    confirmacao.AgendarTimeoutConfirmacao(confirmacao.ReservarTimeoutConfirmacao(43));
    QCOMPARE(confirmacao.agenda().pendentes(), 0);

    // Past the 90000 deadline that record 42 would have had, so a time-out that survived would
    // fire here.
    agora = 100000;
    confirmacao.agenda().DispararVencidos();
    QVERIFY(aguardarTrabalhador());
    QCOMPARE(m_log.linhas(), QStringList());
    QCOMPARE(m_base.status(42), 2);
    QCOMPARE(m_base.status(43), 2);
}

// A time-out belongs to one hand-over and not to the record: a record may be handed over again
// while the result of the earlier delivery is still being settled.
void TestConfirmacaoEnvio::timeoutPertenceAEntrega()
{
    AgendaDeTeste t;
    std::atomic<qint64> &agora = t.agora;
    const QList<qint64> &disparados = t.disparados;
    AgendaTimeouts &agenda = t.agenda;
    const auto dispararEm = [&](qint64 ms) {
        agora = ms;
        agenda.DispararVencidos();
    };

    // Reserved at the claim, counting only from the hand-over.
    const AgendaTimeouts::Reserva primeira = agenda.Reservar(7);
    // Far beyond the 90 seconds, yet nothing fires: a reservation that was not armed has no
    // deadline.
    dispararEm(500000);
    QCOMPARE(disparados, QList<qint64>());
    // The clock is set back before arming, so the first reservation would be due at 1000 + 90000 =
    // 91000.
    agora = 1000;
    agenda.Armar(primeira);

    // A settling statement that began before a new hand-over leaves the new one's time-out alone.
    const quint64 marco = agenda.Marco();
    // Replaces the first reservation, as both are for record 7. From here on the old token can no
    // longer start a count.
    const AgendaTimeouts::Reserva segunda = agenda.Reservar(7);
    agenda.Armar(primeira); // replaced: nothing
    agenda.CancelarAnteriores(7, marco);
    // The one left is the second reservation: the cancellation above stopped at the mark.
    QCOMPARE(agenda.pendentes(), 1);
    agora = 2000;
    // Armed at 2000, so it is due at 92000.
    agenda.Armar(segunda);
    // The moment at which the first reservation would have fired. Silence here proves that it was
    // really replaced; a thousand milliseconds later the second one fires.
    dispararEm(91000);
    QCOMPARE(disparados, QList<qint64>());
    dispararEm(92000);
    QCOMPARE(disparados, QList<qint64> { 7 });

    // Cancelled before it was armed (a result faster than the hand-over call): never counts.
    const AgendaTimeouts::Reserva rapida = agenda.Reservar(8);
    // This mark is taken after the reservation, so it covers it, in contrast to the one used for
    // record 7.
    agenda.CancelarAnteriores(8, agenda.Marco());
    agenda.Armar(rapida);
    // Agendar() reserves and arms in one call and returns the reservation, which Cancelar() needs
    // in order to withdraw that hand-over.
    const AgendaTimeouts::Reserva devolvida = agenda.Agendar(9);
    agenda.Cancelar(devolvida);
    // Late enough for 8 and 9 to have fired if either were still counting; the list must still
    // hold only the 7 from before.
    dispararEm(900000);
    QCOMPARE(disparados, QList<qint64> { 7 });
    QVERIFY(t.pool.waitForDone(10000));
    // Retried with the event loop running, because the end of a pool task may reach the schedule
    // only a little after the task itself is done.
    QTRY_COMPARE(agenda.pendentes(), 0);
}

// Pairs each kind of settlement with its failure. If the statement worked, the time-out goes and
// the status stays as settled; if the data source was out of reach, the time-out stays and later
// takes the record back to 0.
void TestConfirmacaoEnvio::liquidacaoETimeout_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("evento"); // texto or erro
    QTest::addColumn<QString>("seuID2");
    QTest::addColumn<double>("ack");
    // True takes the data source away after the hand-over and before the result, so the statement
    // that settles the result cannot connect.
    QTest::addColumn<bool>("bancoFora");
    QTest::addColumn<QStringList>("linhas");
    QTest::addColumn<int>("depoisDoTimeout"); // the record's status once the 90 s have passed

    const QString m = QStringLiteral("(ACK 1, mensagem M)");
    const QString reenvio = QStringLiteral(" O WhatsApp será consultado antes de o registro voltar para a fila.");
    BaseTeste::porDriver([&](const QString &d) {
        const QByteArray p = d.toLatin1();
        // Settled: the time-out goes with the hand-over.
        QTest::addRow("%s: marked", p.data()) << d << "texto"
                                              << "0" << 1.0 << false
                                              << QStringList { "I: Registro ID 42 marcado como processado.",
                                                     "I: ID 42 confirmado pelo WhatsApp " + m + "." }
                                              << 1;
        QTest::addRow("%s: deleted", p.data())
            << d << "texto"
            << "1" << 1.0 << false
            << QStringList { "I: Registro ID 42 apagado.", "I: ID 42 confirmado pelo WhatsApp " + m + "." }
            << int(BaseTeste::SemLinha);
        QTest::addRow("%s: returned", p.data())
            << d << "texto"
            << "0" << -1.0 << false
            << QStringList { "E: WhatsApp não confirmou o texto do ID 42 (ACK -1). Registro devolvido para a fila." }
            << 0;
        QTest::addRow("%s: error result", p.data())
            << d << "erro"
            << "" << 0.0 << false << QStringList { "E: Erro retornado pelo WhatsApp para o ID 42: recusado" } << 0;
        // The settling statement failed: nothing claims it worked, and the time-out returns the record.
        QTest::addRow("%s: marking failed", p.data())
            << d << "texto"
            << "0" << 1.0 << true
            << QStringList { "E: Falha ao conectar para marcar processado: *",
                   "E: Confirmação do WhatsApp recebida para o ID 42 " + m + ", mas a marcação como processado falhou."
                       + reenvio }
            << 0;
        // A failed deletion has a single line, where a failed marking has two: the cause and the
        // consequence.
        QTest::addRow("%s: deletion failed", p.data())
            << d << "texto"
            << "1" << 1.0 << true
            << QStringList { "E: Confirmação do WhatsApp recebida para o ID 42 " + m
                   + ", mas a exclusão do registro falhou." + reenvio }
            << 0;
        // Only the failure is logged. The line announcing the return to the queue must be missing,
        // since the record is still at 2.
        QTest::addRow("%s: return failed", p.data())
            << d << "texto"
            << "0" << -1.0 << true << QStringList { "E: Falha ao atualizar status do ID 42: *" } << 0;
        QTest::addRow("%s: return after an error failed", p.data())
            << d << "erro"
            << "" << 0.0 << true
            << QStringList { "E: Falha ao atualizar status do ID 42: *",
                   "E: Erro retornado pelo WhatsApp para o ID 42: recusado" }
            << 0;
    });
}

void TestConfirmacaoEnvio::liquidacaoETimeout()
{
    QString erro;
    QVERIFY2(prepararDriver(erro), qPrintable(erro));
    QFETCH(QString, evento);
    QFETCH(QString, seuID2);
    QFETCH(double, ack);
    QFETCH(bool, bancoFora);
    QFETCH(QStringList, linhas);
    QFETCH(int, depoisDoTimeout);

    m_base.inserir(42, 2);
    std::atomic<qint64> agora { 0 };
    ConfirmacaoEnvio confirmacao(m_log.fn(), m_trabalhador);
    confirmacao.agenda().setRelogio({ .monotonico = [&] { return agora.load(); } });
    // Handed over at 0 on the test's clock, so the deadline is 90000.
    confirmacao.AgendarTimeoutConfirmacao(confirmacao.ReservarTimeoutConfirmacao(42));

    // Placed after the row and the time-out exist, so that only the settling of the result is hit.
    if (bancoFora)
        derrubarBanco();
    if (evento == QLatin1String("erro")) {
        TErrorResponseClass falhaWpp;
        falhaWpp.Seuid = QStringLiteral("42");
        falhaWpp.Error = QStringLiteral("recusado");
        confirmacao.WPPConnect1Get_ErrorResponse(&falhaWpp);
    } else {
        TResponsesendTextMessage resp;
        resp.SeuID = QStringLiteral("42");
        resp.Seuid2 = seuID2;
        resp.Ack = ack;
        resp.ID = QStringLiteral("M");
        confirmacao.WPPConnect1Get_sendTextMessageEx(&resp);
    }
    // The worker has to be done before the data source comes back, or the statement meant to fail
    // could succeed.
    QVERIFY(aguardarTrabalhador());
    if (bancoFora)
        restaurarBanco();
    compararLinhas(m_log.linhas(), linhas);
    // The comparison helper returns only from itself when it fails; without this check the case
    // would go on with a state already known to be wrong.
    if (QTest::currentTestFailed())
        return;
    // A failed settlement keeps the time-out as the way back to the queue; a successful one has
    // removed it.
    QCOMPARE(confirmacao.agenda().pendentes(), bancoFora ? 1 : 0);

    m_log.limpar();
    agora = 90000;
    confirmacao.agenda().DispararVencidos();
    QVERIFY(aguardarTrabalhador());
    // After a settlement that worked, passing the deadline must be silent: a line here would mean
    // a confirmed or returned record was touched again.
    QCOMPARE(m_log.linhas(),
        bancoFora ? QStringList { "E: Timeout na confirmação do ID 42. Registro devolvido para a fila." }
                  : QStringList());
    QCOMPARE(m_base.status(42), depoisDoTimeout);
}

void TestConfirmacaoEnvio::timeoutRepeteComBancoFora_data()
{
    QTest::addColumn<QString>("driver");
    BaseTeste::porDriver([](const QString &d) { QTest::newRow(qPrintable(d)) << d; });
}

// A time-out that cannot write to the database is put back for another full wait. The first
// attempt is at 90000 with the data source away, the second at 180000 with it back.
void TestConfirmacaoEnvio::timeoutRepeteComBancoFora()
{
    QString erro;
    QVERIFY2(prepararDriver(erro), qPrintable(erro));
    m_base.inserir(42, 2);
    std::atomic<qint64> agora { 0 };
    ConfirmacaoEnvio confirmacao(m_log.fn(), m_trabalhador);
    confirmacao.agenda().setRelogio({ .monotonico = [&] { return agora.load(); } });
    confirmacao.AgendarTimeoutConfirmacao(confirmacao.ReservarTimeoutConfirmacao(42));

    // Left at 2 the record would wait for the next start of the program: it is tried again.
    derrubarBanco();
    agora = 90000;
    confirmacao.agenda().DispararVencidos();
    QVERIFY(aguardarTrabalhador());
    compararLinhas(m_log.linhas(), { "E: Falha ao atualizar status do ID 42: *" });
    // Retried because the worker can be idle before the schedule has taken in the failure and put
    // the time-out back.
    QTRY_COMPARE(confirmacao.agenda().pendentes(), 1);
    restaurarBanco();
    // Read only after the setting is restored. The failed attempt has left the record at 2.
    QCOMPARE(m_base.status(42), 2);

    m_log.limpar();
    // The new wait counts from the failed attempt: 90000 + 90000 = 180000, so one millisecond
    // earlier nothing may happen.
    agora = 179999;
    confirmacao.agenda().DispararVencidos();
    QCOMPARE(m_log.linhas(), QStringList());
    // The second attempt finds the data source, returns the record and logs the line that the
    // first attempt had to leave out.
    agora = 180000;
    confirmacao.agenda().DispararVencidos();
    QVERIFY(aguardarTrabalhador());
    QCOMPARE(m_log.linhas(), QStringList { "E: Timeout na confirmação do ID 42. Registro devolvido para a fila." });
    QCOMPARE(m_base.status(42), 0);
    // The time-out is gone for good this time: an attempt that succeeds is not scheduled again.
    QTRY_COMPARE(confirmacao.agenda().pendentes(), 0);
}

// Gives the tests a QCoreApplication, which the retrying checks need for their event loop, without
// requiring a display.
QTEST_GUILESS_MAIN(TestConfirmacaoEnvio)
#include "TestConfirmacaoEnvio.moc"
