#include "app/ConsoleEventos.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QThread>
#include <QtTest/QtTest>
#include <cstdio>
#include <vector>

namespace {

const QString PrimeiraLinha = QStringLiteral("Aguardando início do serviço...");
const QRegularExpression Prefixo(QStringLiteral(R"(^\[\d\d:\d\d:\d\d\] \[(INFO|ERRO)\] )"));

// The text after the time and kind.
QString Texto(const QString &linha)
{
    const QRegularExpressionMatch m = Prefixo.match(linha);
    return m.hasMatch() ? linha.mid(m.capturedLength()) : QString();
}

} // namespace

class TestConsoleEventos : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void formatoDaLinha_data();
    void formatoDaLinha();
    void ecoNoFluxoDeErro();
    void variasThreadsSemPerdaEmOrdem();
    void linhaDaThreadPrincipalChegaAntesDasEnfileiradas();
    void limiteMantemPrimeiraEUltimas();
    void chamadasDepoisDoConsoleSaoDescartadas();
};

void TestConsoleEventos::formatoDaLinha_data()
{
    QTest::addColumn<QString>("msg");
    QTest::addColumn<bool>("erro");
    QTest::addColumn<QString>("esperado"); // the text after the prefix

    QTest::newRow("informação") << "Sistema Iniciado." << false << "Sistema Iniciado.";
    QTest::newRow("erro") << "Falha na conexão: x" << true << "Falha na conexão: x";
    QTest::newRow("texto vazio") << "" << false << "";
    // A value from outside cannot forge a line of the program's own.
    QTest::newRow("quebras de linha") << "Arquivo encaminhado ao WhatsApp: a\r\n[12:00:00] [INFO] b\nc\rd" << false
                                      << "Arquivo encaminhado ao WhatsApp: a\\r\\n[12:00:00] [INFO] b\\nc\\rd";
    QTest::newRow("tabulação e outros C0") << "a\tb\x01"
                                              "c\x1B[2Jd"
                                           << true << "a\\tb\\x01c\\x1B[2Jd";
    QTest::newRow("DEL e C1") << QString::fromUtf8("x\x7F\u0085\u009By") << false << "x\\x7F\\u{85}\\u{9B}y";
    QTest::newRow("separadores de linha e de parágrafo")
        << QString::fromUtf8("a\u2028b\u2029c") << false << "a\\u{2028}b\\u{2029}c";
    // Only control characters: accents, emoji, other scripts and backslashes stay as written.
    const QString comum = QString::fromUtf8("Atenção \U0001F600 \u0669 C:\\Docs\\boleto.pdf \\n");
    QTest::newRow("texto comum") << comum << false << comum;
}

void TestConsoleEventos::formatoDaLinha()
{
    QFETCH(QString, msg);
    QFETCH(bool, erro);
    QFETCH(QString, esperado);

    ConsoleEventos console(PrimeiraLinha);
    console.setEco(nullptr);
    const QString antes = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
    console.LogConsole(msg, erro);
    const QString depois = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));

    const QStringList linhas = console.linhas();
    QCOMPARE(linhas.size(), 2);
    QCOMPARE(linhas.first(), PrimeiraLinha);
    const QString primeira = linhas.at(1);
    QVERIFY2(Prefixo.match(primeira).hasMatch(), qPrintable(primeira));
    QCOMPARE(primeira.mid(11, 6), erro ? QStringLiteral("[ERRO]") : QStringLiteral("[INFO]"));
    const QString hora = primeira.mid(1, 8);
    QVERIFY2(hora == antes || hora == depois, qPrintable(hora));
    QCOMPARE(Texto(primeira), esperado);
}

void TestConsoleEventos::ecoNoFluxoDeErro()
{
    FILE *eco = std::tmpfile();
    QVERIFY(eco);
    {
        ConsoleEventos console(PrimeiraLinha);
        console.setEco(eco);
        console.LogConsole(QStringLiteral("Conexão OK! Sistema Operacional."), false);
        console.LogConsole(QStringLiteral("WhatsApp Desconectado."), true);
        console.LogConsole(QStringLiteral("Arquivo encaminhado ao WhatsApp: a\n[12:00:00] [INFO] b.txt"), false);
    }
    std::rewind(eco);
    QByteArray lido;
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, eco)) > 0)
        lido.append(buffer, qsizetype(n));
    std::fclose(eco);

    const QStringList linhas = QString::fromUtf8(lido).split(u'\n');
    QCOMPARE(linhas.size(), 4); // three lines and the empty text after the last newline
    QCOMPARE(Texto(linhas.at(0)), QStringLiteral("Conexão OK! Sistema Operacional."));
    QVERIFY(linhas.at(0).contains(QStringLiteral("[INFO]")));
    QCOMPARE(Texto(linhas.at(1)), QStringLiteral("WhatsApp Desconectado."));
    QVERIFY(linhas.at(1).contains(QStringLiteral("[ERRO]")));
    QCOMPARE(Texto(linhas.at(2)), QStringLiteral("Arquivo encaminhado ao WhatsApp: a\\n[12:00:00] [INFO] b.txt"));
    QCOMPARE(linhas.at(3), QString());
}

void TestConsoleEventos::variasThreadsSemPerdaEmOrdem()
{
    constexpr int Threads = 6;
    constexpr int PorThread = 400;
    ConsoleEventos console(PrimeiraLinha);
    console.setEco(nullptr);
    const LogConsoleFn log = console.funcao();

    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back(QThread::create([log, t] {
            for (int i = 0; i < PorThread; ++i)
                log(QStringLiteral("t%1 %2").arg(t).arg(i), i % 2 == 1);
        }));
        threads.back()->start();
    }
    for (auto &thread : threads)
        QVERIFY(thread->wait(60000));

    QTRY_COMPARE_WITH_TIMEOUT(console.linhas().size(), 1 + Threads * PorThread, 30000);

    QList<int> proximo(Threads, 0);
    const QStringList linhas = console.linhas();
    for (qsizetype k = 1; k < linhas.size(); ++k) {
        const QStringList partes = Texto(linhas.at(k)).split(u' ');
        QCOMPARE(partes.size(), 2);
        const int t = partes.at(0).mid(1).toInt();
        const int i = partes.at(1).toInt();
        QCOMPARE(i, proximo[t]); // each thread's lines in call order, none missing
        QCOMPARE(linhas.at(k).contains(QStringLiteral("[ERRO]")), i % 2 == 1);
        ++proximo[t];
    }
    QCOMPARE(proximo, QList<int>(Threads, PorThread));
}

void TestConsoleEventos::linhaDaThreadPrincipalChegaAntesDasEnfileiradas()
{
    ConsoleEventos console(PrimeiraLinha);
    console.setEco(nullptr);
    const LogConsoleFn log = console.funcao();

    std::unique_ptr<QThread> fundo(QThread::create([log] { log(QStringLiteral("de fundo"), false); }));
    fundo->start();
    QVERIFY(fundo->wait(60000));
    // Queued but not yet run: the main thread has not returned to its event loop.
    QCOMPARE(console.linhas().size(), 1);

    console.LogConsole(QStringLiteral("principal"), false);
    QCOMPARE(console.linhas().size(), 2); // added before LogConsole returned

    QTRY_COMPARE(console.linhas().size(), 3);
    QCOMPARE(Texto(console.linhas().at(1)), QStringLiteral("principal"));
    QCOMPARE(Texto(console.linhas().at(2)), QStringLiteral("de fundo"));
}

void TestConsoleEventos::limiteMantemPrimeiraEUltimas()
{
    ConsoleEventos console(PrimeiraLinha);
    console.setEco(nullptr);
    QCOMPARE(console.limite(), ConsoleEventos::LimitePadrao);
    QSignalSpy sinais(&console, &ConsoleEventos::linhasAdicionadas);

    const int total = 3 * ConsoleEventos::LimitePadrao;
    for (int i = 0; i < total; ++i)
        console.LogConsole(QString::number(i), false);

    const QStringList linhas = console.linhas();
    QCOMPARE(linhas.size(), ConsoleEventos::LimitePadrao);
    QCOMPARE(linhas.first(), PrimeiraLinha);
    QCOMPARE(Texto(linhas.at(1)), QString::number(total - ConsoleEventos::LimitePadrao + 1));
    QCOMPARE(Texto(linhas.last()), QString::number(total - 1));

    // What the window mirrors: every line in, and exactly the overflow out.
    int adicionadas = 0;
    int removidas = 0;
    for (const QList<QVariant> &sinal : std::as_const(sinais)) {
        adicionadas += int(sinal.at(0).toStringList().size());
        removidas += sinal.at(1).toInt();
    }
    QCOMPARE(adicionadas, total);
    QCOMPARE(removidas, total - (ConsoleEventos::LimitePadrao - 1));
}

void TestConsoleEventos::chamadasDepoisDoConsoleSaoDescartadas()
{
    LogConsoleFn log;
    {
        ConsoleEventos console(PrimeiraLinha);
        console.setEco(nullptr);
        log = console.funcao();
        std::unique_ptr<QThread> fundo(QThread::create([log] { log(QStringLiteral("pendente"), false); }));
        fundo->start();
        QVERIFY(fundo->wait(60000));
    } // the queued line dies with the console
    QCoreApplication::processEvents();

    std::unique_ptr<QThread> tarde(QThread::create([log] { log(QStringLiteral("tarde"), true); }));
    tarde->start();
    QVERIFY(tarde->wait(60000));
    log(QStringLiteral("principal, tarde"), false);
    QCoreApplication::processEvents();
}

QTEST_GUILESS_MAIN(TestConsoleEventos)
#include "TestConsoleEventos.moc"
