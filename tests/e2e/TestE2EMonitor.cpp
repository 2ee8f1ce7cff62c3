#include "common/ArquivosTeste.h"
#include "common/PostgresPrivado.h"
#include "common/TestServers.h"
#include "dispatch/BancoEnvio.h"
#include "e2e/Programa.h"
#include "monitor/ClienteMonitor.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <memory>

namespace {

constexpr int Prazo = 90000; // a tick is 10 s and the data source's time-outs are longer; machines are shared
constexpr int Linhas = 20;
// Long enough to ask /health a few times before the sandbox links.
constexpr int ConectarAposMs = 10000;

quint16 portaLivre()
{
    QTcpServer livre;
    return livre.listen(QHostAddress::LocalHost) ? livre.serverPort() : 0;
}

// The socket inodes the process holds ("socket:[inode]" in /proc/<pid>/fd).
QStringList socketsDoProcesso(qint64 pid)
{
    QStringList inodes;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString &fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        const QString alvo = QFile::symLinkTarget(fds.filePath(fd));
        if (alvo.contains(QLatin1String("socket:[")))
            inodes << alvo.section(u'[', 1).chopped(1);
    }
    return inodes;
}

} // namespace

// The health and metrics server of the real program with the sandbox engine, on a PostgreSQL server of
// the test's own that the test stops and starts.
class TestE2EMonitor : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void saudeEMetricas();
    void portaOcupada();
};

void TestE2EMonitor::saudeEMetricas()
{
    PostgresPrivado pg;
    QVERIFY2(pg.iniciado(), qPrintable(pg.erro()));
    QTemporaryDir dados;
    TestServers::usarPastaDados(dados.path());
    const quint16 porta = portaLivre();
    QVERIFY(porta != 0);
    QString erroBase;
    const std::unique_ptr<BancoEnvio> base
        = criarBancoEnvio(erroBase, dados.path(), QStringLiteral("PG"), pg.servidor(),
            QStringLiteral("[Config]\r\nMinDelaySec=0\r\nMaxDelaySec=0\r\n[WhatsApp]\r\nMotor=SIMULADOR\r\n"
                           "[Simulador]\r\nConectarAposMs=%1\r\nAckAposMs=50\r\nAck=1\r\n[Monitor]\r\nPorta=%2")
                .arg(ConectarAposMs)
                .arg(porta));
    QVERIFY2(base, qPrintable(erroBase));
    base->inserirVarios(1, Linhas, QStringLiteral("+5511999990001"));

    Programa p(dados.path());
    QVERIFY(p.iniciar());

    // Not linked yet: the first answer is 503.
    RespostaHttp saude;
    QTRY_VERIFY2_WITH_TIMEOUT((saude = pedirMonitor(porta, QStringLiteral("/health"), "GET", 2000)).codigo != 0,
        qPrintable(p.erros()), Prazo);
    QCOMPARE(saude.codigo, 503);
    QCOMPARE(saude.json().value(QStringLiteral("estado")).toString(), QStringLiteral("sem_whatsapp"));
    QCOMPARE(saude.json().value(QStringLiteral("whatsapp")).toString(), QString());
    QVERIFY(p.temLinha(QStringLiteral("[INFO] Monitor em http://127.0.0.1:%1 (/health, /metrics).").arg(porta)));

    // The program's own listening socket is bound to loopback alone.
    const QList<SocketEscutando> escutando = socketsEscutando(porta);
    QCOMPARE(escutando.size(), 1);
    QCOMPARE(escutando.at(0).endereco, QStringLiteral("127.0.0.1"));
    QVERIFY2(socketsDoProcesso(p.pid()).contains(escutando.at(0).inode), qPrintable(escutando.at(0).inode));

    QTRY_VERIFY2_WITH_TIMEOUT(
        (saude = pedirMonitor(porta, QStringLiteral("/health"))).codigo == 200, qPrintable(p.erros()), Prazo);
    // The number as the window shows it ("+55 (11) 9.0000-0000"): the sandbox account's.
    QCOMPARE(
        saude.json().value(QStringLiteral("whatsapp")).toString().remove(QRegularExpression(QStringLiteral("\\D"))),
        QStringLiteral("5511900000000"));

    QTRY_VERIFY2_WITH_TIMEOUT(base->contar(QStringLiteral("STATUS = 1")) == Linhas, qPrintable(p.erros()), Prazo);
    // What the sandbox was handed, one line each.
    const qsizetype entregas
        = lerLinhasJson(QDir(dados.path()).filePath(QStringLiteral("Dravolen/SimuladorSaida.jsonl"))).size();
    QCOMPARE(entregas, qsizetype(Linhas));
    // Once a later listing has found the table empty.
    MetricasLidas m;
    QTRY_VERIFY2_WITH_TIMEOUT((m = lerMetricas(pedirMonitor(porta, QStringLiteral("/metrics")).corpo))
                                  .amostras.value(QStringLiteral("dravolen_pendentes"))
            == QLatin1String("0"),
        qPrintable(p.erros()), Prazo);
    QVERIFY2(m.problemas.isEmpty(), qPrintable(m.problemas.join(u'\n')));
    const QMap<QString, QString> contagens {
        { QStringLiteral("dravolen_entregues_total"), QString::number(entregas) },
        { QStringLiteral("dravolen_confirmados_total"), QString::number(Linhas) },
        { QStringLiteral("dravolen_falhas_total{alcance=\"destino\"}"), QStringLiteral("0") },
        { QStringLiteral("dravolen_falhas_total{alcance=\"conta\"}"), QStringLiteral("0") },
        { QStringLiteral("dravolen_abandonados_total"), QStringLiteral("0") },
        { QStringLiteral("dravolen_timeouts_total"), QStringLiteral("0") },
        { QStringLiteral("dravolen_reenvios_evitados_total"), QStringLiteral("0") },
        { QStringLiteral("dravolen_pendentes"), QStringLiteral("0") },
        { QStringLiteral("dravolen_em_voo"), QStringLiteral("0") },
        { QStringLiteral("dravolen_whatsapp_conectado"), QStringLiteral("1") },
        { QStringLiteral("dravolen_pausado"), QStringLiteral("0") },
    };
    for (auto it = contagens.cbegin(); it != contagens.cend(); ++it)
        QVERIFY2(m.amostras.value(it.key()) == it.value(),
            qPrintable(QStringLiteral("%1 = %2, esperado %3").arg(it.key(), m.amostras.value(it.key()), it.value())));
    QVERIFY(m.amostras.contains(QStringLiteral("dravolen_ultimo_passo_timestamp_seconds")));
    // The sandbox runs no browser.
    QVERIFY(!m.amostras.contains(QStringLiteral("dravolen_memoria_navegador_bytes")));

    // The data source away: 503 "sem_banco" from the next pass on, 200 again once it is back.
    QVERIFY(pg.parar());
    QTRY_VERIFY2_WITH_TIMEOUT(
        (saude = pedirMonitor(porta, QStringLiteral("/health"))).json().value(QStringLiteral("estado")).toString()
            == QLatin1String("sem_banco"),
        qPrintable(p.erros()), Prazo);
    QCOMPARE(saude.codigo, 503);
    QVERIFY(pg.iniciar());
    QTRY_VERIFY2_WITH_TIMEOUT(
        (saude = pedirMonitor(porta, QStringLiteral("/health"))).codigo == 200, qPrintable(p.erros()), Prazo);
    QCOMPARE(saude.json().value(QStringLiteral("estado")).toString(), QStringLiteral("ok"));
    p.parar();
}

// Another program holds the port: one line, and the program sends without its server.
void TestE2EMonitor::portaOcupada()
{
    QTcpServer ocupante;
    QVERIFY(ocupante.listen(QHostAddress::LocalHost));
    QTemporaryDir dados;
    TestServers::usarPastaDados(dados.path());
    QString erroBase;
    const std::unique_ptr<BancoEnvio> base
        = criarBancoEnvio(erroBase, dados.path(), QStringLiteral("SQLITE"), dados.filePath("base.db"),
            QStringLiteral("[Config]\r\nMinDelaySec=0\r\nMaxDelaySec=0\r\n[WhatsApp]\r\nMotor=SIMULADOR\r\n"
                           "[Simulador]\r\nConectarAposMs=50\r\nAckAposMs=50\r\nAck=1\r\n[Monitor]\r\nPorta=%1")
                .arg(ocupante.serverPort()));
    QVERIFY2(base, qPrintable(erroBase));
    base->inserirVarios(1, 3, QStringLiteral("+5511999990001"));

    Programa p(dados.path());
    QVERIFY(p.iniciar());
    QTRY_VERIFY2_WITH_TIMEOUT(base->contar(QStringLiteral("STATUS = 1")) == 3, qPrintable(p.erros()), Prazo);
    QVERIFY(p.rodando());
    const QString linha = QStringLiteral("[ERRO] Monitor não iniciado: a porta %1 de 127.0.0.1 está em uso (")
                              .arg(ocupante.serverPort());
    QVERIFY2(p.contarLinhasComecando(linha) == 1, qPrintable(p.erros()));
    QCOMPARE(p.contarLinhasComecando(QStringLiteral("[INFO] Monitor em ")), 0);
    p.parar();
}

QTEST_GUILESS_MAIN(TestE2EMonitor)
#include "TestE2EMonitor.moc"
