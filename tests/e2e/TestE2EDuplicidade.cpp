#include "Programa.h"
#include "common/ArquivosTeste.h"
#include "common/PostgresPrivado.h"
#include "common/TestServers.h"
#include "dispatch/BancoEnvio.h"
#include "platform/DravolenError.h"

#include <QDir>
#include <QHash>
#include <QRandomGenerator>
#include <QtTest>

#include <memory>

// No message lost and none sent twice by the real program with the sandbox engine, killed at random
// moments over many passes and with its data source gone for a minute mid-pass; then a clean run
// settles everything. Each hand-over a row got is counted in the sandbox's output.
//
// DRAVOLEN_MORTES sets the kills per data source (default 6), DRAVOLEN_LINHAS the rows (default 40),
// DRAVOLEN_QUEDA_S the outage (default 60 s). The figures are printed for the record.
namespace {

int variavel(const char *nome, int padrao)
{
    bool ok = false;
    const int valor = qEnvironmentVariableIntValue(nome, &ok);
    return ok && valor > 0 ? valor : padrao;
}

const int Linhas = variavel("DRAVOLEN_LINHAS", 40);
// A clean run sends what is left at about a row a second, and asks about what was left at 2.
const int PrazoFinalMs = 150000 + Linhas * 1500;

QString secoes()
{
    // No anti-ban wait: many hand-overs between two kills. WhatsApp acknowledges a little later, so
    // kills also fall between a hand-over and its confirmation.
    return QStringLiteral("[Config]\r\nMinDelaySec=0\r\nMaxDelaySec=0\r\n[WhatsApp]\r\nMotor=SIMULADOR\r\n"
                          "[Simulador]\r\nConectarAposMs=50\r\nAckAposMs=400\r\nAck=1");
}

struct Contagem
{
    int linhas = 0;
    int processadas = 0;
    int naFila = 0;
    int aguardando = 0; // status 2
    int duplicadas = 0; // rows handed over more than once
    int entregas = 0; // hand-overs in all
};

Contagem contar(const BancoEnvio &base, const QString &saida)
{
    Contagem c;
    c.linhas = base.contar();
    c.processadas = base.contar(QStringLiteral("STATUS = 1"));
    c.naFila = base.contar(QStringLiteral("STATUS = 0"));
    c.aguardando = base.contar(QStringLiteral("STATUS = 2"));
    QHash<QString, int> porLinha;
    for (const QJsonObject &s : lerLinhasJson(saida)) {
        if (s.value(QStringLiteral("erro")).toString().isEmpty())
            ++porLinha[s.value(QStringLiteral("seuID")).toString()];
    }
    for (const int n : std::as_const(porLinha)) {
        c.entregas += n;
        c.duplicadas += n > 1 ? 1 : 0;
    }
    return c;
}

QString texto(const Contagem &c)
{
    return QStringLiteral("%1 rows: %2 processed, %3 at 0, %4 at 2; %5 hand-overs, %6 rows sent twice or more")
        .arg(c.linhas)
        .arg(c.processadas)
        .arg(c.naFila)
        .arg(c.aguardando)
        .arg(c.entregas)
        .arg(c.duplicadas);
}

QString caminhoSaida(const QString &dados)
{
    return QFileInfo(TestServers::caminhoConfig(dados)).dir().filePath(QStringLiteral("SimuladorSaida.jsonl"));
}

} // namespace

class TestE2EDuplicidade : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void mortesAleatorias_data();
    void mortesAleatorias();
    void quedaDoBanco();
    void filaMaiorQueOTimeout();
};

void TestE2EDuplicidade::mortesAleatorias_data()
{
    QTest::addColumn<QString>("driver");
    QTest::newRow("sqlite") << QStringLiteral("SQLITE");
    QTest::newRow("postgresql") << QStringLiteral("PG");
}

void TestE2EDuplicidade::mortesAleatorias()
{
    QFETCH(QString, driver);
    QTemporaryDir dados;
    TestServers::usarPastaDados(dados.path());
    std::unique_ptr<BancoEnvio> base;
    try {
        base = std::make_unique<BancoEnvio>(dados.path(), driver, dados.filePath("base.db"), secoes());
    } catch (const DravolenError &e) {
        QFAIL(qPrintable(TestServers::falha(driver, e.message())));
    }
    base->inserirVarios(1, Linhas, QStringLiteral("+5511999990001"));

    const int mortes = variavel("DRAVOLEN_MORTES", 6);
    const quint32 semente = QRandomGenerator::global()->generate();
    QRandomGenerator sorteio(semente);
    int feitas = 0;
    while (feitas < mortes && base->contar(QStringLiteral("STATUS = 1")) < Linhas) {
        Programa p(dados.path());
        QVERIFY(p.iniciar());
        // The first pass comes seconds after the link: killed at a random moment of it (a hand-over or
        // two done, a confirmation on its way), now and then late enough for the start's questions to
        // WhatsApp about what the previous run left (they come 15 s after the start).
        // (With nothing left at 0 there is no hand-over to wait for.)
        const bool passoComecou = QTest::qWaitFor(
            [&p] { return p.contarLinhasComecando(QStringLiteral("[INFO] >>> Enviando (DB)")) > 0; }, 30000);
        Q_UNUSED(passoComecou);
        QTest::qWait(feitas % 4 == 3 ? sorteio.bounded(5000, 15000) : sorteio.bounded(0, 4000));
        p.matar();
        ++feitas;
    }
    const Contagem aposMortes = contar(*base, caminhoSaida(dados.path()));

    Programa p(dados.path());
    QVERIFY(p.iniciar());
    QTRY_VERIFY2_WITH_TIMEOUT(
        base->contar(QStringLiteral("STATUS = 1")) == Linhas, qPrintable(p.erros()), PrazoFinalMs);
    p.parar();

    const Contagem fim = contar(*base, caminhoSaida(dados.path()));
    qInfo().noquote() << driver << QStringLiteral("seed %1, %2 kills;").arg(semente).arg(feitas)
                      << QStringLiteral("after the kills:") << texto(aposMortes)
                      << QStringLiteral("| after a clean run:") << texto(fim)
                      << QStringLiteral("| already-delivered answers at the clean start:")
                      << p.erros().count(QStringLiteral("já havia sido entregue ao WhatsApp"));
    QCOMPARE(fim.linhas, Linhas); // none lost
    QCOMPARE(fim.processadas, Linhas);
    QCOMPARE(fim.aguardando, 0);
    QCOMPARE(fim.duplicadas, 0);
    QCOMPARE(fim.entregas, Linhas);
}

void TestE2EDuplicidade::quedaDoBanco()
{
    PostgresPrivado pg;
    QVERIFY2(pg.iniciado(), qPrintable(pg.erro()));
    QTemporaryDir dados;
    TestServers::usarPastaDados(dados.path());
    std::unique_ptr<BancoEnvio> base;
    try {
        base = std::make_unique<BancoEnvio>(dados.path(), QStringLiteral("PG"), pg.servidor(), secoes());
    } catch (const DravolenError &e) {
        QFAIL(qPrintable(e.message()));
    }
    base->inserirVarios(1, Linhas, QStringLiteral("+5511999990001"));

    const int quedaS = variavel("DRAVOLEN_QUEDA_S", 60);
    Programa p(dados.path());
    QVERIFY(p.iniciar());
    // Mid-pass: some rows done, others handed over and waiting for their confirmation.
    QTRY_VERIFY_WITH_TIMEOUT(base->contar(QStringLiteral("STATUS = 1")) >= 5, 60000);
    const Contagem antes = contar(*base, caminhoSaida(dados.path()));
    // The fixture holds no connection: the server goes down with only the program's.
    QVERIFY(pg.parar());
    QTest::qWait(quedaS * 1000);
    QVERIFY(pg.iniciar());
    QTRY_VERIFY2_WITH_TIMEOUT(
        base->contar(QStringLiteral("STATUS = 1")) == Linhas, qPrintable(p.erros()), PrazoFinalMs);
    p.parar();

    const Contagem fim = contar(*base, caminhoSaida(dados.path()));
    qInfo().noquote() << QStringLiteral("outage of %1 s;").arg(quedaS) << QStringLiteral("before it:") << texto(antes)
                      << QStringLiteral("| at the end:") << texto(fim) << QStringLiteral("| already-delivered answers:")
                      << p.erros().count(QStringLiteral("já havia sido entregue ao WhatsApp"));
    QCOMPARE(fim.linhas, Linhas);
    QCOMPARE(fim.processadas, Linhas);
    QCOMPARE(fim.duplicadas, 0);
    QCOMPARE(fim.entregas, Linhas);
}

// A backlog whose sending outlasts the confirmation's time-out many times over: no anti-ban wait and
// an engine that takes a while over each message. The program is killed mid-way, then closed while
// messages wait in the component's queue, then left to finish: every row is sent once, and no row
// goes back to the queue by a time-out while its message waits.
//
// The time-out is shortened to 5 s (the program's is 90 s) and each send takes 0.6 s after the
// component's random wait of up to 1 s: the pass (its anti-ban draw still waits up to 1 s a row) fills
// the queue's room, whose 16 messages then hold about 18 s of work, and the test takes two minutes
// rather than the quarter of an hour 2 s a message over 300 rows would.
void TestE2EDuplicidade::filaMaiorQueOTimeout()
{
    constexpr int LinhasFila = 60;
    QTemporaryDir dados;
    TestServers::usarPastaDados(dados.path());
    std::unique_ptr<BancoEnvio> base;
    try {
        base = std::make_unique<BancoEnvio>(dados.path(), QStringLiteral("SQLITE"), dados.filePath("base.db"),
            secoes() + QStringLiteral("\r\nDuracaoEnvioMs=600"));
    } catch (const DravolenError &e) {
        QFAIL(qPrintable(e.message()));
    }
    base->inserirVarios(1, LinhasFila, QStringLiteral("+5511999990001"));
    const QString saida = caminhoSaida(dados.path());
    const auto enviadas = [&] { return int(lerLinhasJson(saida).size()); };
    QString erros;
    const auto rodar = [&](int ate, bool matar) {
        Programa p(dados.path());
        p.definirAmbiente(QStringLiteral("DRAVOLEN_TIMEOUT_CONFIRMACAO_MS"), QStringLiteral("5000"));
        QVERIFY(p.iniciar());
        if (ate > 0) {
            QTRY_VERIFY2_WITH_TIMEOUT(enviadas() >= ate, qPrintable(p.erros()), 120000);
        } else {
            QTRY_VERIFY2_WITH_TIMEOUT(
                base->contar(QStringLiteral("STATUS = 1")) == LinhasFila, qPrintable(p.erros()), 180000);
        }
        if (matar) {
            p.matar();
        } else {
            p.parar();
        }
        erros += p.erros();
    };
    rodar(20, true);
    if (QTest::currentTestFailed())
        return;
    rodar(40, false);
    if (QTest::currentTestFailed())
        return;
    // Closed with messages still in the component's queue: taken out and their rows returned.
    QVERIFY2(erros.contains(QStringLiteral("[INFO] Encerramento do programa: ")), qPrintable(erros));
    rodar(0, false);
    if (QTest::currentTestFailed())
        return;

    const Contagem fim = contar(*base, saida);
    qInfo().noquote() << texto(fim);
    QVERIFY2(!erros.contains(QStringLiteral("Timeout na confirmação")), qPrintable(erros));
    QCOMPARE(fim.processadas, LinhasFila);
    QCOMPARE(fim.duplicadas, 0);
    QCOMPARE(fim.entregas, LinhasFila);
}

QTEST_GUILESS_MAIN(TestE2EDuplicidade)
#include "TestE2EDuplicidade.moc"
