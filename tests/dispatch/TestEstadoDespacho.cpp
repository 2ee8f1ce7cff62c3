#include "common/TestServers.h"
#include "dispatch/Bancada.h"
#include "dispatch/BancoEnvio.h"
#include "dispatch/Disjuntor.h"
#include "dispatch/EstadoDespacho.h"
#include "dispatch/RelogioTeste.h"
#include "platform/DravolenError.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

constexpr int Prazo = 20000;
constexpr qint64 Inicio = 1'900'000'000'000; // the program's start in the judgement's cases
constexpr qint64 Intervalo = 10000; // the dispatch timer's tick
constexpr qint64 Minuto = 60 * 1000;
const QString Numero = QStringLiteral("+5511999990000");
const QString SemWhatsApp = QStringLiteral("+5511977770000"); // the sandbox answers "not on WhatsApp"

// The integration table on an SQLite file of the bench, with `config` as section Config; null when it
// cannot be made (the reason on the test's output).
std::unique_ptr<BancoEnvio> tabelaSqlite(const Bancada &b, const QString &config = {})
{
    try {
        return std::make_unique<BancoEnvio>(b.pastaDados(), QStringLiteral("SQLITE"),
            QDir(b.pastaDados()).filePath(QStringLiteral("base.db")),
            config.isEmpty() ? QString() : QStringLiteral("[Config]\r\n") + config);
    } catch (const DravolenError &e) {
        qWarning().noquote() << e.message();
        return nullptr;
    }
}

} // namespace

// What the program tells those who watch it: the judgement of a state (a table of cases), and the
// figures the dispatch feeds, compared with what the sandbox account and the table saw happen.
class TestEstadoDespacho : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void avaliar_data();
    void avaliar();
    void contadoresDeUmLote();
    void fonteDeDados_data();
    void fonteDeDados();
    void pausas();
};

void TestEstadoDespacho::avaliar_data()
{
    QTest::addColumn<bool>("whatsapp");
    QTest::addColumn<qint64>("fimPasso"); // end of the latest pass, after Inicio; -1: none yet
    QTest::addColumn<bool>("emCurso"); // a pass started at fimPasso (or at the start) and still runs
    QTest::addColumn<int>("fonte"); // -1: not used yet; 0: did not answer; 1: answered
    QTest::addColumn<qint64>("pausaAte"); // after Inicio; 0: no pause
    QTest::addColumn<qint64>("agora"); // after Inicio
    QTest::addColumn<QString>("palavra");
    QTest::addColumn<bool>("saudavel");

    constexpr qint64 tres = 3 * Intervalo;
    // The start counts as the end of a pass until one ran.
    QTest::newRow("just started, unlinked") << false << -1LL << false << -1 << 0LL << 5000LL << "sem_whatsapp" << false;
    QTest::newRow("no pass yet, three ticks exactly") << true << -1LL << false << -1 << 0LL << tres << "ok" << true;
    QTest::newRow("no pass in more than three ticks")
        << true << -1LL << false << -1 << 0LL << tres + 1 << "parado" << false;
    QTest::newRow("last pass three ticks ago") << true << 50000LL << false << 1 << 0LL << 50000 + tres << "ok" << true;
    QTest::newRow("last pass more than three ticks ago")
        << true << 50000LL << false << 1 << 0LL << 50000 + tres + 1 << "parado" << false;
    // A pass waiting out a long anti-ban delay, or a slow data source, is running, not stopped.
    QTest::newRow("pass running for an hour") << true << 50000LL << true << 1 << 0LL << 3600000LL << "ok" << true;
    QTest::newRow("pass running for an hour, unlinked")
        << false << 50000LL << true << 1 << 0LL << 3600000LL << "sem_whatsapp" << false;
    QTest::newRow("data source not used yet") << true << 50000LL << false << -1 << 0LL << 55000LL << "ok" << true;
    QTest::newRow("data source did not answer")
        << true << 50000LL << false << 0 << 0LL << 55000LL << "sem_banco" << false;
    QTest::newRow("paused") << true << 50000LL << false << 1 << 55001LL << 55000LL << "pausado" << true;
    QTest::newRow("pause ends now") << true << 50000LL << false << 1 << 55000LL << 55000LL << "ok" << true;
    // Precedence: stopped, then unlinked, then the data source, then the pause.
    QTest::newRow("stopped before all else")
        << false << 50000LL << false << 0 << 500000LL << 50000 + tres + 1 << "parado" << false;
    QTest::newRow("unlinked before data source and pause")
        << false << 50000LL << false << 0 << 500000LL << 55000LL << "sem_whatsapp" << false;
    QTest::newRow("data source before pause")
        << true << 50000LL << false << 0 << 500000LL << 55000LL << "sem_banco" << false;
}

void TestEstadoDespacho::avaliar()
{
    QFETCH(bool, whatsapp);
    QFETCH(qint64, fimPasso);
    QFETCH(bool, emCurso);
    QFETCH(int, fonte);
    QFETCH(qint64, pausaAte);
    QFETCH(qint64, agora);
    QFETCH(QString, palavra);
    QFETCH(bool, saudavel);

    // Fed as the program feeds it.
    EstadoDespacho estado(Inicio);
    estado.DefinirWhatsApp(true, QStringLiteral("+55 (11) 9.9999-0000"));
    if (!whatsapp)
        estado.DefinirWhatsApp(false, QStringLiteral("+55 (11) 9.9999-0000"));
    if (fimPasso >= 0) {
        estado.InicioPasso(Inicio + fimPasso - 1000);
        estado.FimPasso(Inicio + fimPasso);
    }
    if (emCurso)
        estado.InicioPasso(Inicio + qMax<qint64>(fimPasso, 0));
    if (fonte >= 0) {
        estado.DefinirFonte(true, 4);
        if (fonte == 0)
            estado.DefinirFonte(false);
    }
    if (pausaAte > 0)
        estado.DefinirPausa(Inicio + pausaAte);

    const EstadoDespacho::Retrato retrato = estado.retrato();
    QCOMPARE(retrato.whatsappConectado, whatsapp);
    QCOMPARE(retrato.numero.isEmpty(), !whatsapp);
    QCOMPARE(retrato.passoEmCurso, emCurso);
    // A data source that did not answer keeps the figure of the last listing.
    QCOMPARE(retrato.pendentes, qint64(fonte >= 0 ? 4 : -1));
    const EstadoDespacho::Estado avaliado = EstadoDespacho::Avaliar(retrato, Inicio + agora, Intervalo);
    QCOMPARE(EstadoDespacho::Palavra(avaliado), palavra);
    QCOMPARE(EstadoDespacho::Saudavel(avaliado), saudavel);
}

// A batch through the whole dispatch: rows confirmed, rows WhatsApp refuses for their destination
// (one of them given up at its second failure, one corrected by the business system), a destination
// the pass refuses itself, and a hand-over whose time-out fires before WhatsApp's answer.
void TestEstadoDespacho::contadoresDeUmLote()
{
    std::atomic<qint64> maiorEmVoo { 0 }; // outlives the bench, whose threads log
    SimuladorConfig simulador;
    // Long enough that the last pass's time-out of one millisecond always fires first.
    simulador.AckAposMs = 2000;
    simulador.DestinosComErro = { SemWhatsApp };
    Bancada b(simulador);
    QVERIFY(b.valida());
    const std::unique_ptr<BancoEnvio> banco = tabelaSqlite(b, QStringLiteral("MaxTentativas=2\r\nStatusFalha=9"));
    QVERIFY(banco);
    EstadoDespacho &estado = *b.estado;
    for (int id = 1; id <= 5; ++id)
        banco->inserir({ id, Numero, QStringLiteral("Mensagem %1").arg(id) });
    banco->inserir({ 6, SemWhatsApp, QStringLiteral("Mensagem 6") });
    banco->inserir({ 7, SemWhatsApp, QStringLiteral("Mensagem 7") });
    // Each hand-over awaits its confirmation as the pass goes on to the next row.
    b.log.aoRegistrar = [&maiorEmVoo, &estado](const QString &linha) {
        if (linha.endsWith(QStringLiteral(" aguardando confirmação do WhatsApp...")))
            maiorEmVoo = qMax(maiorEmVoo.load(), estado.retrato().emVoo);
    };
    QVERIFY(b.conectar());

    QVERIFY(b.passo());
    QCOMPARE(estado.retrato().pendentes, qint64(7));
    QTRY_COMPARE_WITH_TIMEOUT(banco->contar(QStringLiteral("STATUS = 1")), 5, Prazo);
    QTRY_COMPARE_WITH_TIMEOUT(estado.retrato().falhasDestino, quint64(2), Prazo);
    QTRY_COMPARE_WITH_TIMEOUT(banco->contar(QStringLiteral("STATUS = 0")), 2, Prazo);
    QVERIFY(maiorEmVoo.load() >= 1);

    // The business system corrects row 7; row 6 fails again and is given up.
    banco->executar(QStringLiteral("UPDATE %1 SET DESTINO = ? WHERE ID = 7").arg(banco->tabela()), { Numero });
    QVERIFY(b.passo());
    QTRY_COMPARE_WITH_TIMEOUT(banco->status(6), 9, Prazo);
    QTRY_COMPARE_WITH_TIMEOUT(banco->status(7), 1, Prazo);

    // The time-out fires before WhatsApp's answer: the look-up finds the message delivered, and the
    // answer that follows confirms it. A destination that is no phone number is refused by the pass.
    banco->inserir({ 8, Numero, QStringLiteral("Mensagem 8") });
    banco->inserir({ 9, QStringLiteral("+55 11 9ABC-0001"), QStringLiteral("Mensagem 9") });
    b.confirmacao->agenda().setDuracao(1);
    QVERIFY(b.passo());
    QTRY_COMPARE_WITH_TIMEOUT(banco->status(8), 1, Prazo);
    QTRY_COMPARE_WITH_TIMEOUT(estado.retrato().confirmados, quint64(7), Prazo);
    QTRY_COMPARE_WITH_TIMEOUT(estado.retrato().emVoo, qint64(0), Prazo);
    QVERIFY(b.trabalhador->AguardarOcioso(Prazo));

    // The sandbox's own account of the hand-overs.
    const QList<QJsonObject> saidas = b.saidas();
    quint64 recusadas = 0;
    for (const QJsonObject &saida : saidas)
        recusadas += saida.contains(QStringLiteral("erro")) ? 1 : 0;
    QCOMPARE(saidas.size(), 10);
    QCOMPARE(recusadas, quint64(3));

    const EstadoDespacho::Retrato r = estado.retrato();
    QCOMPARE(r.entregues, quint64(saidas.size()));
    QCOMPARE(r.confirmados, quint64(saidas.size()) - recusadas);
    // WhatsApp's refusals, and the pass's own refusal of row 9.
    QCOMPARE(r.falhasDestino, recusadas + 1);
    QCOMPARE(r.falhasConta, quint64(0));
    QCOMPARE(r.abandonados, quint64(banco->contar(QStringLiteral("STATUS = 9"))));
    QCOMPARE(r.abandonados, quint64(1));
    QCOMPARE(r.timeouts, quint64(1));
    QCOMPARE(r.reenviosEvitados, quint64(1));
    QCOMPARE(r.emVoo, qint64(0));
    QCOMPARE(r.pendentes, qint64(2));
    QVERIFY(r.fonteConhecida && r.fonteRespondeu);
    QCOMPARE(r.ultimoEnvioMs, b.FHoraUltimoEnvio.load());
    QCOMPARE(r.pausadoAteMs, qint64(0));
    QVERIFY(!r.passoEmCurso);
    QVERIFY(r.fimUltimoPassoMs >= r.ultimoPassoMs);
}

void TestEstadoDespacho::fonteDeDados_data()
{
    QTest::addColumn<QString>("fonte");
    QTest::addColumn<bool>("respondeu");
    QTest::addColumn<qint64>("pendentes");

    QTest::newRow("table listed") << "tabela" << true << 3LL;
    QTest::newRow("server refuses the connection") << "servidor fora" << false << -1LL;
    QTest::newRow("drop folder listed") << "pasta" << true << 2LL;
    QTest::newRow("drop folder missing") << "pasta ausente" << false << -1LL;
}

void TestEstadoDespacho::fonteDeDados()
{
    QFETCH(QString, fonte);
    QFETCH(bool, respondeu);
    QFETCH(qint64, pendentes);

    SimuladorConfig simulador;
    simulador.AckAposMs = 0;
    Bancada b(simulador);
    QVERIFY(b.valida());
    QTemporaryDir drop;
    std::unique_ptr<BancoEnvio> banco;
    if (fonte == QLatin1String("tabela")) {
        banco = tabelaSqlite(b);
        QVERIFY(banco);
        for (int id = 1; id <= 3; ++id)
            banco->inserir({ id, Numero, QStringLiteral("Mensagem %1").arg(id) });
    } else if (fonte == QLatin1String("servidor fora")) {
        // Nothing listens on port 1 of the loopback: refused at once.
        QVERIFY(TestServers::escreverBanco(b.pastaDados(), QStringLiteral("PG"),
            { QStringLiteral("127.0.0.1"), QStringLiteral("1"), QStringLiteral("dravolen"), QStringLiteral("x"),
                QStringLiteral("dravolen") },
            QStringLiteral("[Mapeamento]\r\nTabela=ENVIO_ESTADO")));
    } else {
        const QString pasta = fonte == QLatin1String("pasta") ? drop.path() : drop.filePath(QStringLiteral("ausente"));
        QVERIFY(TestServers::escreverBanco(b.pastaDados(), QStringLiteral("INI"), { {}, {}, {}, {}, pasta }));
        for (const char *nome : { "1.ini", "2.INI" }) {
            QFile f(QDir(drop.path()).filePath(QLatin1String(nome)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[ENVIO]\r\nDESTINO=5511999990000\r\nTEXTO=Ola\r\n");
        }
        // Neither a drop file nor waiting.
        QVERIFY(QDir(drop.path()).mkdir(QStringLiteral("3.ini")));
    }
    QVERIFY(b.conectar());
    QVERIFY(!b.estado->retrato().fonteConhecida);

    QVERIFY(b.passo());
    const EstadoDespacho::Retrato r = b.estado->retrato();
    QVERIFY(r.fonteConhecida);
    QCOMPARE(r.fonteRespondeu, respondeu);
    QCOMPARE(r.pendentes, pendentes);
}

// Caps and quiet hours as the pass finds them, and the pause after account failures also between
// passes.
void TestEstadoDespacho::pausas()
{
    SimuladorConfig simulador;
    simulador.AckAposMs = 0;
    Bancada b(simulador);
    QVERIFY(b.valida());
    const std::unique_ptr<BancoEnvio> banco
        = tabelaSqlite(b, QStringLiteral("HorarioSilencio=09:00-11:00\r\nPausaAposFalhas=1\r\nPausaMinutos=15"));
    QVERIFY(banco);
    RelogioTeste relogio;
    b.usarRelogio(relogio.relogio());
    banco->inserir({ 1, Numero, QStringLiteral("Mensagem 1") });
    QVERIFY(b.conectar());

    // Quiet hours: stopped until they end, and the data source's state not looked at.
    QVERIFY(b.passo());
    EstadoDespacho::Retrato r = b.estado->retrato();
    QCOMPARE(r.pausadoAteMs, momento("2030-01-15 11:00").toMSecsSinceEpoch());
    QVERIFY(!r.fonteConhecida);
    r.whatsappConectado = true;
    QCOMPARE(EstadoDespacho::Avaliar(r, relogio.agora, Intervalo), EstadoDespacho::Estado::Pausado);

    relogio.agora = momento("2030-01-15 11:01").toMSecsSinceEpoch();
    QVERIFY(b.passo());
    QCOMPARE(b.estado->retrato().pausadoAteMs, qint64(0));
    QTRY_COMPARE_WITH_TIMEOUT(banco->status(1), 1, Prazo);

    // The account's pause, with no pass running: at its start and at its end.
    b.confirmacao->disjuntor().RegistrarFalha(AlcanceErro::Restricao, QStringLiteral("conta restrita"));
    QCOMPARE(b.estado->retrato().pausadoAteMs, momento("2030-01-15 11:16").toMSecsSinceEpoch());
    relogio.agora += 15 * Minuto;
    QVERIFY(b.confirmacao->disjuntor().EnvioPermitido());
    QCOMPARE(b.estado->retrato().pausadoAteMs, qint64(0));
}

QTEST_GUILESS_MAIN(TestEstadoDespacho)
#include "TestEstadoDespacho.moc"
