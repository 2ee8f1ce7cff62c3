// Over 500 lines on purpose: the console window's cases share one window with its scripted message
// boxes, data folder and data source, which a second program would repeat.

#include "app/BandejaSistema.h"
#include "app/ConsoleEventos.h"
#include "app/TFrmMain.h"
#include "common/ScriptedMessageBoxes.h"
#include "common/TestServers.h"
#include "config/DataFolder.h"
#include "config/IniFile.h"
#include "config_ui/VerificacaoFonteDados.h"
#include "database/PainelConexao.h"
#include "dispatch/StatusRegistro.h"
#include "history_ui/TabHistorico.h"
#include "platform/DravolenError.h"
#include "whatsapp/WPPQrCode.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateEdit>
#include <QFileInfo>
#include <QGlyphRun>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRawFont>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest/QtTest>
#include <memory>

namespace {

const QString Titulo = QStringLiteral("Dravolen - Ulvestra Software");
const QRegularExpression Prefixo(QStringLiteral(R"(^\[\d\d:\d\d:\d\d\] \[(INFO|ERRO)\] )"));

QString Texto(const QString &linha)
{
    const QRegularExpressionMatch m = Prefixo.match(linha);
    return m.hasMatch() ? linha.mid(m.capturedLength()) : linha;
}

// Texts of the console's lines after the first one, without time and kind.
QStringList TextosConsole(const TFrmMain &frm)
{
    QStringList textos;
    const QStringList linhas = frm.console()->linhas();
    for (qsizetype i = 1; i < linhas.size(); ++i)
        textos.append(Texto(linhas.at(i)));
    return textos;
}

template <typename T> T *Controle(const TFrmMain &frm, const char *nome)
{
    T *controle = frm.findChild<T *>(QLatin1String(nome));
    if (!controle)
        qFatal("control %s not found", nome);
    return controle;
}

QPoint Centro(const TFrmMain &frm)
{
    const QSize tela = QGuiApplication::primaryScreen()->geometry().size();
    return { tela.width() / 2 - frm.width() / 2, tela.height() / 2 - frm.height() / 2 };
}

} // namespace

class TestFrmMain : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void textosAposCriacao();
    void sequenciaDeInicio_data();
    void sequenciaDeInicio();
    void falhasDoInicioComOsPassosReais_data();
    void falhasDoInicioComOsPassosReais();
    void posicionamentoEmCadaExibicao();
    void bandeja_data();
    void bandeja();
    void semBandejaMinimiza();
    void arrastoPelaBarraEPeloTitulo_data();
    void arrastoPelaBarraEPeloTitulo();
    void fecharRespondendoNao();
    void fecharRespondendoSim();
    void sairSemPerguntar();
    void consoleDaJanela();
    void consoleSemHistoricoDeDesfazer();
    void painelConexao();
    void linhaAoDestruir();
    void consoleForaDeVista_data();
    void consoleForaDeVista();
    void disposicaoNosTamanhosDoProjeto();
    void painelAntesDaPrimeiraVerificacao();
    void simbolosDoConsole_data();
    void simbolosDoConsole();

private:
    std::unique_ptr<TFrmMain> Criar(TFrmMainGanchos ganchos = {});

    QTemporaryDir m_pasta;
    ScriptedMessageBoxes m_caixas;
    int m_encerramentos = 0;
    QList<int> m_saidas;
    bool m_bandejaDisponivel = true;
};

void TestFrmMain::initTestCase()
{
    QVERIFY(m_pasta.isValid());
    QCoreApplication::setApplicationName(QStringLiteral("Dravolen"));
    DefinirCaminhoAplicacao(m_pasta.path() + u'/');
    qputenv("DRAVOLEN_COMMON_APPDATA", m_pasta.path().toLocal8Bit());
}

void TestFrmMain::init()
{
    m_caixas.clear();
    m_encerramentos = 0;
    m_saidas.clear();
    m_bandejaDisponivel = true;
}

void TestFrmMain::cleanup()
{
    QCOMPARE(m_caixas.pendingAnswers(), 0);
}

std::unique_ptr<TFrmMain> TestFrmMain::Criar(TFrmMainGanchos ganchos)
{
    ganchos.SolicitarEncerramento = [this] { ++m_encerramentos; };
    ganchos.EncerrarProcesso = [this](int codigo) { m_saidas.append(codigo); };
    ganchos.BandejaDisponivel = [this] { return m_bandejaDisponivel; };
    auto frm = std::make_unique<TFrmMain>(m_caixas, nullptr, std::move(ganchos));
    frm->console()->setEco(nullptr);
    return frm;
}

void TestFrmMain::textosAposCriacao()
{
    auto frm = Criar();

    QCOMPARE(frm->windowTitle(), Titulo + QStringLiteral(" [Dravolen Console v2.0]"));
    QVERIFY(frm->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(frm->size(), QSize(1024, 620));
    QCOMPARE(Controle<QLabel>(*frm, "lblTitle")->text(), QStringLiteral("DRAVOLEN SERVICE"));
    QCOMPARE(Controle<QLabel>(*frm, "lblStatusWhatsapp")->text(), QStringLiteral("Aguardando Inicialização..."));
    QCOMPARE(Controle<QLabel>(*frm, "lblNumConnected")->text(), QStringLiteral("---"));
    QCOMPARE(Controle<QPushButton>(*frm, "btnFechar")->text(), QStringLiteral("Finalizar Aplicação"));
    QCOMPARE(Controle<QPushButton>(*frm, "btnConfigBanco")->text(), QStringLiteral("CONFIG. BANCO"));
    QCOMPARE(Controle<QPushButton>(*frm, "btnMinimizar")->text(), QStringLiteral("Minimizar"));
    QCOMPARE(Controle<QLabel>(*frm, "lblConsoleTitle")->text(), QStringLiteral("CONSOLE DE EVENTOS"));

    // The version compiled in (no version resource here) and the date of the program file.
    const QString data = QFileInfo(QCoreApplication::applicationFilePath()).lastModified().toString("dd/MM/yyyy");
    QCOMPARE(Controle<QLabel>(*frm, "lblversion")->text(), QStringLiteral("Versão: 3.0.0.0 - ") + data);

    auto *abas = Controle<QTabWidget>(*frm, "PageControl1");
    QCOMPARE(abas->currentWidget(), frm->abaHistorico());
    QCOMPARE(abas->tabText(0), QStringLiteral("Histórico e Reenvio"));
    QCOMPARE(abas->tabText(1), QStringLiteral("Console de Eventos"));

    QCOMPARE(frm->tmr_enviarMensagens()->interval(), 10000);
    // On once the start-up is done, linked or not: a pass without the link sends nothing.
    QVERIFY(frm->tmr_enviarMensagens()->isActive());
    QVERIFY(!frm->bandeja()->iconeVisivel());
    QCOMPARE(frm->bandeja()->TrayIcon1()->toolTip(), Titulo);
    QVERIFY(!Controle<QWidget>(*frm, "pnlQrCodeContainer")->isVisibleTo(frm.get()));
    QVERIFY(Controle<QWidget>(*frm, "FImgQrcode")->isHidden());
    QCOMPARE(frm->FHoraUltimoEnvio.load(), 0);

    auto *memLog = Controle<QPlainTextEdit>(*frm, "memLog");
    QVERIFY(memLog->isReadOnly());
    QCOMPARE(memLog->document()->firstBlock().text(), QStringLiteral("Aguardando início do serviço..."));
    QCOMPARE(TextosConsole(*frm), QStringList({ "Sistema Iniciado.", "Carregando configurações..." }));
    QCOMPARE(memLog->toPlainText().split(u'\n'), frm->console()->linhas());
    QVERIFY(m_caixas.shown().isEmpty());
}

void TestFrmMain::sequenciaDeInicio_data()
{
    QTest::addColumn<QString>("falha"); // the step that throws, if any
    QTest::addColumn<QStringList>("esperado");
    QTest::addColumn<bool>("timer"); // tmr_enviarMensagens on at the end

    const QStringList completo { "Vincular", "Sistema Iniciado.", "Carregando configurações...", "Testar", "Recuperar",
        "Datas" };
    QTest::newRow("completa") << QString() << completo << true;
    // The error also reaches the console (and so standard error): nobody may read the box.
    QTest::newRow("recuperação falha") << "Recuperar" << completo.mid(0, 5) + QStringList { "falhou: Recuperar" }
                                       << false;
    QTest::newRow("teste falha") << "Testar" << completo.mid(0, 4) + QStringList { "falhou: Testar" } << false;
}

void TestFrmMain::sequenciaDeInicio()
{
    QFETCH(QString, falha);
    QFETCH(QStringList, esperado);
    QFETCH(bool, timer);

    // Each step logs its name, so the console shows the order of the steps and the window's lines.
    auto passo = [falha](const QString &nome) {
        return [falha, nome](TFrmMain &frm) {
            frm.LogConsole(nome, false);
            if (nome == falha)
                throw DravolenError(QStringLiteral("falhou: ") + nome);
        };
    };
    TFrmMainGanchos ganchos;
    ganchos.VincularEventosWhatsApp = passo(QStringLiteral("Vincular"));
    ganchos.TestarConexaoInicial = passo(QStringLiteral("Testar"));
    ganchos.RecuperarEnviosSemConfirmacao = passo(QStringLiteral("Recuperar"));
    ganchos.DefinirDatasHistorico = passo(QStringLiteral("Datas"));
    auto frm = Criar(std::move(ganchos));

    QCOMPARE(TextosConsole(*frm), esperado);
    QCOMPARE(frm->tmr_enviarMensagens()->isActive(), timer);
    if (falha.isEmpty()) {
        QVERIFY(m_caixas.shown().isEmpty());
    } else {
        // Reported like an uncaught error; the window is still there and usable.
        QCOMPARE(m_caixas.shown().size(), 1);
        QCOMPARE(m_caixas.shown().first().kind, ScriptedMessageBoxes::Kind::Error);
        QCOMPARE(m_caixas.shown().first().text, QStringLiteral("falhou: ") + falha);
        QVERIFY(frm->console()->linhas().last().contains(QStringLiteral("] [ERRO] falhou: ") + falha));
        frm->show();
        QTest::mouseClick(Controle<QPushButton>(*frm, "btnMinimizar"), Qt::LeftButton);
        QVERIFY(frm->isHidden());
    }
}

void TestFrmMain::falhasDoInicioComOsPassosReais_data()
{
    QTest::addColumn<QString>("caso");
    QTest::newRow("pasta de dados impossível, Não") << "pasta";
    QTest::newRow("nome de tabela recusado") << "mapeamento";
}

// The start-up check and the recovery as the program wires them, on a real data folder.
void TestFrmMain::falhasDoInicioComOsPassosReais()
{
    QFETCH(QString, caso);
    QTemporaryDir dados;
    const QString arquivo = dados.filePath(QStringLiteral("um-arquivo"));
    if (caso == QLatin1String("pasta")) {
        // Below a regular file: the data folder can never be created.
        QFile f(arquivo);
        QVERIFY(f.open(QIODevice::WriteOnly));
        TestServers::usarPastaDados(arquivo + QStringLiteral("/sub"));
        m_caixas.setNextAnswer(false);
    } else {
        TestServers::usarPastaDados(dados.path());
        TestServers::Servidor sqlite;
        sqlite.database = dados.filePath(QStringLiteral("base.db"));
        QFile(sqlite.database).open(QIODevice::WriteOnly);
        QVERIFY(TestServers::escreverBanco(
            dados.path(), QStringLiteral("SQLite"), sqlite, QStringLiteral("[Mapeamento]\r\nTabela=INTEGRACAO; --")));
    }

    std::unique_ptr<VerificacaoFonteDados> verificacao;
    TFrmMainGanchos ganchos;
    ganchos.TestarConexaoInicial = [&](TFrmMain &frm) {
        verificacao = std::make_unique<VerificacaoFonteDados>(
            frm.funcaoLog(), m_caixas, [] { return false; }, [&frm] { frm.SolicitarEncerramento(); });
        verificacao->TestarConexaoInicial();
    };
    ganchos.RecuperarEnviosSemConfirmacao
        = [](TFrmMain &frm) { StatusRegistro(frm.funcaoLog()).RecuperarEnviosSemConfirmacao(); };
    bool datas = false;
    ganchos.DefinirDatasHistorico = [&datas](TFrmMain &) { datas = true; };
    auto frm = Criar(std::move(ganchos));
    qputenv("DRAVOLEN_COMMON_APPDATA", m_pasta.path().toLocal8Bit());

    // One box for one cause, its text also on the console as an error line.
    QCOMPARE(m_caixas.shown().size(), 1);
    const QStringList textos = TextosConsole(*frm);
    if (caso == QLatin1String("pasta")) {
        // No: the end is asked for and remembered (the message loop has not started), the rest of the
        // start-up does not run.
        QCOMPARE(m_caixas.shown().first().kind, ScriptedMessageBoxes::Kind::ErrorQuestion);
        QVERIFY(frm->EncerramentoSolicitado());
        QCOMPARE(m_encerramentos, 1);
        QVERIFY(!datas);
        QVERIFY(!frm->tmr_enviarMensagens()->isActive());
        QVERIFY(textos.last().startsWith(QStringLiteral("Falha na conexão: ")));
        QVERIFY(m_caixas.shown().first().text.contains(textos.last().mid(18)));
    } else {
        QCOMPARE(m_caixas.shown().first().kind, ScriptedMessageBoxes::Kind::Error);
        QVERIFY(!frm->EncerramentoSolicitado());
        QCOMPARE(textos.last(), m_caixas.shown().first().text);
        QVERIFY(frm->console()->linhas().last().contains(QStringLiteral("] [ERRO] ")));
    }
}

void TestFrmMain::posicionamentoEmCadaExibicao()
{
    auto frm = Criar();
    frm->show();
    QVERIFY(QTest::qWaitForWindowExposed(frm.get()));
    QCOMPARE(frm->pos(), Centro(*frm));

    frm->move(5, 7);
    QCOMPARE(frm->pos(), QPoint(5, 7));
    frm->MinimizarParaBandeja();
    frm->RestaurarJanela();
    QCOMPARE(frm->pos(), Centro(*frm));
}

void TestFrmMain::bandeja_data()
{
    QTest::addColumn<QString>("ocultar");
    QTest::addColumn<QString>("restaurar");
    QTest::newRow("botão, menu") << "botão"
                                 << "menu";
    QTest::newRow("minimizada pelo sistema, duplo clique") << "sistema"
                                                           << "duplo clique";
}

void TestFrmMain::bandeja()
{
    QFETCH(QString, ocultar);
    QFETCH(QString, restaurar);
    auto frm = Criar();
    frm->show();
    QVERIFY(QTest::qWaitForWindowExposed(frm.get()));
    BandejaSistema *bandeja = frm->bandeja();

    if (ocultar == QLatin1String("botão"))
        QTest::mouseClick(Controle<QPushButton>(*frm, "btnMinimizar"), Qt::LeftButton);
    else
        frm->setWindowState(Qt::WindowMinimized); // minimised from the taskbar
    QTRY_VERIFY(frm->isHidden());
    QVERIFY(bandeja->iconeVisivel());
    QCOMPARE(bandeja->ultimaNotificacao(), QStringLiteral("Dravolen rodando em segundo plano."));

    frm->move(0, 0);
    if (restaurar == QLatin1String("menu"))
        bandeja->RestaurarAplicao1()->trigger();
    else
        Q_EMIT bandeja->TrayIcon1()->activated(QSystemTrayIcon::DoubleClick);
    QVERIFY(frm->isVisible());
    QVERIFY(!frm->isMinimized());
    QVERIFY(!bandeja->iconeVisivel());
    QCOMPARE(frm->pos(), Centro(*frm));

    // Other activations (a single click) leave the tray alone.
    frm->MinimizarParaBandeja();
    Q_EMIT bandeja->TrayIcon1()->activated(QSystemTrayIcon::Trigger);
    QVERIFY(frm->isHidden());
    QVERIFY(bandeja->iconeVisivel());
}

void TestFrmMain::semBandejaMinimiza()
{
    m_bandejaDisponivel = false;
    auto frm = Criar();
    frm->show();
    QVERIFY(QTest::qWaitForWindowExposed(frm.get()));

    frm->MinimizarParaBandeja();
    // Without a notification area a hidden window could never come back.
    QVERIFY(frm->isVisible());
    QVERIFY(frm->isMinimized());
    frm->RestaurarJanela();
    QVERIFY(!frm->isMinimized());
    QVERIFY(frm->isVisible());
}

void TestFrmMain::arrastoPelaBarraEPeloTitulo_data()
{
    QTest::addColumn<QString>("controle");
    QTest::addColumn<Qt::MouseButton>("botao");
    QTest::newRow("barra, esquerdo") << "pnlTopo" << Qt::LeftButton;
    QTest::newRow("título, direito") << "lblTitle" << Qt::RightButton;
    QTest::newRow("título, esquerdo") << "lblTitle" << Qt::LeftButton;
}

void TestFrmMain::arrastoPelaBarraEPeloTitulo()
{
    QFETCH(QString, controle);
    QFETCH(Qt::MouseButton, botao);
    auto frm = Criar();
    frm->show();
    QVERIFY(QTest::qWaitForWindowExposed(frm.get()));
    if (frm->windowHandle()->startSystemMove())
        QSKIP("the window manager moves the window itself");
    QWidget *alvo = Controle<QWidget>(*frm, controle.toLatin1().constData());
    const QPoint inicio = frm->pos();

    QTest::mousePress(alvo, botao, {}, QPoint(5, 5));
    QMouseEvent mover(
        QEvent::MouseMove, QPointF(45, 35), alvo->mapToGlobal(QPointF(45, 35)), Qt::NoButton, botao, Qt::NoModifier);
    QCoreApplication::sendEvent(alvo, &mover);
    QTest::mouseRelease(alvo, botao, {}, QPoint(45, 35));

    QCOMPARE(frm->pos(), inicio + QPoint(40, 30));
}

void TestFrmMain::fecharRespondendoNao()
{
    auto frm = Criar();
    frm->show();
    frm->tmr_enviarMensagens()->start();
    const QStringList antes = frm->console()->linhas();

    m_caixas.setNextAnswer(false);
    QTest::mouseClick(Controle<QPushButton>(*frm, "btnFechar"), Qt::LeftButton);

    QCOMPARE(m_caixas.shown().size(), 1);
    QCOMPARE(m_caixas.shown().first().kind, ScriptedMessageBoxes::Kind::Question);
    QCOMPARE(m_caixas.shown().first().text,
        QStringLiteral("Deseja realmente encerrar o Dravolen?\r\nO envio de mensagens será interrompido."));
    QCOMPARE(frm->console()->linhas(), antes);
    QVERIFY(frm->tmr_enviarMensagens()->isActive());
    QVERIFY(frm->isVisible());
    QCoreApplication::processEvents();
    QVERIFY(m_saidas.isEmpty());
    QCOMPARE(m_encerramentos, 0);
}

void TestFrmMain::fecharRespondendoSim()
{
    auto frm = Criar();
    frm->show();
    frm->tmr_enviarMensagens()->start();
    frm->MinimizarParaBandeja();
    frm->RestaurarJanela();
    frm->ExibirNotificacaoBandeja(QStringLiteral("x"), QSystemTrayIcon::NoIcon);

    m_caixas.setNextAnswer(true);
    QTest::mouseClick(Controle<QPushButton>(*frm, "btnFechar"), Qt::LeftButton);

    QCOMPARE(TextosConsole(*frm).last(), QStringLiteral("Iniciando encerramento seguro..."));
    QVERIFY(!frm->tmr_enviarMensagens()->isActive());
    QVERIFY(!frm->bandeja()->iconeVisivel());
    QVERIFY(m_saidas.isEmpty()); // the process ends a moment later, not at once
    QTRY_COMPARE(m_saidas, QList<int>({ 0 }));
    QCOMPARE(m_encerramentos, 0); // no normal teardown is asked for
}

void TestFrmMain::sairSemPerguntar()
{
    auto frm = Criar();
    frm->show();
    frm->bandeja()->SairdaAplicao1()->trigger();
    QCOMPARE(m_encerramentos, 1);

    // Closed by the window manager: the same end.
    frm->close();
    QCOMPARE(m_encerramentos, 2);
    QVERIFY(m_caixas.shown().isEmpty());
    QVERIFY(m_saidas.isEmpty());
}

void TestFrmMain::consoleDaJanela()
{
    auto frm = Criar();
    frm->show();
    auto *memLog = Controle<QPlainTextEdit>(*frm, "memLog");
    Controle<QTabWidget>(*frm, "PageControl1")->setCurrentWidget(memLog->parentWidget());
    frm->console()->setLimite(50);

    const LogConsoleFn log = frm->funcaoLog();
    std::unique_ptr<QThread> fundo(QThread::create([log] {
        for (int i = 0; i < 120; ++i)
            log(QStringLiteral("fundo %1").arg(i), false);
    }));
    fundo->start();
    QVERIFY(fundo->wait(60000));
    QTRY_COMPARE(TextosConsole(*frm).last(), QStringLiteral("fundo 119"));
    frm->LogConsole(QStringLiteral("duas\nlinhas"), true);

    const QStringList linhas = frm->console()->linhas();
    QCOMPARE(linhas.size(), 50);
    QCOMPARE(memLog->document()->blockCount(), 50);
    QCOMPARE(memLog->toPlainText().split(u'\n'), linhas);
    QCOMPARE(memLog->document()->firstBlock().text(), QStringLiteral("Aguardando início do serviço..."));
    // One line on screen too, the break written out.
    QVERIFY2(memLog->document()->lastBlock().text().endsWith(QStringLiteral("] [ERRO] duas\\nlinhas")),
        qPrintable(memLog->document()->lastBlock().text()));
    QScrollBar *barra = memLog->verticalScrollBar();
    QCOMPARE(barra->value(), barra->maximum());
}

void TestFrmMain::consoleSemHistoricoDeDesfazer()
{
    auto frm = Criar();
    frm->show();
    auto *memLog = Controle<QPlainTextEdit>(*frm, "memLog");
    Controle<QTabWidget>(*frm, "PageControl1")->setCurrentWidget(memLog->parentWidget());
    QTextDocument *documento = memLog->document();
    // An undo history keeps every line ever shown, the dropped ones included, and keeps the document
    // from compacting its text buffer: memory grew with every line, the console full or not.
    QSignalSpy passos(documento, &QTextDocument::undoCommandAdded);
    frm->console()->setLimite(50);

    for (int i = 0; i < 400; ++i)
        frm->LogConsole(
            i % 10 == 0 ? QStringLiteral("linha %1\ncontinuação").arg(i) : QStringLiteral("linha %1").arg(i),
            i % 3 == 0);
    QCOMPARE(documento->blockCount(), 50);
    frm->console()->setLimite(20); // drops lines without adding any

    QCOMPARE(documento->blockCount(), 20);
    QCOMPARE(memLog->toPlainText().split(u'\n'), frm->console()->linhas());
    QCOMPARE(documento->firstBlock().text(), QStringLiteral("Aguardando início do serviço..."));
    QVERIFY(!documento->isUndoRedoEnabled());
    QCOMPARE(documento->availableUndoSteps(), 0);
    QCOMPARE(passos.size(), 0);
}

void TestFrmMain::painelConexao()
{
    const QString arquivo = m_pasta.filePath(QStringLiteral("painel.ini"));
    {
        IniFile ini(arquivo);
        ini.WriteString(QStringLiteral("Banco"), QStringLiteral("DriverID"), QStringLiteral("pg"));
        ini.WriteString(QStringLiteral("Banco"), QStringLiteral("Server"), QStringLiteral("10.0.0.5"));
        ini.WriteString(QStringLiteral("Banco"), QStringLiteral("Port"), QStringLiteral("5432"));
        ini.WriteString(QStringLiteral("Banco"), QStringLiteral("Database"), QStringLiteral("/dados/erp"));
    }
    auto frm = Criar();
    AtualizarPainelConexao(IniFile(arquivo));

    QCOMPARE(Controle<QLabel>(*frm, "lblInfoDriver")->text(), QStringLiteral("DRIVER: PG"));
    QCOMPARE(Controle<QLabel>(*frm, "lblInfoHost")->text(), QStringLiteral("HOST: 10.0.0.5"));
    QCOMPARE(Controle<QLabel>(*frm, "lblInfoPorta")->text(), QStringLiteral("PORTA: 5432"));
    QCOMPARE(Controle<QLabel>(*frm, "lblInfoDatabase")->text(), QStringLiteral("DB: erp"));
    QCOMPARE(Controle<QLabel>(*frm, "lblTempoExecucao")->text(),
        frm->FHoraInicio.toString(QStringLiteral("dd/MM/yyyy HH:mm")));

    // A window gone unregisters itself: refreshing the panel afterwards touches nothing.
    frm.reset();
    AtualizarPainelConexao(IniFile(arquivo));
}

void TestFrmMain::linhaAoDestruir()
{
    auto frm = Criar();
    QSignalSpy linhas(frm->console(), &ConsoleEventos::linhasAdicionadas);
    frm.reset();
    QCOMPARE(linhas.size(), 1);
    QCOMPARE(Texto(linhas.first().at(0).toStringList().first()), QStringLiteral("Encerrando aplicação..."));
}

void TestFrmMain::consoleForaDeVista_data()
{
    QTest::addColumn<bool>("naBandeja"); // false: the console is behind the history tab

    QTest::newRow("outra aba") << false;
    QTest::newRow("janela na bandeja") << true;
}

void TestFrmMain::consoleForaDeVista()
{
    QFETCH(bool, naBandeja);
    auto frm = Criar();
    frm->show();
    QVERIFY(QTest::qWaitForWindowExposed(frm.get()));
    auto *memLog = Controle<QPlainTextEdit>(*frm, "memLog");
    auto *abas = Controle<QTabWidget>(*frm, "PageControl1");
    if (naBandeja) {
        abas->setCurrentWidget(memLog->parentWidget());
        frm->MinimizarParaBandeja();
    }

    for (int i = 0; i < 300; ++i)
        frm->LogConsole(QStringLiteral("linha %1").arg(i), false);
    if (naBandeja)
        frm->RestaurarJanela();
    else
        abas->setCurrentWidget(memLog->parentWidget());

    // Lines added out of sight still leave the newest one in view once the console shows.
    QScrollBar *barra = memLog->verticalScrollBar();
    QTRY_VERIFY(barra->maximum() > 0 && barra->value() == barra->maximum());
}

// The window as the program builds it (the history tab in tsHistorico, a QR code showing) keeps the
// design's sizes: a tab content wider than the 439 pixels left to it once squeezed the side panel.
void TestFrmMain::disposicaoNosTamanhosDoProjeto()
{
    TFrmMainGanchos ganchos;
    ganchos.MontarControles = [this](TFrmMain &frm) {
        auto *layout = new QVBoxLayout(frm.abaHistorico());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new TabHistorico(frm.funcaoLog(), m_caixas, frm.abaHistorico()));
    };
    auto frm = Criar(std::move(ganchos));
    const TResultQRCodeClass qr = RenderizarQrCode(QStringLiteral("2@disposicao-da-janela,chave,1"));
    frm->WPPConnect1GetQrCode(&qr);
    frm->show();
    QVERIFY(QTest::qWaitForWindowExposed(frm.get()));

    auto *lateral = Controle<QWidget>(*frm, "pnlLateral");
    auto *abas = Controle<QWidget>(*frm, "PageControl1");
    auto *panel1 = Controle<QWidget>(*frm, "Panel1");
    QCOMPARE(frm->size(), QSize(1024, 620));
    QCOMPARE(Controle<QWidget>(*frm, "pnlTopo")->geometry(), QRect(0, 0, 1024, 60));
    QCOMPARE(Controle<QWidget>(*frm, "pnlStatus")->geometry(), QRect(0, 580, 1024, 40));
    // The side panel at its design width; the tabs take the rest and cover nothing of it.
    QCOMPARE(lateral->geometry(), QRect(0, 60, 585, 520));
    QCOMPARE(abas->geometry(), QRect(585, 60, 439, 520));
    // The white QR frame whole inside the side panel, and so inside the visible window.
    QCOMPARE(panel1->geometry(), QRect(15, 201, 564, 316));
    const QRect panelNaJanela(panel1->mapTo(frm.get(), QPoint(0, 0)), panel1->size());
    QVERIFY(lateral->geometry().contains(panelNaJanela));
    QVERIFY(!abas->geometry().intersects(panelNaJanela));

    // The code centred in the frame: its dark modules share the frame's centre, to the pixel.
    const QImage imagem = panel1->grab().toImage();
    QRect escuro;
    for (int y = 0; y < imagem.height(); ++y) {
        for (int x = 0; x < imagem.width(); ++x) {
            if (qGray(imagem.pixel(x, y)) < 128)
                escuro |= QRect(x, y, 1, 1);
        }
    }
    QVERIFY(escuro.width() > 200);
    QVERIFY2(qAbs(escuro.left() - (imagem.width() - 1 - escuro.right())) <= 1,
        qPrintable(QStringLiteral("left %1, right %2").arg(escuro.left()).arg(imagem.width() - 1 - escuro.right())));
    QVERIFY2(qAbs(escuro.top() - (imagem.height() - 1 - escuro.bottom())) <= 1,
        qPrintable(QStringLiteral("top %1, bottom %2").arg(escuro.top()).arg(imagem.height() - 1 - escuro.bottom())));
}

// Until the first data-source check fills the side panel, it shows no placeholders, and the history's
// dates are today rather than a design date.
void TestFrmMain::painelAntesDaPrimeiraVerificacao()
{
    QStringList painel;
    QList<QDate> datas;
    TFrmMainGanchos ganchos;
    ganchos.MontarControles
        = [this](TFrmMain &frm) { new TabHistorico(frm.funcaoLog(), m_caixas, frm.abaHistorico()); };
    ganchos.TestarConexaoInicial = [&](TFrmMain &frm) {
        for (const char *nome :
            { "lblInfoDriver", "lblInfoHost", "lblInfoPorta", "lblInfoDatabase", "lblTempoExecucao" })
            painel.append(Controle<QLabel>(frm, nome)->text());
        for (const char *nome : { "dtpInicio", "dtpFim" })
            datas.append(Controle<QDateEdit>(frm, nome)->date());
    };
    auto frm = Criar(std::move(ganchos));

    const QString inicio = frm->FHoraInicio.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    QCOMPARE(painel, QStringList({ "", "", "", "", inicio }));
    QCOMPARE(datas, QList<QDate>({ QDate::currentDate(), QDate::currentDate() }));
}

void TestFrmMain::simbolosDoConsole_data()
{
    QTest::addColumn<QString>("linha");

    QTest::newRow("anti-ban wait") << QStringLiteral("⏳ Aguardando 7s (Anti-Ban)...");
    QTest::newRow("caps and quiet hours") << QStringLiteral("⏸ Limite por hora atingido");
    QTest::newRow("immediate send") << QStringLiteral("⚡ Fila ociosa ou 1º envio.");
    QTest::newRow("learned ID") << QStringLiteral("✓ APRENDIZADO: Tel (5511999998888)");
}

// Every character of the console's lines has a glyph in some installed font (Linux: fonts-symbola for
// ⏳ and ⏸), so none shows as an empty box.
void TestFrmMain::simbolosDoConsole()
{
    QFETCH(QString, linha);
    auto frm = Criar();
    QTextLayout layout(linha, Controle<QPlainTextEdit>(*frm, "memLog")->font());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    int glifos = 0;
    for (const QGlyphRun &trecho : layout.glyphRuns()) {
        for (const quint32 glifo : trecho.glyphIndexes()) {
            QVERIFY2(glifo != 0, qPrintable(trecho.rawFont().familyName())); // 0: the font's missing glyph
            ++glifos;
        }
    }
    QCOMPARE(glifos, int(linha.toUcs4().size()));
}

QTEST_MAIN(TestFrmMain)
#include "TestFrmMain.moc"
