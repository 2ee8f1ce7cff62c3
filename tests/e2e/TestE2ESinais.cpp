#include "common/SqlTeste.h"
#include "common/TestServers.h"
#include "e2e/Programa.h"
#include "platform/DravolenError.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <csignal>

namespace {

constexpr int Prazo = 90000; // the first tick comes 10 s after the link; machines are shared
// The end itself is quick (a pass stops at its next anti-ban step); this only catches a program that
// does not end at all.
constexpr int PrazoFim = 30000;
constexpr int Linhas = 6;

// Config.ini of `pasta` pointed at `driver` (PG, FB, or FB on a local file) with a table of its own and
// the sandbox engine, which never acknowledges: every row handed over stays at 2.
QString prepararBase(const QString &pasta, const QString &driver)
{
    TestServers::usarPastaDados(pasta);
    TestServers::Servidor servidor;
    QString driverId = driver;
    if (driver == QLatin1String("PG")) {
        servidor = TestServers::postgres();
    } else if (driver == QLatin1String("FB")) {
        servidor = TestServers::firebird();
    } else {
        servidor = TestServers::firebirdLocal(pasta);
        driverId = QStringLiteral("FB");
        if (servidor.database.isEmpty())
            throw DravolenError(QStringLiteral("Firebird local template not copied"));
    }
    static int usos = 0;
    const QString tabela = QStringLiteral("SINAIS_%1_%2").arg(QCoreApplication::applicationPid()).arg(++usos);
    const QString extra = QStringLiteral("[Mapeamento]\r\nTabela=%1\r\n[Config]\r\nMinDelaySec=1\r\nMaxDelaySec=1\r\n"
                                         "[WhatsApp]\r\nMotor=SIMULADOR\r\n[Simulador]\r\nConectarAposMs=50\r\nAck=0")
                              .arg(tabela);
    if (!TestServers::escreverBanco(pasta, driverId, servidor, extra))
        throw DravolenError(QStringLiteral("Config.ini not written in ") + pasta);
    SqlTeste::executar(QStringLiteral("CREATE TABLE %1 (ID INTEGER NOT NULL PRIMARY KEY, DESTINO VARCHAR(50), "
                                      "TEXTO VARCHAR(1000), ARQUIVO BLOB, NOME_ARQUIVO VARCHAR(255), STATUS INTEGER, "
                                      "DATA_PROCESSADO DATE, HORA_PROCESSADO TIME)")
                           .arg(tabela)
                           .replace(QStringLiteral("BLOB"),
                               driver == QLatin1String("PG") ? QStringLiteral("BYTEA") : QStringLiteral("BLOB")));
    for (int id = 1; id <= Linhas; ++id)
        SqlTeste::executar(
            QStringLiteral("INSERT INTO %1 (ID, DESTINO, TEXTO, STATUS) VALUES (?, ?, ?, 0)").arg(tabela),
            { id, QStringLiteral("+5511999990001"), QStringLiteral("Mensagem %1").arg(id) });
    return tabela;
}

int contar(const QString &tabela, const QString &where)
{
    return SqlTeste::valor(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(tabela, where)).toInt();
}

} // namespace

// The system's requests to end (a service manager, a logoff, Ctrl+C) on the real program: the normal
// end with its line and exit code 0, also once the Firebird client library has installed handlers of
// its own; rows left awaiting confirmation go back to the queue at the next start.
class TestE2ESinais : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void encerraComoOMenu_data();
    void encerraComoOMenu();
};

void TestE2ESinais::encerraComoOMenu_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<int>("sinal");
    QTest::addColumn<bool>("noPasso"); // false: idle, after the link and the start-up check

    for (const char *driver : { "PG", "FB", "FB local" }) {
        QTest::addRow("%s, SIGTERM, ocioso", driver) << driver << SIGTERM << false;
        QTest::addRow("%s, SIGTERM, no passo", driver) << driver << SIGTERM << true;
    }
    QTest::newRow("FB, SIGINT, no passo") << "FB" << SIGINT << true;
    QTest::newRow("FB local, SIGHUP, ocioso") << "FB local" << SIGHUP << false;
    QTest::newRow("PG, SIGHUP, no passo") << "PG" << SIGHUP << true;
}

void TestE2ESinais::encerraComoOMenu()
{
    QFETCH(QString, driver);
    QFETCH(int, sinal);
    QFETCH(bool, noPasso);

    QTemporaryDir dados;
    QString tabela;
    try {
        tabela = prepararBase(dados.path(), driver);
    } catch (const DravolenError &e) {
        QFAIL(qPrintable(TestServers::falha(driver, e.message())));
    }
    const char *nome = sinal == SIGTERM ? "SIGTERM" : sinal == SIGINT ? "SIGINT" : "SIGHUP";

    {
        Programa p(dados.path());
        QVERIFY(p.iniciar());
        QTRY_VERIFY_WITH_TIMEOUT(p.temLinha("[INFO] WHATSAPP CONECTADO!"), Prazo);
        if (noPasso) {
            // A second hand-over: the pass is in its anti-ban wait or its next row.
            QTRY_VERIFY_WITH_TIMEOUT(p.contarLinhasComecando("[INFO] >>> Enviando (DB) para ") >= 2, Prazo);
        }
        p.sinalizar(sinal);
        QVERIFY2(p.terminou(PrazoFim), qPrintable(p.erros()));
        QCOMPARE(p.codigo(), 0);
        QVERIFY2(p.temLinha(QStringLiteral("[INFO] Encerramento solicitado pelo sistema (%1).").arg(nome)),
            qPrintable(p.erros()));
        QVERIFY2(p.temLinha("[INFO] Encerrando aplicação..."), qPrintable(p.erros()));
        QVERIFY(!p.erros().contains(QStringLiteral("connection shutdown")));
        // Seconds after the link: the number is logged once, though the window asks for it again.
        if (noPasso)
            QCOMPARE(p.contarLinhasComecando("[INFO] Número Autenticado: "), 1);
    }

    TestServers::usarPastaDados(dados.path());
    const int aguardando = contar(tabela, QStringLiteral("STATUS = 2"));
    if (noPasso)
        QVERIFY(aguardando >= 1);
    else
        QCOMPARE(contar(tabela, QStringLiteral("STATUS = 0")), Linhas);

    // The next start keeps what was left awaiting confirmation (every hand-over is journaled) until
    // WhatsApp says whether it has the messages, and ends the same way.
    Programa p(dados.path());
    QVERIFY(p.iniciar());
    QTRY_VERIFY_WITH_TIMEOUT(p.temLinha("[INFO] WHATSAPP CONECTADO!"), Prazo);
    if (aguardando > 0)
        QVERIFY2(p.temLinha(QStringLiteral("[INFO] %1 envio(s) sem confirmação da execução anterior aguardando "
                                           "consulta ao WhatsApp.")
                                .arg(aguardando)),
            qPrintable(p.erros()));
    p.sinalizar(SIGTERM);
    QVERIFY2(p.terminou(PrazoFim), qPrintable(p.erros()));
    QCOMPARE(p.codigo(), 0);

    TestServers::usarPastaDados(dados.path());
    try {
        SqlTeste::executar(QStringLiteral("DROP TABLE ") + tabela);
    } catch (const DravolenError &) { }
}

QTEST_GUILESS_MAIN(TestE2ESinais)
#include "TestE2ESinais.moc"
