/*
 * Tests the pause that follows account failures at three levels: scripted events on a lone
 * Disjuntor, the exact text of its two pause lines, and whole passes on the Bancada against a
 * simulated WhatsApp, with a table or a drop folder as the source. Each test that needs time
 * installs a RelogioTeste before the first failure and moves it by hand, so minutes of pause cost
 * no real waiting. Asynchronous results are polled instead. The pass tests provoke failures, wait
 * for the pause, check that a further pass claims nothing, then advance the clock and check that
 * claiming resumes.
 */
#include "common/TestServers.h"
#include "dispatch/Bancada.h"
#include "dispatch/BancoEnvio.h"
#include "dispatch/Disjuntor.h"
#include "dispatch/LogTeste.h"
#include "dispatch/RelogioTeste.h"
#include "platform/DravolenError.h"

#include <QDir>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>

namespace {

// In milliseconds, the unit in which the test clock's agora is advanced.
constexpr qint64 Minuto = 60 * 1000;
// Longest real wait, in milliseconds, for an asynchronous result. The QTRY macros go on as soon as
// their condition holds, so the full time is spent only when a test fails.
constexpr int Prazo = 20000;

} // namespace

// The pause after account failures: on its own (a table of event sequences) and in the dispatch, where
// WhatsApp's errors, the time-outs and "not authenticated" reach it for real.
class TestDisjuntor : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test pairs each slot with its _data slot by name, so the two must be renamed together.
    void sequencias_data();
    void sequencias();
    void linhas_data();
    void linhas();
    void naPassagem_data();
    void naPassagem();
    void pastaINI();
};

void TestDisjuntor::sequencias_data()
{
    QTest::addColumn<int>("pausaAposFalhas");
    QTest::addColumn<int>("pausaMinutos");
    // C: the account failed, R: WhatsApp restricts the account, D: a destination failed, S: a confirmed
    // send, +N: N minutes go by, ?: may a pass claim now (noted L free or P paused).
    QTest::addColumn<QString>("eventos");
    // One letter for each "?" in eventos, in the same order.
    QTest::addColumn<QString>("respostas");
    QTest::addColumn<int>("pausas"); // start lines (and PausaAlterada(true))
    QTest::addColumn<int>("retomadas"); // end lines (and PausaAlterada(false))

    // Two failures still answer L and the third P; 14 minutes later it is still P, and at exactly
    // 15 it is L, so the end instant itself is already free.
    QTest::newRow("third account failure pauses, closes after its minutes") << 3 << 15 << "C C ? C ? +14 ? +1 ?"
                                                                            << "LPPL" << 1 << 1;
    // The two C at the end stay under the limit of 3 only if none of the five D before them was
    // counted.
    QTest::newRow("destination failures never count") << 3 << 15 << "D D D D D ? C C ?"
                                                      << "LL" << 0 << 0;
    // Ends while paused, hence one start line and no end line.
    QTest::newRow("a confirmed send starts the count again") << 3 << 15 << "C C S C C ? C ?"
                                                             << "LP" << 1 << 0;
    QTest::newRow("restriction pauses at once") << 3 << 15 << "R ? +15 ?"
                                                << "PL" << 1 << 1;
    // The C C R inside the pause must leave no trace: it still ends at minute 10, and the single C
    // afterwards is 1 of 2, so the answer stays L.
    QTest::newRow("failures while paused neither extend it nor count") << 2 << 10 << "R ? C C R +10 ? C ?"
                                                                       << "PLL" << 1 << 1;
    QTest::newRow("the count starts again after a pause") << 2 << 10 << "C C ? +10 ? C ? C ?"
                                                          << "PLLP" << 2 << 1;
    QTest::newRow("one failure is enough with 1") << 1 << 5 << "C ? +4 ? +1 ?"
                                                  << "PPL" << 1 << 1;
    // A limit of 0 turns off the restriction pause too, not just the counting: the sequence opens
    // with R.
    QTest::newRow("PausaAposFalhas 0: never") << 0 << 15 << "R C C C C C C ?"
                                              << "L" << 0 << 0;
    QTest::newRow("PausaMinutos 0: never") << 3 << 0 << "R C C C ?"
                                           << "L" << 0 << 0;
}

void TestDisjuntor::sequencias()
{
    QFETCH(int, pausaAposFalhas);
    QFETCH(int, pausaMinutos);
    QFETCH(QString, eventos);
    QFETCH(QString, respostas);
    QFETCH(int, pausas);
    QFETCH(int, retomadas);

    LogTeste log;
    RelogioTeste relogio;
    Disjuntor disjuntor(log.fn());
    disjuntor.setRelogio(relogio.relogio());
    // The rules are handed over as a function that returns them, here the same pair for the whole
    // sequence.
    disjuntor.setLerRegras([=] { return Disjuntor::Regras { pausaAposFalhas, pausaMinutos }; });
    QSignalSpy mudancas(&disjuntor, &Disjuntor::PausaAlterada);

    QString obtidas;
    // A token that is none of the letters is a clock advance: "+14" loses its first character and
    // adds 14 * 60000 = 840000 ms.
    for (const QString &evento : eventos.split(u' ')) {
        if (evento == QLatin1String("C"))
            disjuntor.RegistrarFalha(AlcanceErro::Conta, QStringLiteral("Timeout na confirmação do WhatsApp"));
        else if (evento == QLatin1String("R"))
            disjuntor.RegistrarFalha(AlcanceErro::Restricao, QStringLiteral("erro 463"));
        else if (evento == QLatin1String("D"))
            disjuntor.RegistrarFalha(AlcanceErro::Destino, QStringLiteral("Número de destino não existe no WhatsApp"));
        else if (evento == QLatin1String("S"))
            disjuntor.RegistrarSucesso();
        else if (evento == QLatin1String("?"))
            obtidas += disjuntor.EnvioPermitido() ? u'L' : u'P';
        else
            relogio.agora += evento.mid(1).toInt() * Minuto;
    }
    QCOMPARE(obtidas, respostas);
    QCOMPARE(log.linhas().filter(QStringLiteral("E: ⏸ ")).size(), pausas);
    QCOMPARE(log.linhas().filter(QStringLiteral("I: ") + Disjuntor::LinhaRetomada()).size(), retomadas);
    // With the two counts above, this proves that nothing else was logged: failures below the
    // limit or during a pause are silent here.
    QCOMPARE(log.quantas(), pausas + retomadas);
    QCOMPARE(mudancas.size(), pausas + retomadas);
    // Signals must alternate, starting with true: even positions open a pause, odd ones close it.
    for (int i = 0; i < mudancas.size(); ++i)
        QCOMPARE(mudancas.at(i).at(0).toBool(), i % 2 == 0);
    // Every sequence ends with "?", so the last letter describes the state compared here.
    QCOMPARE(disjuntor.pausadoAte().has_value(), obtidas.endsWith(u'P'));
}

void TestDisjuntor::linhas_data()
{
    QTest::addColumn<bool>("restricao");
    QTest::addColumn<QString>("retomada");
    QTest::addColumn<QString>("linha");

    QTest::newRow("failures, today")
        << false << "2030-01-15 10:15"
        << "⏸ 5 falhas seguidas da conta do WhatsApp (a última: Timeout na confirmação do WhatsApp). Envios "
           "pausados por 15 min: serão retomados às 10:15.";
    // The pause starts 15 minutes before 00:10, at 23:55 on the 15th. The end falls on another
    // day, so the line must carry the date as well as the time.
    QTest::newRow("restriction, tomorrow")
        << true << "2030-01-16 00:10"
        << "⏸ O WhatsApp está restringindo a conta (Conta impedida de enviar pelo WhatsApp (erro 463)). Envios "
           "pausados por 15 min: serão retomados em 16/01/2030 às 00:10.";
}

void TestDisjuntor::linhas()
{
    QFETCH(bool, restricao);
    QFETCH(QString, retomada);
    QFETCH(QString, linha);
    const QDateTime ate = QDateTime::fromString(retomada, QStringLiteral("yyyy-MM-dd HH:mm"));
    const QDateTime agora = ate.addSecs(-15 * 60);
    QCOMPARE(restricao
            ? Disjuntor::LinhaPausaRestricao(
                QStringLiteral("Conta impedida de enviar pelo WhatsApp (erro 463)"), 15, ate, agora)
            : Disjuntor::LinhaPausaFalhas(5, QStringLiteral("Timeout na confirmação do WhatsApp"), 15, ate, agora),
        linha);
}

void TestDisjuntor::naPassagem_data()
{
    QTest::addColumn<QString>("driver");
    // conta: WhatsApp refuses every send for the account (ErroConta); timeout: it never acknowledges;
    // login: sends made while the account is not authenticated; destino: the row's number has no WhatsApp.
    QTest::addColumn<QString>("causa");
    // Empty when the simulated account itself refuses nothing.
    QTest::addColumn<QString>("erroConta");
    QTest::addColumn<int>("pausaAposFalhas");
    QTest::addColumn<int>("falhasAtePausar"); // 0: never pauses

    for (const QString &driver : { QStringLiteral("SQLITE"), QStringLiteral("PG") }) {
        // Kept in a named variable because addRow formats from the raw pointer that data()
        // returns.
        const QByteArray d = driver.toLatin1();
        // The limit is 5 but one failure is enough: 463 is treated as a restriction, which skips
        // the count.
        QTest::addRow("%s: 463 pauses at once", d.data()) << driver << "conta"
                                                          << "463" << 5 << 1;
        QTest::addRow("%s: 503 counts", d.data()) << driver << "conta"
                                                  << "503" << 2 << 2;
        QTest::addRow("%s: time-outs count", d.data()) << driver << "timeout"
                                                       << "" << 2 << 2;
        QTest::addRow("%s: not authenticated counts", d.data()) << driver << "login"
                                                                << "" << 3 << 3;
        // With a limit of 1 a single counted failure would pause, so going on sending proves that
        // destination failures are left out.
        QTest::addRow("%s: number not on WhatsApp never pauses", d.data()) << driver << "destino"
                                                                           << "" << 1 << 0;
    }
}

void TestDisjuntor::naPassagem()
{
    QFETCH(QString, driver);
    QFETCH(QString, causa);
    QFETCH(QString, erroConta);
    QFETCH(int, pausaAposFalhas);
    QFETCH(int, falhasAtePausar);

    const QString numero = QStringLiteral("+5511999990000");
    SimuladorConfig simulador;
    simulador.AckAposMs = 0;
    simulador.ErroConta = erroConta;
    if (causa == QLatin1String("timeout"))
        simulador.Ack = 0;
    if (causa == QLatin1String("destino"))
        simulador.DestinosComErro = { numero };
    Bancada b(simulador);
    QVERIFY(b.valida());
    std::unique_ptr<BancoEnvio> banco;
    try {
        banco = std::make_unique<BancoEnvio>(b.pastaDados(), driver, QDir(b.pastaDados()).filePath("base.db"),
            QStringLiteral("[Config]\r\nPausaAposFalhas=%1\r\nPausaMinutos=15").arg(pausaAposFalhas));
    } catch (const DravolenError &e) {
        QFAIL(qPrintable(e.message()));
    }
    RelogioTeste relogio;
    b.usarRelogio(relogio.relogio());
    // Shortens the confirmation time-out to 200 ms, so the unanswered sends fail quickly without
    // the test clock moving.
    b.confirmacao->agenda().setDuracao(200);
    int id = 0;
    // Braced arguments are evaluated left to right, so the text sees the incremented id: the first
    // row is 1 with "Mensagem 1". Afterwards id still names the newest row.
    const auto novaLinha = [&] { banco->inserir({ ++id, numero, QStringLiteral("Mensagem %1").arg(id) }); };

    // Cases that never pause still get three attempts, to give a wrong pause the chance to appear.
    const int tentativas = falhasAtePausar > 0 ? falhasAtePausar : 3;
    if (causa == QLatin1String("login")) {
        // The pass never hands over while logged out; sends that reach the component then are refused.
        for (int i = 1; i <= tentativas; ++i)
            b.wpp->SendTextMessageEx(numero.mid(1) + QStringLiteral("@c.us"), QStringLiteral("Oi"),
                QStringLiteral("createChat: true"), QString::number(1000 + i));
        // The sends above use IDs 1001 onwards, so the prefix "ID 10" matches them all. Connecting
        // before they are all refused would let some go out authenticated.
        QTRY_COMPARE_WITH_TIMEOUT(b.log.contar("E: Erro retornado pelo WhatsApp para o ID 10"), tentativas, Prazo);
        QVERIFY(b.conectar());
    } else {
        QVERIFY(b.conectar());
        // One row a pass, each failure settled before the next pass: the count is exact.
        for (int i = 1; i <= tentativas; ++i) {
            novaLinha();
            QVERIFY(b.passo());
            QTRY_COMPARE_WITH_TIMEOUT(banco->status(id), 0, Prazo);
            // Time-outs and refusals leave different lines; their sum serves every cause that
            // enters this loop.
            QTRY_VERIFY_WITH_TIMEOUT(
                b.log.contar("E: Timeout na confirmação") + b.log.contar("E: Erro retornado") >= i, Prazo);
            // Also guards against pausing too early: for 503 the first round expects no pause and
            // the second expects one.
            const bool pausado = falhasAtePausar > 0 && i >= falhasAtePausar;
            QTRY_COMPARE_WITH_TIMEOUT(b.confirmacao->disjuntor().pausadoAte().has_value(), pausado, Prazo);
        }
    }

    const int enviados = int(b.saidas().size());
    novaLinha();
    // The rows that failed went back to the queue, with the new one.
    const int pendentes = banco->contar(QStringLiteral("STATUS = 0"));
    // With an empty queue, the check that nothing was claimed would pass without proving anything.
    QVERIFY(pendentes > 0);
    QVERIFY(b.passo());
    if (falhasAtePausar == 0) {
        // Destinations' failures: the rows go as usual.
        QTRY_COMPARE_WITH_TIMEOUT(int(b.saidas().size()), enviados + pendentes, Prazo);
        QCOMPARE(b.log.contar("E: ⏸ "), 0);
        return;
    }
    // Paused: nothing claimed, nothing left waiting; one line said why and when it resumes.
    QCOMPARE(int(b.saidas().size()), enviados);
    QCOMPARE(banco->contar(QStringLiteral("STATUS = 0")), pendentes);
    // Still one line although another pass has run since the pause began.
    QCOMPARE(b.log.contar("E: ⏸ "), 1);
    const QString inicio = erroConta == QLatin1String("463")
        ? QStringLiteral(
            "E: ⏸ O WhatsApp está restringindo a conta (Conta impedida de enviar pelo WhatsApp (erro 463))")
        : QStringLiteral("E: ⏸ %1 falhas seguidas da conta do WhatsApp").arg(falhasAtePausar);
    QVERIFY2(b.log.contar(inicio) == 1, qPrintable(b.log.linhas().join('\n')));
    // The test clock starts at 10:00 and PausaMinutos is 15.
    QVERIFY(b.log.linhas().filter("E: ⏸ ").constFirst().endsWith("serão retomados às 10:15."));

    // One minute short of the end, so this pass must still claim nothing and announce nothing.
    relogio.agora += 14 * Minuto;
    QVERIFY(b.passo());
    QCOMPARE(int(b.saidas().size()), enviados);
    QCOMPARE(b.log.contar("I: " + Disjuntor::LinhaRetomada()), 0);

    // Over: one line, and the pass claims again (an account still refused may pause it again at once).
    relogio.agora += Minuto;
    QVERIFY(b.passo());
    // Checked without waiting: the end of the pause is noted during the pass itself, while the
    // sends that follow are asynchronous.
    QCOMPARE(b.log.contar("I: " + Disjuntor::LinhaRetomada()), 1);
    QTRY_VERIFY_WITH_TIMEOUT(int(b.saidas().size()) > enviados, Prazo);
}

void TestDisjuntor::pastaINI()
{
    // The drop folder's sends carry no record, but WhatsApp's refusal of the account still pauses them.
    SimuladorConfig simulador;
    simulador.AckAposMs = 0;
    simulador.ErroConta = QStringLiteral("463");
    Bancada b(simulador);
    QTemporaryDir drop;
    // For INI only the fifth connection field is filled, with the folder to watch.
    QVERIFY(TestServers::escreverBanco(b.pastaDados(), "INI", { {}, {}, {}, {}, drop.path() }));
    RelogioTeste relogio;
    b.usarRelogio(relogio.relogio());
    // A failed QVERIFY in here leaves only the lambda: the test is marked as failed, but its
    // caller carries on.
    const auto escrever = [&](const QString &nome) {
        QFile f(QDir(drop.path()).filePath(nome));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[ENVIO]\r\nDESTINO=5511999990000\r\nTEXTO=Ola\r\n");
        // Closed first so the content is on disk; a later write would replace the modification
        // time set below.
        f.close();
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(momento("2030-01-01 00:00"), QFileDevice::FileModificationTime));
    };
    QVERIFY(b.conectar());

    escrever(QStringLiteral("1.ini"));
    QVERIFY(b.passo());
    // The refusal arrives after the pass returns. Without this wait the second file could be
    // claimed before the pause exists.
    QTRY_VERIFY_WITH_TIMEOUT(b.confirmacao->disjuntor().pausadoAte().has_value(), Prazo);
    escrever(QStringLiteral("2.ini"));
    QVERIFY(b.passo());
    QCOMPARE(b.saidas().size(), 1);
    // The file still in the folder is the counterpart of a row left at STATUS 0.
    QVERIFY(QFile::exists(QDir(drop.path()).filePath(QStringLiteral("2.ini"))));

    // No Config section was written here, so this relies on the default pause being no longer than
    // 15 minutes.
    relogio.agora += 15 * Minuto;
    QVERIFY(b.passo());
    QTRY_COMPARE_WITH_TIMEOUT(b.saidas().size(), 2, Prazo);
    QVERIFY(!QFile::exists(QDir(drop.path()).filePath(QStringLiteral("2.ini"))));
}

// Runs on a QCoreApplication: an event loop for the polling waits, with no display needed.
QTEST_GUILESS_MAIN(TestDisjuntor)
#include "TestDisjuntor.moc"
