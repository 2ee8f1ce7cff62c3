#include "common/TestServers.h"
#include "dispatch/BancoEnvio.h"
#include "e2e/Programa.h"
#include "platform/DravolenError.h"
#include "whatsapp/web/StandinServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <csignal>
#include <memory>
#include <unistd.h>

namespace {

constexpr int Prazo = 90000; // the first tick comes 10 s after the link; machines are shared
constexpr int PrazoFim = 30000; // catches a program that does not end at all

const QString SecoesSimulador = QStringLiteral("[Config]\r\nMinDelaySec=0\r\nMaxDelaySec=0\r\n[WhatsApp]\r\n"
                                               "Motor=SIMULADOR\r\n[Simulador]\r\nConectarAposMs=50\r\n"
                                               "AckAposMs=50\r\nAck=1");

// The program as a service manager starts it on a machine without a display.
std::unique_ptr<Programa> servico(const QString &pastaDados)
{
    auto p = std::make_unique<Programa>(pastaDados);
    for (const char *variavel : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        p->removerAmbiente(QString::fromLatin1(variavel));
    p->definirArgumentos({ QStringLiteral("--servico") });
    return p;
}

QString lerQrCode(const QString &arquivo)
{
    QProcess leitor;
    leitor.start(QStandardPaths::findExecutable(QStringLiteral("zbarimg")),
        { QStringLiteral("--raw"), QStringLiteral("-q"), arquivo });
    if (!leitor.waitForFinished(30000))
        return QStringLiteral("(zbarimg did not end)");
    return QString::fromUtf8(leitor.readAllStandardOutput()).trimmed();
}

void encerrarComSigterm(Programa &p)
{
    p.sinalizar(SIGTERM);
    QVERIFY2(p.terminou(PrazoFim), qPrintable(p.erros()));
    QCOMPARE(p.codigo(), 0);
    QVERIFY2(p.temLinha("[INFO] Encerramento solicitado pelo sistema (SIGTERM)."), qPrintable(p.erros()));
    QVERIFY(p.temLinha("[INFO] Encerrando aplicação..."));
}

} // namespace

// `dravolen --servico`: the real program without any display, window, tray or box.
class TestE2EServico : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void enviaSemTela();
    void semFonteDeDados_data();
    void semFonteDeDados();
    void qrCodeSemTela();
};

// Rows go and are confirmed with nothing to show them on; a box (the second program's) is a line and
// never holds the program; a signal ends it as always.
void TestE2EServico::enviaSemTela()
{
    QTemporaryDir dados;
    TestServers::usarPastaDados(dados.path());
    QString erroBase;
    const std::unique_ptr<BancoEnvio> base
        = criarBancoEnvio(erroBase, dados.path(), "SQLITE", dados.filePath("base.db"), SecoesSimulador);
    QVERIFY2(base, qPrintable(erroBase));
    base->inserirVarios(1, 3, QStringLiteral("+5511999990001"));

    const std::unique_ptr<Programa> p = servico(dados.path());
    QVERIFY(p->iniciar());
    QTRY_VERIFY2_WITH_TIMEOUT(base->contar(QStringLiteral("STATUS = 1")) == 3, qPrintable(p->erros()), Prazo);
    QVERIFY(p->temLinha("[INFO] Conexão OK! Sistema Operacional."));
    QVERIFY(p->temLinha("[INFO] WHATSAPP CONECTADO!"));
    // The sandbox showed a code and scanned it: no picture of it is left.
    QVERIFY(!QFile::exists(QDir(dados.path()).filePath(QStringLiteral("Dravolen/qrcode.png"))));

    // The desktop's answer to a second program is a box, which would wait for a click for ever.
    const std::unique_ptr<Programa> segundo = servico(dados.path());
    QVERIFY(segundo->iniciar());
    QVERIFY2(segundo->terminou(PrazoFim), qPrintable(segundo->erros()));
    QCOMPARE(segundo->codigo(), 0);
    QVERIFY2(
        segundo->contarLinhasComecando("[INFO] O Dravolen já está em execução.") >= 1, qPrintable(segundo->erros()));

    encerrarComSigterm(*p);
}

// No data source: a line instead of the question, the check again at each interval (shortened here)
// until Config.ini names one, and a signal ends the wait.
void TestE2EServico::semFonteDeDados_data()
{
    QTest::addColumn<bool>("configurarDepois"); // false: the signal comes during the wait

    QTest::newRow("configured meanwhile") << true;
    QTest::newRow("signal during the wait") << false;
}

void TestE2EServico::semFonteDeDados()
{
    QFETCH(bool, configurarDepois);

    QTemporaryDir dados;
    TestServers::usarPastaDados(dados.path());
    QVERIFY(TestServers::escreverConfig(dados.path(), SecoesSimulador));
    const std::unique_ptr<Programa> p = servico(dados.path());
    // Without the shortening, the next check would come only in a minute: a signal must end the wait.
    if (configurarDepois)
        p->definirAmbiente(QStringLiteral("DRAVOLEN_VERIFICACAO_SERVICO_MS"), QStringLiteral("200"));
    QVERIFY(p->iniciar());
    const QString linha = QStringLiteral("[INFO] Configure a fonte de dados em %1. Nova tentativa em %2 s.")
                              .arg(QDir::toNativeSeparators(TestServers::caminhoConfig(dados.path())))
                              .arg(configurarDepois ? 1 : 60);
    QTRY_VERIFY2_WITH_TIMEOUT(p->temLinha(linha), qPrintable(p->erros()), Prazo);
    QVERIFY(p->temLinha("[ERRO] Falha na conexão: Nenhuma fonte de dados configurada (Config.ini, seção [Banco])."));
    QVERIFY(!p->erros().contains(QStringLiteral("configurar agora")));

    if (configurarDepois) {
        QString erroBase;
        const std::unique_ptr<BancoEnvio> base
            = criarBancoEnvio(erroBase, dados.path(), "SQLITE", dados.filePath("base.db"), SecoesSimulador);
        QVERIFY2(base, qPrintable(erroBase));
        base->inserirVarios(1, 1, QStringLiteral("+5511999990001"));
        QTRY_VERIFY2_WITH_TIMEOUT(
            p->temLinha("[INFO] Conexão OK! Sistema Operacional."), qPrintable(p->erros()), Prazo);
        // Said once, though tried again every 200 ms.
        QCOMPARE(p->contarLinhasComecando("[INFO] Configure a fonte de dados em "), 1);
        QTRY_VERIFY2_WITH_TIMEOUT(base->status(1) == 1, qPrintable(p->erros()), Prazo);
    }
    encerrarComSigterm(*p);
}

// Linking a phone with nothing but the service's output: the code as a picture in the data folder and
// as text on standard error, the file gone once linked. The WEB engine against the stand-in WhatsApp
// Web, as root without the tests' own switch for Chromium's sandbox: the program turns it off itself.
void TestE2EServico::qrCodeSemTela()
{
    StandinServer standin;
    QVERIFY(standin.listen());
    QTemporaryDir dados;
    TestServers::usarPastaDados(dados.path());
    QString erroBase;
    const std::unique_ptr<BancoEnvio> base
        = criarBancoEnvio(erroBase, dados.path(), "SQLITE", dados.filePath("base.db"));
    QVERIFY2(base, qPrintable(erroBase));

    const std::unique_ptr<Programa> p = servico(dados.path());
    p->definirAmbiente(
        QStringLiteral("DRAVOLEN_WHATSAPP_WEB_SUBSTITUTO"), standin.url(QStringLiteral("/?link=server")).toString());
    if (::geteuid() == 0)
        p->removerAmbiente(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
    // Under AddressSanitizer, the page's teardown inside libQt6WebEngineCore (WebContentsAdapter's
    // destructor) deletes one of Chromium's objects through a type of another size; nothing of ours is
    // on that stack, and the check stays on for everything else.
    if (qEnvironmentVariableIsSet("ASAN_OPTIONS"))
        p->definirAmbiente(QStringLiteral("ASAN_OPTIONS"),
            qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":new_delete_type_mismatch=0"));
    QVERIFY(p->iniciar());

    const QString arquivo = QDir(dados.path()).filePath(QStringLiteral("Dravolen/qrcode.png"));
    QTRY_VERIFY2_WITH_TIMEOUT(
        p->temLinha(QStringLiteral("[INFO] Escaneie o QRCode: ") + QDir::toNativeSeparators(arquivo)),
        qPrintable(p->erros()), Prazo);
    QCOMPARE(lerQrCode(arquivo), QStringLiteral("qr-1"));
    // The code as text, written right after that line: the top of the finder patterns, light margin first
    // (as ink).
    const QString topo = QString(4, QChar(0x2588)) + u' ' + QString(5, QChar(0x2584)) + u' ';
    QTRY_VERIFY2_WITH_TIMEOUT(p->erros().contains(QStringLiteral("\n") + topo), qPrintable(p->erros()), Prazo);

    standin.setLinkUser(QStringLiteral("5511988887777@c.us"));
    QTRY_VERIFY2_WITH_TIMEOUT(p->temLinha("[INFO] WHATSAPP CONECTADO!"), qPrintable(p->erros()), Prazo);
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(arquivo), 10000);
    encerrarComSigterm(*p);
}

QTEST_GUILESS_MAIN(TestE2EServico)
#include "TestE2EServico.moc"
