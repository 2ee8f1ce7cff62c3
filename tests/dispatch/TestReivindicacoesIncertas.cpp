#include "common/MariadbPrivado.h"
#include "common/PostgresPrivado.h"
#include "common/TestServers.h"
#include "config/IniFile.h"
#include "config/TempoLimiteBanco.h"
#include "database/FonteConfigurada.h"
#include "database/ProxyLoopback.h"
#include "dispatch/Bancada.h"
#include "dispatch/BancoEnvio.h"
#include "dispatch/ReivindicacoesIncertas.h"
#include "dispatch/StatusRegistro.h"
#include "platform/DravolenError.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QHash>
#include <QJsonObject>
#include <QtTest/QTest>

#include <atomic>
#include <memory>
#include <optional>

namespace {

constexpr int Prazo = 30000;
constexpr int TempoLimite = 3;

} // namespace

// A claim whose statement goes out and gets no answer (the server, or the network in between, holds it
// past the time limit) and reaches the server afterwards: the row is not left at 2, and no message goes
// twice.
class TestReivindicacoesIncertas : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void liquidacao_data();
    void liquidacao();
    void reivindicacaoSemResposta_data();
    void reivindicacaoSemResposta();
};

void TestReivindicacoesIncertas::liquidacao_data()
{
    QTest::addColumn<int>("status"); // the row's status when the claim got no answer
    QTest::addColumn<bool>("emAndamento"); // a journaled hand-over of the record is in flight
    QTest::addColumn<int>("chegaEm"); // ms: the claim reaches the server then; -1: never
    QTest::addColumn<int>("reivindicadaEm"); // ms: a pass claims the record then; -1: never
    QTest::addColumn<int>("statusFinal");
    QTest::addColumn<bool>("devolvida"); // the line was logged
    QTest::addColumn<int>("liquidadaEm"); // ms: no longer kept from then on; -1: kept throughout

    // Settled at 0, 1000, ... 8000 ms; the time limit is 3 s.
    QTest::newRow("claimed without a hand-over: back in the queue") << 2 << false << -1 << -1 << 0 << true << 0;
    QTest::newRow("a hand-over in flight: left to it") << 2 << true << -1 << -1 << 2 << false << 0;
    QTest::newRow("never arrives: looked at for two time limits") << 0 << false << -1 << -1 << 0 << false << 6000;
    QTest::newRow("arrives late: back in the queue") << 0 << false << 2000 << -1 << 0 << true << 2000;
    QTest::newRow("claimed again by a pass: no longer watched") << 0 << false << -1 << 1000 << 0 << false << 1000;
}

void TestReivindicacoesIncertas::liquidacao()
{
    QFETCH(int, status);
    QFETCH(bool, emAndamento);
    QFETCH(int, chegaEm);
    QFETCH(int, reivindicadaEm);
    QFETCH(int, statusFinal);
    QFETCH(bool, devolvida);
    QFETCH(int, liquidadaEm);

    Bancada b;
    std::unique_ptr<BancoEnvio> banco;
    try {
        banco = std::make_unique<BancoEnvio>(
            b.pastaDados(), QStringLiteral("SQLITE"), QDir(b.pastaDados()).filePath(QStringLiteral("base.db")));
    } catch (const DravolenError &e) {
        QFAIL(qPrintable(e.message()));
    }
    IniFile(b.caminhoConfig()).WriteString("Banco", TempoLimiteBanco::Chave, QString::number(TempoLimite));
    banco->inserir({ 7, QStringLiteral("+5511999990007"), QStringLiteral("m"), {}, {}, status });
    const auto fonte = FonteConfigurada::Atual();
    std::optional<ConfirmacaoEnvio::EntregaEmCurso> entrega;
    if (emAndamento) {
        entrega.emplace(*b.confirmacao, fonte, 7, QStringLiteral("5511999990007@c.us"));
        b.confirmacao->RegistrarEntrega(b.confirmacao->ReservarTimeoutConfirmacao(7), *entrega);
    }

    ReivindicacoesIncertas incertas;
    incertas.Registrar(fonte, 7);
    const StatusRegistro registros(b.log.fn());
    for (int agora = 0; agora <= 8000; agora += 1000) {
        if (agora == chegaEm)
            banco->executar(
                QStringLiteral("UPDATE ") + banco->tabela() + QStringLiteral(" SET STATUS = 2 WHERE ID = 7"));
        if (agora == reivindicadaEm)
            incertas.Reivindicado(*fonte, 7);
        QVERIFY(incertas.Liquidar(registros, *b.confirmacao, agora, b.log.fn()));
        QVERIFY2(incertas.vazia() == (liquidadaEm >= 0 && agora >= liquidadaEm), qPrintable(QString::number(agora)));
    }
    QCOMPARE(banco->status(7), statusFinal);
    QCOMPARE(b.log.contem(QStringLiteral(
                 "I: ID 7 ficou reservado sem resposta do banco e não foi enviado. Registro devolvido para a fila.")),
        devolvida);
}

void TestReivindicacoesIncertas::reivindicacaoSemResposta_data()
{
    QTest::addColumn<QString>("driver");
    QTest::newRow("postgresql") << "PG";
    QTest::newRow("mariadb") << "MYSQL";
}

void TestReivindicacoesIncertas::reivindicacaoSemResposta()
{
    QFETCH(QString, driver);
    // Servers of the test's own: the proxy holds their sessions' bytes.
    std::optional<PostgresPrivado> pg;
    std::optional<MariadbPrivado> my;
    TestServers::Servidor servidor;
    if (driver == QLatin1String("PG")) {
        pg.emplace();
        QVERIFY2(pg->iniciado(), qPrintable(pg->erro()));
        servidor = pg->servidor();
    } else {
        my.emplace();
        QVERIFY2(my->iniciado(), qPrintable(my->erro()));
        servidor = my->servidor();
    }
    ProxyLoopback proxy(quint16(servidor.porta.toUInt()));
    servidor.porta = QString::number(proxy.porta());

    SimuladorConfig simulador;
    // Row 1's confirmation comes once row 2's claim is held.
    simulador.AckAposMs = 1000;
    Bancada b(simulador);
    std::unique_ptr<BancoEnvio> banco;
    try {
        banco = std::make_unique<BancoEnvio>(b.pastaDados(), driver, servidor);
    } catch (const DravolenError &e) {
        QFAIL(qPrintable(e.message()));
    }
    IniFile(b.caminhoConfig()).WriteString("Banco", TempoLimiteBanco::Chave, QString::number(TempoLimite));
    // A marking held with the rest is settled again a short period later.
    b.confirmacao->agenda().setDuracao(TempoLimite * 1000);
    for (int id = 1; id <= 3; ++id)
        banco->inserir({ id, QStringLiteral("+551199999000%1").arg(id), QStringLiteral("mensagem %1").arg(id) });

    // The network stops carrying anything once row 1 is handed over, as the statement that runs row 2's
    // claim goes out (MariaDB's client first resets the prepared statement, and waits for that answer).
    const auto execucao = driver == QLatin1String("PG")
        ? std::function<bool(const QByteArray &)>([](const QByteArray &) { return true; })
        : std::function<bool(const QByteArray &)>([](const QByteArray &pacote) {
              constexpr char ComStmtExecute = 0x17;
              return pacote.size() > 4 && pacote.at(4) == ComStmtExecute;
          });
    b.log.aoRegistrar = [&](const QString &linha) {
        if (linha == QLatin1String(">>> Enviando (DB) para 5511999990002..."))
            proxy.pararQuando(execucao);
    };
    QVERIFY(b.conectar());
    QVERIFY(b.passo());
    QVERIFY(proxy.parou());
    // One line for the failed claim, and the pass ended: nothing said of the rows it never claimed.
    const QString falha
        = QStringLiteral("E: Falha ao atualizar status do ID 2: ") + TempoLimiteBanco::TextoEsgotado(TempoLimite);
    QVERIFY2(b.log.contem(falha), qPrintable(b.log.linhas().join(u'\n')));
    QCOMPARE(b.log.contar(QStringLiteral("E: Falha ao atualizar status")), 1);
    QCOMPARE(b.log.contar(QStringLiteral("I: >>> Enviando (DB) para 5511999990003")), 0);

    // The server gets what was held: the claim runs after its time-out, as in the field.
    proxy.soltar();
    const QDeadlineTimer devolucao(2 * TempoLimite * 1000);
    QTRY_COMPARE_WITH_TIMEOUT(banco->status(2), 2, Prazo);

    // The passes after it settle the claim and send the rest.
    const QString devolvida = QStringLiteral(
        "I: ID 2 ficou reservado sem resposta do banco e não foi enviado. Registro devolvido para a fila.");
    bool passou = false;
    while (!b.log.contem(devolvida) && !devolucao.hasExpired()) {
        QVERIFY(b.passo());
        passou = true;
    }
    QVERIFY2(passou && b.log.contem(devolvida), qPrintable(b.log.linhas().join(u'\n')));
    const QDeadlineTimer fim(Prazo);
    while (banco->contar(QStringLiteral("STATUS = 1")) < 3 && !fim.hasExpired()) {
        QVERIFY(b.passo());
        QTest::qWait(100);
    }
    QCOMPARE(banco->contar(QStringLiteral("STATUS = 1")), 3);

    QHash<QString, int> entregas;
    for (const QJsonObject &saida : b.saidas())
        ++entregas[saida.value("seuID").toString()];
    QCOMPARE(entregas, (QHash<QString, int> { { "1", 1 }, { "2", 1 }, { "3", 1 } }));
    for (const QString &linha : b.log.linhas())
        QVERIFY2(!linha.contains(QStringLiteral("não estava mais pendente")), qPrintable(linha));
    b.log.aoRegistrar = nullptr;
}

QTEST_GUILESS_MAIN(TestReivindicacoesIncertas)
#include "TestReivindicacoesIncertas.moc"
