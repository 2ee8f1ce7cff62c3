#include "app/BandejaSistema.h"
#include "app/ConsoleEventos.h"
#include "app/ProportionalImage.h"
#include "app/TFrmMain.h"
#include "common/ScriptedMessageBoxes.h"
#include "config/DataFolder.h"
#include "whatsapp/SimuladorEngine.h"
#include "whatsapp/TWPPConnect.h"
#include "whatsapp/WPPQrCode.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QtTest>
#include <atomic>
#include <memory>

namespace {

const QColor Lima(0x00, 0xFF, 0x00);
const QColor Vermelho(0xFF, 0x00, 0x00);
constexpr int Espera = 20000; // generous: the component waits up to a second before each operation

// A window wired to a sandbox account, as the program builds it.
struct Ambiente
{
    explicit Ambiente(int conectarAposMs, bool servico = false)
    {
        SimuladorConfig config;
        config.ConectarAposMs = conectarAposMs;
        config.AckAposMs = 10;
        auto engine = std::make_unique<SimuladorEngine>(config);
        motor = engine.get();
        wpp = std::make_unique<TWPPConnect>();
        wpp->setEngine(std::move(engine));

        TFrmMainGanchos ganchos;
        ganchos.ModoServico = servico;
        ganchos.SolicitarEncerramento = [] {};
        ganchos.EncerrarProcesso = [](int) {};
        ganchos.BandejaDisponivel = [] { return true; };
        frm = std::make_unique<TFrmMain>(caixas, wpp.get(), std::move(ganchos));
        frm->console()->setEco(nullptr);
    }
    ~Ambiente()
    {
        frm.reset(); // the window goes first; the component outlives it, as in the program
        wpp.reset();
    }

    template <typename T> T *controle(const char *nome) const { return frm->findChild<T *>(QLatin1String(nome)); }
    QLabel *status() const { return controle<QLabel>("lblStatusWhatsapp"); }
    QColor corStatus() const { return status()->palette().color(QPalette::WindowText); }
    QWidget *painelQr() const { return controle<QWidget>("pnlQrCodeContainer"); }
    QToolButton *botao() const { return controle<QToolButton>("imgBtnAutenticarWhatsapp"); }
    bool registrou(const QString &linha) const
    {
        for (const QString &l : frm->console()->linhas())
            if (l.endsWith(linha))
                return true;
        return false;
    }

    ScriptedMessageBoxes caixas;
    SimuladorEngine *motor = nullptr;
    std::unique_ptr<TWPPConnect> wpp;
    std::unique_ptr<TFrmMain> frm;
};

QImage Imagem(const QIcon &icone)
{
    return icone.pixmap(QSize(30, 30)).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class TestLinkWhatsApp : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void configuracaoEQrCode();
    void conectarEDesconectar_data();
    void conectarEDesconectar();
    void avisoNoPainelQrCode();
    void desconexaoForcada();
    void numeroUmaVezPorConexao();
    void textoDoStatus_data();
    void textoDoStatus();
    void pausaNoStatus();
    void textoDaPausa_data();
    void textoDaPausa();
    void errosDoComponenteDeOutraThread();
    void eventosDeOutraThreadAoDestruirJanela();
    void informacaoDoMotor();
    void servicoSemTela();

private:
    QTemporaryDir m_pasta;
};

void TestLinkWhatsApp::initTestCase()
{
    QVERIFY(m_pasta.isValid());
    qputenv("DRAVOLEN_COMMON_APPDATA", m_pasta.filePath(QStringLiteral("dados")).toLocal8Bit());

    // One program folder with the pictures, one without.
    const QString imagens = m_pasta.filePath(QStringLiteral("com/Assets/Img"));
    QVERIFY(QDir().mkpath(imagens));
    QVERIFY(QDir().mkpath(m_pasta.filePath(QStringLiteral("sem"))));
    for (const char *nome : { "WhatsApp_30px_1.png", "WhatsApp_30px_2.png" })
        QVERIFY(QFile::copy(
            QStringLiteral(DRAVOLEN_APP_ASSETS "/") + QLatin1String(nome), imagens + u'/' + QLatin1String(nome)));
}

void TestLinkWhatsApp::configuracaoEQrCode()
{
    DefinirCaminhoAplicacao(m_pasta.filePath(QStringLiteral("com")) + u'/');
    Ambiente a(600000); // the sandbox never scans its code during this test

    // Settings as the window leaves them after its start-up, which asked for a QR code.
    QCOMPARE(a.wpp->InjectJS.AutoUpdate.load(), false);
    QCOMPARE(a.wpp->InjectJS.AutoUpdateTimeOut.load(), 10);
    QCOMPARE(a.wpp->Config.AutoDelay.load(), 1000);
    QCOMPARE(a.wpp->AjustNumber.DDIDefault.load(), 55);
    QCOMPARE(a.wpp->AjustNumber.LengthPhone.load(), 8);
    QCOMPARE(a.wpp->FormQrCodeType(), TFormQrCodeType::Ft_None);
    QVERIFY(a.wpp->FormQrCodeShowing());
    QVERIFY(a.registrou(QStringLiteral("[INFO] Solicitando QRCode...")));
    QCOMPARE(a.status()->text(), QStringLiteral("Escaneie o QRCode"));
    QVERIFY(a.painelQr()->isVisibleTo(a.frm.get()));
    // Something to click from the start: the disconnected picture.
    QCOMPARE(Imagem(a.botao()->icon()),
        QImage(m_pasta.filePath(QStringLiteral("com/Assets/Img/WhatsApp_30px_2.png")))
            .convertToFormat(QImage::Format_ARGB32));
    QCOMPARE(a.botao()->toolTip(), QStringLiteral("Conectar WhatsApp"));

    auto *imagem = a.controle<ProportionalImage>("FImgQrcode");
    QTRY_VERIFY_WITH_TIMEOUT(!imagem->image().isNull(), Espera);
    QVERIFY(imagem->isVisibleTo(a.frm.get()));

    // An empty code (the QR state was reset) changes nothing.
    const QImage antes = imagem->image();
    TResultQRCodeClass vazio;
    a.frm->WPPConnect1GetQrCode(&vazio);
    a.frm->WPPConnect1GetQrCode(nullptr);
    QCOMPARE(imagem->image(), antes);

    // A click while a code is already awaited asks again, and a new code replaces the old one.
    a.botao()->click();
    QCOMPARE(a.frm->console()->linhas().filter(QStringLiteral("Solicitando QRCode...")).size(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(imagem->image() != antes, Espera);
    // Passes run while the code waits to be scanned: they send nothing, and the program is seen waiting.
    QVERIFY(a.frm->tmr_enviarMensagens()->isActive());
    QVERIFY(a.caixas.shown().isEmpty());
}

void TestLinkWhatsApp::conectarEDesconectar_data()
{
    QTest::addColumn<bool>("comImagens");
    QTest::newRow("com as imagens") << true;
    QTest::newRow("sem a pasta de imagens") << false;
}

void TestLinkWhatsApp::conectarEDesconectar()
{
    QFETCH(bool, comImagens);
    const QString programa = m_pasta.filePath(comImagens ? QStringLiteral("com") : QStringLiteral("sem")) + u'/';
    DefinirCaminhoAplicacao(programa);
    Ambiente a(50);
    a.frm->show();
    QVERIFY(QTest::qWaitForWindowExposed(a.frm.get()));
    // Without its pictures the button shows a text, so there is still something to click.
    if (!comImagens) {
        QVERIFY(a.botao()->icon().isNull());
        QCOMPARE(a.botao()->text(), QStringLiteral("QR"));
    }

    // Connect: panel hidden, "ONLINE" then the status text, both in lime; timer on; into the tray.
    QTRY_VERIFY_WITH_TIMEOUT(a.registrou(QStringLiteral("[INFO] WHATSAPP CONECTADO!")), Espera);
    QTRY_COMPARE_WITH_TIMEOUT(a.status()->text(), QStringLiteral("Conectado"), Espera);
    QCOMPARE(a.corStatus(), Lima);
    QVERIFY(a.frm->tmr_enviarMensagens()->isActive());
    QVERIFY(!a.painelQr()->isVisibleTo(a.frm.get()));
    QVERIFY(a.frm->isHidden());
    QVERIFY(a.frm->bandeja()->iconeVisivel());
    QCOMPARE(a.botao()->toolTip(), QStringLiteral("Desconectar WhatsApp"));
    if (comImagens)
        QCOMPARE(Imagem(a.botao()->icon()),
            QImage(programa + "Assets/Img/WhatsApp_30px_1.png").convertToFormat(QImage::Format_ARGB32));
    else
        QCOMPARE(a.botao()->text(), QStringLiteral("Sair"));

    // The number, as the component formats it.
    auto *numero = a.controle<QLabel>("lblNumConnected");
    QTRY_VERIFY_WITH_TIMEOUT(numero->text() != QStringLiteral("---"), Espera);
    QVERIFY(!a.wpp->MyNumber().isEmpty());
    QCOMPARE(numero->text(), a.wpp->MyNumber());
    QVERIFY(a.registrou(QStringLiteral("[INFO] Número Autenticado: ") + a.wpp->MyNumber()));

    // The link button now logs out: "OFFLINE" then "Desconectado", in red; the timer stays on.
    a.botao()->click();
    QVERIFY(a.registrou(QStringLiteral("[INFO] Solicitando Logout...")));
    QTRY_VERIFY_WITH_TIMEOUT(a.registrou(QStringLiteral("[ERRO] WhatsApp Desconectado.")), Espera);
    QTRY_COMPARE_WITH_TIMEOUT(a.status()->text(), QStringLiteral("Desconectado"), Espera);
    QCOMPARE(a.corStatus(), Vermelho);
    QCOMPARE(a.botao()->toolTip(), QStringLiteral("Conectar WhatsApp"));
    if (comImagens)
        QCOMPARE(Imagem(a.botao()->icon()),
            QImage(programa + "Assets/Img/WhatsApp_30px_2.png").convertToFormat(QImage::Format_ARGB32));
    else
        QCOMPARE(a.botao()->text(), QStringLiteral("QR"));
    QVERIFY(a.frm->tmr_enviarMensagens()->isActive());
    QCOMPARE(numero->text(), a.wpp->MyNumber()); // kept until a new one arrives
    QVERIFY(a.frm->isHidden()); // the window does not move on a disconnect
    QVERIFY(a.caixas.shown().isEmpty());
}

void TestLinkWhatsApp::avisoNoPainelQrCode()
{
    DefinirCaminhoAplicacao(m_pasta.filePath(QStringLiteral("com")) + u'/');
    Ambiente a(600000);
    auto *imagem = a.controle<ProportionalImage>("FImgQrcode");
    auto *aviso = a.controle<QLabel>("FLblAvisoQrCode");
    QVERIFY(aviso);
    QTRY_VERIFY_WITH_TIMEOUT(!imagem->image().isNull(), Espera);
    QVERIFY(!aviso->isVisibleTo(a.frm.get()));

    // The engine's reason, from its own thread, takes the place of the code, which is no longer valid.
    const QString texto = QStringLiteral("Sem conexão com o WhatsApp Web.\nNova tentativa em 5 s.");
    Q_EMIT a.motor->linkNotice(texto);
    QTRY_VERIFY_WITH_TIMEOUT(aviso->isVisibleTo(a.frm.get()), Espera);
    QCOMPARE(aviso->text(), texto);
    QVERIFY(!imagem->isVisibleTo(a.frm.get()));
    QVERIFY(imagem->image().isNull());
    QVERIFY(a.painelQr()->isVisibleTo(a.frm.get()));

    // Cleared: the panel waits for the next code, which then shows as usual.
    Q_EMIT a.motor->linkNotice(QString());
    QTRY_VERIFY_WITH_TIMEOUT(!aviso->isVisibleTo(a.frm.get()), Espera);
    Q_EMIT a.motor->linkNotice(texto);
    QTRY_VERIFY_WITH_TIMEOUT(aviso->isVisibleTo(a.frm.get()), Espera);
    a.botao()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!imagem->image().isNull(), Espera);
    QVERIFY(!aviso->isVisibleTo(a.frm.get()));
    QVERIFY(imagem->isVisibleTo(a.frm.get()));
}

void TestLinkWhatsApp::desconexaoForcada()
{
    DefinirCaminhoAplicacao(m_pasta.filePath(QStringLiteral("sem")) + u'/');
    Ambiente a(50);
    QTRY_COMPARE_WITH_TIMEOUT(a.status()->text(), QStringLiteral("Conectado"), Espera);

    a.motor->simularRemocaoPeloAparelho();
    QTRY_VERIFY_WITH_TIMEOUT(a.registrou(QStringLiteral("[ERRO] Desconexão forçada pelo aparelho.")), Espera);
    QTRY_VERIFY_WITH_TIMEOUT(!a.wpp->Authenticated(), Espera);
}

void TestLinkWhatsApp::numeroUmaVezPorConexao()
{
    DefinirCaminhoAplicacao(m_pasta.filePath(QStringLiteral("sem")) + u'/');
    Ambiente a(50);
    // Counted on the component's thread; the window's handling of each event is queued after it.
    std::atomic<int> eventos { 0 };
    connect(
        a.wpp.get(), &TWPPConnect::OnGetMyNumber, this, [&eventos] { ++eventos; }, Qt::DirectConnection);
    auto linhasNumero
        = [&a] { return a.frm->console()->linhas().filter(QStringLiteral("[INFO] Número Autenticado: ")).size(); };
    // Everything the window was handed so far has run once a call queued behind it runs.
    auto janelaEmDia = [&a] {
        bool feito = false;
        QMetaObject::invokeMethod(
            a.frm.get(), [&feito] { feito = true; }, Qt::QueuedConnection);
        QTRY_VERIFY_WITH_TIMEOUT(feito, Espera);
    };

    // The engine learns the number at the connect, and the window's GetMe asks for it again.
    QTRY_VERIFY_WITH_TIMEOUT(eventos >= 2, Espera);
    janelaEmDia();
    QCOMPARE(linhasNumero(), 1);

    a.botao()->click(); // log out
    QTRY_VERIFY_WITH_TIMEOUT(a.registrou(QStringLiteral("[ERRO] WhatsApp Desconectado.")), Espera);
    const int antes = eventos;
    a.botao()->click(); // link again: a new connection logs its number again, once
    QTRY_VERIFY_WITH_TIMEOUT(eventos >= antes + 2, Espera);
    janelaEmDia();
    QCOMPARE(linhasNumero(), 2);
    QVERIFY(a.caixas.shown().isEmpty());
}

void TestLinkWhatsApp::textoDoStatus_data()
{
    QTest::addColumn<TStatusType>("status");
    QTest::addColumn<QString>("texto"); // empty: the label keeps its text

    QTest::newRow("Inject_Initialized") << TStatusType::Inject_Initialized << "Autenticado";
    QTest::newRow("Inject_Initializing") << TStatusType::Inject_Initializing << "Inicializando...";
    QTest::newRow("Server_Disconnected") << TStatusType::Server_Disconnected << "Desconectado";
    QTest::newRow("Server_Connected") << TStatusType::Server_Connected << "Conectado";
    QTest::newRow("Server_Connecting") << TStatusType::Server_Connecting << "Conectando...";
    QTest::newRow("Server_TimeOut") << TStatusType::Server_TimeOut << "Timeout";
    QTest::newRow("Server_ConnectedDown") << TStatusType::Server_ConnectedDown << "";
    QTest::newRow("Server_ConnectingReaderCode") << TStatusType::Server_ConnectingReaderCode << "";
    QTest::newRow("Inject_IsReady") << TStatusType::Inject_IsReady << "";
}

void TestLinkWhatsApp::textoDoStatus()
{
    QFETCH(TStatusType, status);
    QFETCH(QString, texto);
    const std::optional<QString> mapeado = TFrmMain::TextoStatus(status);
    QCOMPARE(mapeado.value_or(QString()), texto);
    QCOMPARE(mapeado.has_value(), !texto.isEmpty());
}

void TestLinkWhatsApp::pausaNoStatus()
{
    DefinirCaminhoAplicacao(m_pasta.filePath(QStringLiteral("sem")) + u'/');
    Ambiente a(50);
    a.frm->show();
    QTRY_COMPARE_WITH_TIMEOUT(a.status()->text(), QStringLiteral("Conectado"), Espera);
    QCOMPARE(a.corStatus(), Lima);

    // Sending paused after the account's failures: the label says until when, in amber.
    const QDateTime retomada = QDateTime::currentDateTime().addSecs(15 * 60);
    a.frm->MostrarPausaEnvios(retomada);
    QCOMPARE(a.status()->text(), TFrmMain::TextoPausaEnvios(retomada, QDateTime::currentDateTime()));
    QVERIFY(a.status()->text().startsWith(QStringLiteral("PAUSADO até ")));
    QCOMPARE(a.corStatus(), QColor(0xFF, 0xB0, 0x00));

    // The link changes meanwhile: the label keeps the pause and shows the change once it ends.
    a.botao()->click();
    QTRY_VERIFY_WITH_TIMEOUT(a.registrou(QStringLiteral("[ERRO] WhatsApp Desconectado.")), Espera);
    QVERIFY(a.status()->text().startsWith(QStringLiteral("PAUSADO até ")));
    a.frm->MostrarPausaEnvios(std::nullopt);
    QTRY_COMPARE_WITH_TIMEOUT(a.status()->text(), QStringLiteral("Desconectado"), Espera);
    QCOMPARE(a.corStatus(), Vermelho);

    // An end without a pause changes nothing.
    a.frm->MostrarPausaEnvios(std::nullopt);
    QCOMPARE(a.status()->text(), QStringLiteral("Desconectado"));
}

void TestLinkWhatsApp::textoDaPausa_data()
{
    QTest::addColumn<QString>("retomada");
    QTest::addColumn<QString>("texto");
    QTest::newRow("today") << "2030-01-15 14:35"
                           << "PAUSADO até 14:35";
    QTest::newRow("tomorrow") << "2030-01-16 00:05"
                              << "PAUSADO até 16/01 00:05";
}

void TestLinkWhatsApp::textoDaPausa()
{
    QFETCH(QString, retomada);
    QFETCH(QString, texto);
    const QString formato = QStringLiteral("yyyy-MM-dd HH:mm");
    QCOMPARE(TFrmMain::TextoPausaEnvios(QDateTime::fromString(retomada, formato),
                 QDateTime::fromString(QStringLiteral("2030-01-15 23:50"), formato)),
        texto);
}

void TestLinkWhatsApp::errosDoComponenteDeOutraThread()
{
    DefinirCaminhoAplicacao(m_pasta.filePath(QStringLiteral("sem")) + u'/');
    Ambiente a(600000);
    const QString statusAntes = a.status()->text();

    TWPPConnect *wpp = a.wpp.get();
    std::unique_ptr<QThread> fundo(QThread::create(
        [wpp] { Q_EMIT wpp->OnErroAndWarning(QStringLiteral("Número de telefone inválido"), QStringLiteral("123")); }));
    fundo->start();
    QVERIFY(fundo->wait(Espera));
    QTRY_VERIFY_WITH_TIMEOUT(a.registrou(QStringLiteral("[ERRO] Número de telefone inválido - 123")), Espera);
    QCOMPARE(a.status()->text(), statusAntes);
    QVERIFY(a.caixas.shown().isEmpty());
}

void TestLinkWhatsApp::eventosDeOutraThreadAoDestruirJanela()
{
    DefinirCaminhoAplicacao(m_pasta.filePath(QStringLiteral("sem")) + u'/');
    Ambiente a(600000);
    // The handlers run on the emitting thread and read the window and the component there: the
    // window's destruction must wait for a running one and stop the ones after it.
    TWPPConnect *wpp = a.wpp.get();
    constexpr int Rodadas = 3000;
    std::atomic<int> emitidos { 0 };
    std::unique_ptr<QThread> fundo(QThread::create([wpp, &emitidos] {
        for (int i = 0; i < Rodadas; ++i) {
            Q_EMIT wpp->OnGetStatus();
            Q_EMIT wpp->OnGetMyNumber();
            Q_EMIT wpp->OnErroAndWarning(QStringLiteral("Erro"), QString::number(i));
            ++emitidos;
        }
    }));
    fundo->start();
    QTRY_VERIFY_WITH_TIMEOUT(emitidos >= 100, Espera);
    a.frm.reset();
    QVERIFY(fundo->wait(Espera));
    QCOMPARE(emitidos.load(), Rodadas);
    // Calls queued for the window before it went are dropped with it.
    QCoreApplication::processEvents();
}

void TestLinkWhatsApp::informacaoDoMotor()
{
    DefinirCaminhoAplicacao(m_pasta.filePath(QStringLiteral("sem")) + u'/');
    Ambiente a(600000);

    // Reported by the engine on its own thread, as the browser's versions are: an information line.
    SimuladorEngine *motor = a.motor;
    QMetaObject::invokeMethod(motor, [motor] { Q_EMIT motor->notice(QStringLiteral("Versões: wa-js 4.6.0")); });
    QTRY_VERIFY_WITH_TIMEOUT(a.registrou(QStringLiteral("[INFO] Versões: wa-js 4.6.0")), Espera);
    QVERIFY(a.caixas.shown().isEmpty());
}

// A service shows nothing: each new code goes to qrcode.png in the data folder, the user's alone, with
// one line naming it; the file goes once linked and at the end, and the link leaves the tray empty.
void TestLinkWhatsApp::servicoSemTela()
{
    DefinirCaminhoAplicacao(m_pasta.filePath(QStringLiteral("sem")) + u'/');
    const QString arquivo = QDir(ObterPastaDados()).filePath(QStringLiteral("qrcode.png"));
    const QString linha = QStringLiteral("[INFO] Escaneie o QRCode: ") + QDir::toNativeSeparators(arquivo);
    const auto linhasDoQrCode = [&](const Ambiente &a) {
        return a.frm->console()->linhas().filter(QStringLiteral("Escaneie o QRCode")).size();
    };
    {
        Ambiente a(600000, true); // the sandbox never scans its code during this test
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(arquivo), Espera);
        QVERIFY(a.registrou(linha));
        const auto alheias
            = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
        QCOMPARE(QFile::permissions(arquivo) & alheias, QFileDevice::Permissions());
        QCOMPARE(QImage(arquivo).convertToFormat(QImage::Format_Grayscale8),
            a.controle<ProportionalImage>("FImgQrcode")->image());

        // Once per code: the same code again is neither written nor said again.
        const int antes = linhasDoQrCode(a);
        const TResultQRCodeClass codigo = RenderizarQrCode(QStringLiteral("2@outro-codigo"));
        a.frm->WPPConnect1GetQrCode(&codigo);
        a.frm->WPPConnect1GetQrCode(&codigo);
        QCOMPARE(linhasDoQrCode(a), antes + 1);
        QCOMPARE(QImage(arquivo).convertToFormat(QImage::Format_Grayscale8), codigo.AQrCodeImage);

        // The engine's reason why no code can be scanned takes the dead code away; the same code shows
        // again once valid.
        Q_EMIT a.motor->linkNotice(QStringLiteral("O QRCode expirou."));
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(arquivo), Espera);
        a.frm->WPPConnect1GetQrCode(&codigo);
        QVERIFY(QFile::exists(arquivo));
        QCOMPARE(linhasDoQrCode(a), antes + 2);

        // Nobody clicks a service's link button: while no code can be scanned, a new one is asked for
        // after a while, with a line; a valid code again, or the link, calls that off.
        QTimer *novo = a.frm->tmr_novoQrCode();
        QVERIFY(novo);
        QCOMPARE(novo->interval(), TFrmMain::EsperaNovoQrCodeMs);
        const auto pedidos
            = [&] { return a.frm->console()->linhas().filter(QStringLiteral("Solicitando QRCode...")).size(); };
        Q_EMIT a.motor->linkNotice(QStringLiteral("O QRCode expirou."));
        QTRY_VERIFY_WITH_TIMEOUT(novo->isActive(), Espera);
        QCOMPARE(a.frm->console()->linhas().filter(QStringLiteral("um novo será pedido às")).size(), 1);
        Q_EMIT a.motor->linkNotice(QString());
        QTRY_VERIFY_WITH_TIMEOUT(!novo->isActive(), Espera);
        const int pedidosAntes = pedidos();
        novo->setInterval(50);
        Q_EMIT a.motor->linkNotice(QStringLiteral("O QRCode expirou."));
        QTRY_COMPARE_WITH_TIMEOUT(pedidos(), pedidosAntes + 1, Espera);

        a.frm->WPPConnect1Connected();
        QVERIFY(!QFile::exists(arquivo));
        QVERIFY(a.registrou(QStringLiteral("[INFO] WHATSAPP CONECTADO!")));
        QVERIFY(!a.frm->bandeja()->iconeVisivel());
        QVERIFY(!a.frm->isVisible());

        // A code after a link is said again; the end takes the file away.
        a.frm->WPPConnect1GetQrCode(&codigo);
        QCOMPARE(linhasDoQrCode(a), antes + 3);
        QVERIFY(QFile::exists(arquivo));
        QVERIFY(a.caixas.shown().isEmpty());
    }
    QVERIFY(!QFile::exists(arquivo));
}

QTEST_MAIN(TestLinkWhatsApp)
#include "TestLinkWhatsApp.moc"
