/*
 * Each test fills an EstadoDespacho by hand, starts a ServidorMonitor on it and compares what
 * comes back for /health and /metrics with values fixed in the test. Most of them go through the
 * Servidor fixture, which holds the state, the server and the lines the server says. configurado
 * takes the other way in, IniciarConfigurado with a Config.ini in a temporary folder. Client and
 * server share the process, and the wait inside pedirMonitor runs an event loop while the answer
 * is on its way.
 */
#include "common/TestServers.h"
#include "monitor/ClienteMonitor.h"
#include "monitor/ServidorMonitor.h"

#include <QDateTime>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr qint64 Intervalo = 10000;
// 3,600,000 ms, the unit of currentMSecsSinceEpoch(), so it is added to or taken from the clock
// directly.
constexpr qint64 Hora = 60 * 60 * 1000;
// Expected back unchanged in the "versao" field of /health.
const QString Versao = QStringLiteral("9.8.7.6");

using Estado = EstadoDespacho::Estado;

// A program whose latest pass has just ended with WhatsApp linked and the data source answering, then
// put in `estado`.
std::unique_ptr<EstadoDespacho> estadoEm(Estado estado)
{
    // The clock is read once, so the creation, the start and the end of the pass all carry the
    // same instant.
    const qint64 agora = QDateTime::currentMSecsSinceEpoch();
    // "parado": started long ago and never ran a pass.
    auto e = std::make_unique<EstadoDespacho>(estado == Estado::Parado ? agora - Hora : agora);
    // Returning before any setter is what makes this state: an hour of life with no pass recorded.
    if (estado == Estado::Parado)
        return e;
    // Each remaining state differs from Ok in a single input: SemWhatsApp in this flag, SemBanco
    // in the flag of DefinirFonte, Pausado in the added pause. The number and the count of 3 are
    // the same for all of them.
    e->DefinirWhatsApp(estado != Estado::SemWhatsApp, QStringLiteral("5511988887777"));
    e->InicioPasso(agora);
    e->DefinirFonte(estado != Estado::SemBanco, 3);
    // An hour ahead, so the pause is still running when the request arrives.
    if (estado == Estado::Pausado)
        e->DefinirPausa(agora + Hora);
    e->FimPasso(agora);
    return e;
}

struct Linha
{
    QString texto;
    bool erro = false;
};

// Member order matters: the monitor is built from *estado and from a callback that writes to
// linhas, so it is declared last, which builds it after both and destroys it before them. The
// callback captures this, so a Servidor has to stay where it was built and must not be moved.
struct Servidor
{
    std::unique_ptr<EstadoDespacho> estado;
    QList<Linha> linhas;
    std::unique_ptr<ServidorMonitor> monitor;

    explicit Servidor(std::unique_ptr<EstadoDespacho> e)
        : estado(std::move(e))
        , monitor(
              std::make_unique<ServidorMonitor>(*estado, Intervalo, Versao, [this](const QString &texto, bool erro) {
                  linhas.append({ texto, erro });
              }))
    { }
};

} // namespace

// Lets addColumn and QFETCH carry the enum as a test column. The macro has to stand outside any
// namespace, hence its place after the anonymous one and the full name of the type.
Q_DECLARE_METATYPE(EstadoDespacho::Estado)

// The health and metrics server, asked over real HTTP on loopback about a state set by hand.
class TestServidorMonitor : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void saude_data();
    void saude();
    void camposSaude();
    void camposSaudeVazios();
    void metricas();
    void metricasDesconhecidas();
    void outrosPedidos_data();
    void outrosPedidos();
    void portaOcupada();
    void configurado_data();
    void configurado();
    void soLoopback();
};

void TestServidorMonitor::saude_data()
{
    QTest::addColumn<Estado>("estado");
    QTest::addColumn<int>("codigo");
    QTest::addColumn<QString>("palavra");
    QTest::newRow("ok") << Estado::Ok << 200 << "ok";
    // A pause is the program doing its job.
    QTest::newRow("pausado") << Estado::Pausado << 200 << "pausado";
    // These three expect 503, so a probe that looks at the status code alone can tell them from ok
    // and pausado, which both give 200.
    QTest::newRow("sem_whatsapp") << Estado::SemWhatsApp << 503 << "sem_whatsapp";
    QTest::newRow("sem_banco") << Estado::SemBanco << 503 << "sem_banco";
    QTest::newRow("parado") << Estado::Parado << 503 << "parado";
}

void TestServidorMonitor::saude()
{
    QFETCH(Estado, estado);
    QFETCH(int, codigo);
    QFETCH(QString, palavra);
    Servidor s(estadoEm(estado));
    // Port 0 lets the system pick a free one, so tests can run side by side; porta() then gives
    // the real number for the request.
    QVERIFY(s.monitor->Iniciar(0));

    const RespostaHttp r = pedirMonitor(s.monitor->porta(), QStringLiteral("/health"));
    QCOMPARE(r.codigo, codigo);
    // Compared whole, so even an added charset parameter would fail here.
    QCOMPARE(r.tipo, QByteArray("application/json"));
    QCOMPARE(r.json().value(QStringLiteral("estado")).toString(), palavra);
    // Neither Iniciar on a free port nor a request says anything. The line announcing the address
    // is expected only in configurado, where IniciarConfigurado starts the server.
    QVERIFY(s.linhas.isEmpty());
}

void TestServidorMonitor::camposSaude()
{
    const qint64 agora = QDateTime::currentMSecsSinceEpoch();
    auto e = std::make_unique<EstadoDespacho>(agora - Hora);
    e->DefinirWhatsApp(true, QStringLiteral("5511988887777"));
    // The start of the pass is what "ultimo_passo" shows, not its end: this value is
    // 2027-01-15T08:00:00.123Z and appears as 08:00:00Z, while FimPasso below gets the current
    // time.
    e->InicioPasso(1'800'000'000'123);
    e->DefinirFonte(true, 7);
    // Milliseconds are cut, not rounded: 1,800,000,001.999 s is expected as 08:00:01Z and not
    // 08:00:02Z.
    e->ContarEntregue(1'800'000'001'999);
    // 2100-01-01T00:00:00Z, a fixed instant far enough ahead for the pause to be running and its
    // text to be known beforehand.
    e->DefinirPausa(4'102'444'800'000);
    e->FimPasso(agora); // a pass that has just ended, whatever its start said
    Servidor s(std::move(e));
    QVERIFY(s.monitor->Iniciar(0));

    const RespostaHttp r = pedirMonitor(s.monitor->porta(), QStringLiteral("/health"));
    QCOMPARE(r.codigo, 200);
    // The whole object is compared, so a field added to or dropped from /health has to be changed
    // here too. The order of the keys does not matter to QJsonObject.
    const QJsonObject esperado {
        { QStringLiteral("estado"), QStringLiteral("pausado") },
        { QStringLiteral("whatsapp"), QStringLiteral("5511988887777") },
        { QStringLiteral("ultimo_passo"), QStringLiteral("2027-01-15T08:00:00Z") },
        { QStringLiteral("ultimo_envio"), QStringLiteral("2027-01-15T08:00:01Z") },
        { QStringLiteral("pausado_ate"), QStringLiteral("2100-01-01T00:00:00Z") },
        { QStringLiteral("pendentes"), 7 },
        { QStringLiteral("versao"), Versao },
    };
    QCOMPARE(r.json(), esperado);
}

// What is not known yet, and a pause that has run out, are null; an unlinked program names no number.
void TestServidorMonitor::camposSaudeVazios()
{
    const qint64 agora = QDateTime::currentMSecsSinceEpoch();
    // Created just now, so the missing pass does not yet count as "parado" and the missing link
    // decides the state.
    auto e = std::make_unique<EstadoDespacho>(agora);
    // Ended a second ago: it must neither make the state "pausado" nor be shown as a date.
    e->DefinirPausa(agora - 1000);
    Servidor s(std::move(e));
    QVERIFY(s.monitor->Iniciar(0));

    const RespostaHttp r = pedirMonitor(s.monitor->porta(), QStringLiteral("/health"));
    QCOMPARE(r.codigo, 503);
    // QString() is stored as a JSON string, which is not equal to null: "whatsapp" stays a string
    // while unlinked, unlike the four fields below it.
    const QJsonObject esperado {
        { QStringLiteral("estado"), QStringLiteral("sem_whatsapp") },
        { QStringLiteral("whatsapp"), QString() },
        { QStringLiteral("ultimo_passo"), QJsonValue::Null },
        { QStringLiteral("ultimo_envio"), QJsonValue::Null },
        { QStringLiteral("pausado_ate"), QJsonValue::Null },
        { QStringLiteral("pendentes"), QJsonValue::Null },
        { QStringLiteral("versao"), Versao },
    };
    QCOMPARE(r.json(), esperado);
}

void TestServidorMonitor::metricas()
{
    const qint64 agora = QDateTime::currentMSecsSinceEpoch();
    const qint64 passo = 1'800'000'000'123; // whole seconds and milliseconds both shown
    auto e = std::make_unique<EstadoDespacho>(agora);
    e->DefinirWhatsApp(true, QStringLiteral("5511988887777"));
    e->InicioPasso(passo);
    e->DefinirFonte(true, 42);
    e->DefinirPausa(agora + Hora);
    e->DefinirEmVoo(3);
    e->DefinirMemoriaNavegador(123456789);
    // The counters get amounts that all differ (9, 8, 5, 3, 1, 4 and 6), so a value printed under
    // another counter's name is noticed.
    for (int i = 0; i < 9; ++i)
        e->ContarEntregue(agora);
    // Takes the amount to add, so one call gives 8; ContarEntregue takes the time of the delivery
    // and counts one per call.
    e->ContarConfirmado(8);
    for (int i = 0; i < 5; ++i)
        e->ContarFalha(AlcanceErro::Destino);
    for (int i = 0; i < 2; ++i)
        e->ContarFalha(AlcanceErro::Conta);
    // Counted under the "conta" label: the 2 above plus this 1 give the 3 expected below, with no
    // label of its own.
    e->ContarFalha(AlcanceErro::Restricao);
    e->ContarAbandonado();
    for (int i = 0; i < 4; ++i)
        e->ContarTimeout();
    for (int i = 0; i < 6; ++i)
        e->ContarReenvioEvitado();
    Servidor s(std::move(e));
    QVERIFY(s.monitor->Iniciar(0));

    const RespostaHttp r = pedirMonitor(s.monitor->porta(), QStringLiteral("/metrics"));
    QCOMPARE(r.codigo, 200);
    QCOMPARE(r.tipo, QByteArray("text/plain; version=0.0.4; charset=utf-8"));
    const MetricasLidas m = lerMetricas(r.corpo);
    QVERIFY2(m.problemas.isEmpty(), qPrintable(m.problemas.join(u'\n')));
    // Values are compared as text, so their format counts too: 1,800,000,000,123 ms must come out
    // as 1800000000.123, and an exponent or a rounded figure would fail.
    const QMap<QString, QString> esperadas {
        { QStringLiteral("dravolen_entregues_total"), QStringLiteral("9") },
        { QStringLiteral("dravolen_confirmados_total"), QStringLiteral("8") },
        { QStringLiteral("dravolen_falhas_total{alcance=\"destino\"}"), QStringLiteral("5") },
        // A restriction is the account's.
        { QStringLiteral("dravolen_falhas_total{alcance=\"conta\"}"), QStringLiteral("3") },
        { QStringLiteral("dravolen_abandonados_total"), QStringLiteral("1") },
        { QStringLiteral("dravolen_timeouts_total"), QStringLiteral("4") },
        { QStringLiteral("dravolen_reenvios_evitados_total"), QStringLiteral("6") },
        { QStringLiteral("dravolen_pendentes"), QStringLiteral("42") },
        { QStringLiteral("dravolen_em_voo"), QStringLiteral("3") },
        { QStringLiteral("dravolen_whatsapp_conectado"), QStringLiteral("1") },
        { QStringLiteral("dravolen_pausado"), QStringLiteral("1") },
        { QStringLiteral("dravolen_ultimo_passo_timestamp_seconds"), QStringLiteral("1800000000.123") },
        { QStringLiteral("dravolen_memoria_navegador_bytes"), QStringLiteral("123456789") },
    };
    // Equality of the whole maps also catches a sample that is not listed above.
    QCOMPARE(m.amostras, esperadas);
    // The type follows from the name: a family ending in _total must be a counter, any other a
    // gauge, and each one needs its HELP line as well.
    for (const QString &familia : m.tipos.keys()) {
        QCOMPARE(m.tipos.value(familia),
            familia.endsWith(QLatin1String("_total")) ? QStringLiteral("counter") : QStringLiteral("gauge"));
        QVERIFY2(m.ajudas.contains(familia), qPrintable(familia));
    }
    // 12 families for 13 samples, because the two dravolen_falhas_total samples differ only in
    // their label.
    QCOMPARE(m.tipos.size(), 12);
}

// A gauge whose value is not known has no sample (a scraper sees no value rather than a made-up one);
// counters start at zero.
void TestServidorMonitor::metricasDesconhecidas()
{
    Servidor s(std::make_unique<EstadoDespacho>(QDateTime::currentMSecsSinceEpoch()));
    QVERIFY(s.monitor->Iniciar(0));

    const RespostaHttp r = pedirMonitor(s.monitor->porta(), QStringLiteral("/metrics"));
    QCOMPARE(r.codigo, 200);
    const MetricasLidas m = lerMetricas(r.corpo);
    QVERIFY2(m.problemas.isEmpty(), qPrintable(m.problemas.join(u'\n')));
    // Families without a sample still announce their TYPE, so the count is the same as with
    // everything known.
    QCOMPARE(m.tipos.size(), 12);
    for (const char *ausente :
        { "dravolen_pendentes", "dravolen_ultimo_passo_timestamp_seconds", "dravolen_memoria_navegador_bytes" })
        QVERIFY2(!m.amostras.contains(QLatin1String(ausente)), ausente);
    // value() gives an empty string for a missing key, so comparing with "0" also proves that the
    // sample is there. The last three are gauges that do have a known value from the start.
    for (const char *zero : { "dravolen_entregues_total", "dravolen_falhas_total{alcance=\"conta\"}", "dravolen_em_voo",
             "dravolen_whatsapp_conectado", "dravolen_pausado" })
        QCOMPARE(m.amostras.value(QLatin1String(zero)), QStringLiteral("0"));
}

void TestServidorMonitor::outrosPedidos_data()
{
    QTest::addColumn<QByteArray>("metodo");
    QTest::addColumn<QString>("caminho");
    QTest::newRow("POST /health") << QByteArray("POST") << "/health";
    QTest::newRow("PUT /metrics") << QByteArray("PUT") << "/metrics";
    QTest::newRow("DELETE /health") << QByteArray("DELETE") << "/health";
    // HEAD is refused too, although it only reads: GET is the one method served.
    QTest::newRow("HEAD /metrics") << QByteArray("HEAD") << "/metrics";
    QTest::newRow("GET /") << QByteArray("GET") << "/";
    QTest::newRow("GET /healthz") << QByteArray("GET") << "/healthz";
    // This row and the two after it show that the path must match exactly, with no trailing slash,
    // no longer path and no other letter case.
    QTest::newRow("GET /health/") << QByteArray("GET") << "/health/";
    QTest::newRow("GET /metrics/x") << QByteArray("GET") << "/metrics/x";
    QTest::newRow("GET /HEALTH") << QByteArray("GET") << "/HEALTH";
}

// Anything but the two reads is 404, and no request changes the state.
void TestServidorMonitor::outrosPedidos()
{
    QFETCH(QByteArray, metodo);
    QFETCH(QString, caminho);
    Servidor s(estadoEm(Estado::Ok));
    // Brings the count to 1, so a request that reset it to zero would show in the comparison
    // below.
    s.estado->ContarEntregue(QDateTime::currentMSecsSinceEpoch());
    QVERIFY(s.monitor->Iniciar(0));
    const EstadoDespacho::Retrato antes = s.estado->retrato();

    // A request that gets no answer in time gives code 0, so 404 also proves that the server
    // replied.
    QCOMPARE(pedirMonitor(s.monitor->porta(), caminho, metodo).codigo, 404);

    const EstadoDespacho::Retrato depois = s.estado->retrato();
    QCOMPARE(depois.entregues, antes.entregues);
    QCOMPARE(depois.ultimoPassoMs, antes.ultimoPassoMs);
    QCOMPARE(depois.whatsappConectado, antes.whatsappConectado);
    // The server still answers after it.
    QCOMPARE(pedirMonitor(s.monitor->porta(), QStringLiteral("/health")).codigo, 200);
}

// A port already taken: one line, and the program goes on without the server.
void TestServidorMonitor::portaOcupada()
{
    QTcpServer ocupante;
    // The system picks the port and ocupante keeps it until the test ends, so the clash is certain
    // whatever else runs on the machine.
    QVERIFY(ocupante.listen(QHostAddress::LocalHost));
    const quint16 porta = ocupante.serverPort();
    Servidor s(estadoEm(Estado::Ok));

    QVERIFY(!s.monitor->Iniciar(porta));

    // After a failed start porta() gives 0, not the port that was asked for.
    QCOMPARE(s.monitor->porta(), quint16(0));
    QCOMPARE(s.linhas.size(), 1);
    QVERIFY(s.linhas.at(0).erro);
    // Only the start and the end of the line are checked; what stands between the parentheses is
    // left open.
    const QString inicio = QStringLiteral("Monitor não iniciado: a porta %1 de 127.0.0.1 está em uso (").arg(porta);
    QVERIFY2(s.linhas.at(0).texto.startsWith(inicio), qPrintable(s.linhas.at(0).texto));
    QVERIFY2(
        s.linhas.at(0).texto.endsWith(QLatin1String("). O programa segue sem ele.")), qPrintable(s.linhas.at(0).texto));
    // The one that holds the port is left alone.
    QVERIFY(ocupante.isListening());
}

void TestServidorMonitor::configurado_data()
{
    QTest::addColumn<QString>("porta"); // Config.ini's value; "LIVRE": a free port, "OCUPADA": a taken one
    QTest::addColumn<bool>("servidor");
    QTest::addColumn<QString>("linha"); // start of the one line said; empty: none
    // A null porta stands for a file without the section. Like 0 and a negative number, it means
    // no server and no line said.
    QTest::newRow("sem seção") << QString() << false << QString();
    QTest::newRow("0") << "0" << false << QString();
    QTest::newRow("negativa") << "-1" << false << QString();
    QTest::newRow("livre") << "LIVRE" << true << "Monitor em http://127.0.0.1:";
    QTest::newRow("ocupada") << "OCUPADA" << false << "Monitor não iniciado: a porta ";
    // Cut to 16 bits, 70000 would become 4464, a valid port, so the message expected here requires
    // the range check to come before any narrowing.
    QTest::newRow("grande demais") << "70000" << false
                                   << "Monitor não iniciado: a porta 70000 não é válida (de 1 a 65535).";
}

// Section Monitor of Config.ini, read at start.
void TestServidorMonitor::configurado()
{
    QFETCH(QString, porta);
    QFETCH(bool, servidor);
    QFETCH(QString, linha);
    QTemporaryDir dados;
    QVERIFY(dados.isValid());
    // Has to come before IniciarConfigurado, which is given no path and can find this Config.ini
    // only through the data folder.
    TestServers::usarPastaDados(dados.path());
    QTcpServer ocupante;
    // Both words need a real port number, which listening provides. For LIVRE the socket is closed
    // again at once; for OCUPADA it goes on listening while the server tries to start. Of these
    // two rows only LIVRE expects a server, so that flag decides.
    if (porta == QLatin1String("LIVRE") || porta == QLatin1String("OCUPADA")) {
        QVERIFY(ocupante.listen(QHostAddress::LocalHost));
        porta = QString::number(ocupante.serverPort());
        if (servidor)
            ocupante.close();
    }
    QVERIFY(TestServers::escreverConfig(
        dados.path(), porta.isNull() ? QString() : QStringLiteral("[Monitor]\nPorta=%1\n").arg(porta)));
    const auto estado = estadoEm(Estado::Ok);
    QStringList linhas;

    // Returns null whenever no server runs, be it turned off, refused or unable to listen. estado
    // and linhas are declared before the monitor so that they outlive it.
    const std::unique_ptr<ServidorMonitor> monitor = ServidorMonitor::IniciarConfigurado(
        *estado, Intervalo, Versao, [&linhas](const QString &texto, bool) { linhas << texto; });

    QCOMPARE(bool(monitor), servidor);
    QCOMPARE(linhas.size(), linha.isEmpty() ? 0 : 1);
    if (!linha.isEmpty())
        QVERIFY2(linhas.at(0).startsWith(linha), qPrintable(linhas.at(0)));
    if (monitor) {
        // The server must listen on the configured port itself, not on another one picked for it.
        QCOMPARE(monitor->porta(), quint16(porta.toUInt()));
        QCOMPARE(pedirMonitor(monitor->porta(), QStringLiteral("/health")).codigo, 200);
    }
}

// Bound to the loopback address alone: the answers name the linked account.
void TestServidorMonitor::soLoopback()
{
    Servidor s(estadoEm(Estado::Ok));
    QVERIFY(s.monitor->Iniciar(0));
    QCOMPARE(enderecosEscutando(s.monitor->porta()), QStringList { QStringLiteral("127.0.0.1") });
}

// Runs the tests under a QCoreApplication, which gives the event loop that sockets need without a
// display. The moc file is included below because the Q_OBJECT class is declared in this source
// file.
QTEST_GUILESS_MAIN(TestServidorMonitor)
#include "TestServidorMonitor.moc"
