#include "app/Aplicacao.h"
#include "app/CaixasServico.h"
#include "app/ConsoleEventos.h"
#include "app/InstalacaoWaJs.h"
#include "app/MotorNavegador.h"
#include "app/ServicosEnvio.h"
#include "app/TFrmMain.h"
#include "app/VersaoArquivo.h"
#include "app/WidgetMessageBoxes.h"
#include "config/DataFolder.h"
#include "config_ui/ExecutarConfigBanco.h"
#include "config_ui/VerificacaoFonteDados.h"
#include "database/PoolConexoes.h"
#include "dispatch/InstanciaUnica.h"
#include "history_ui/TabHistorico.h"
#include "monitor/ServidorMonitor.h"
#include "platform/DravolenError.h"
#include "platform/MemoriaProcesso.h"
#include "platform/SinaisEncerramento.h"
#include "whatsapp/SimuladorEngine.h"
#include "whatsapp/TWPPConnect.h"
#include "whatsapp/web/ChromiumSandbox.h"
#include "whatsapp/web/TWPPWebEngine.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr int DevolverMemoriaACadaMs = 5 * 60 * 1000;

// Engine by Motor in section WhatsApp of Config.ini: SIMULADOR is the sandbox, NAVEGADOR the
// machine's own browser, anything else the embedded browser. Null when Config.ini cannot be reached (the
// data folder): the start-up check then asks about that one cause in its box.
std::unique_ptr<TWPPEngine> CriarMotor()
{
    try {
        if (MotorSimuladorEscolhido())
            return CriarMotorSimulador();
        return CriarMotorNavegadorConfigurado();
    } catch (const DravolenError &erro) {
        ConsoleEventos::EscreverSemConsole(erro.message(), true);
    }
    return nullptr;
}

// `dravolen --servico`: run where nobody sees a screen (a system service), without any window, tray
// icon or box.
bool ModoServico(int argc, char *argv[])
{
    return argc > 1 && std::strcmp(argv[1], "--servico") == 0;
}

// Before the application object: a service's machine may have no display at all, and Qt would not
// start without one. A platform the administrator chose stands.
void PrepararServico()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// How long the service waits before testing again a data source that failed at its start. Tests of
// the whole program shorten it (DRAVOLEN_VERIFICACAO_SERVICO_MS).
std::chrono::milliseconds IntervaloVerificacaoServico()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("DRAVOLEN_VERIFICACAO_SERVICO_MS", &ok);
    return ok && ms > 0 ? std::chrono::milliseconds(ms) : std::chrono::milliseconds(std::chrono::minutes(1));
}

} // namespace

int main(int argc, char *argv[])
{
    platform::limitarRetencaoMemoria();
    const bool servico = ModoServico(argc, argv);
    if (servico)
        PrepararServico();
    // QtWebEngine shares OpenGL contexts with the widgets; this must precede the application object.
    // Anything else the browser engine needs before the application exists belongs here too.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    TWPPWebEngine::prepareProcess();

    QApplication app(argc, argv);
    // The history tab and the dialog work on this thread for the program's life: connections they
    // give back are kept for their next click.
    const PoolConexoes::Manter conexoesMantidas;
    DefinirCaminhoAplicacao(QCoreApplication::applicationDirPath() + QDir::separator());
    // Before any window or box: Qt's own texts in Portuguese.
    ConfigurarAplicacao(app);

    // An administrator's command, beside a running program or not: no window, no single instance.
    const QStringList argumentos = QCoreApplication::arguments();
    if (argumentos.value(1) == QLatin1String("--instalar-wa-js")) {
        if (argumentos.size() != 3) {
            std::fprintf(stdout, "Uso: dravolen --instalar-wa-js ARQUIVO\n");
            return 1;
        }
        return InstalarWaJs(argumentos.at(2));
    }

    // A service manager, a logoff or Ctrl+C end the program like the tray menu's command. Until the
    // window exists there is nothing to tear down but a box, which the quit closes.
    TFrmMain *janela = nullptr;
    SinaisEncerramento sinais([&janela](const QString &nome) {
        const QString linha = QStringLiteral("Encerramento solicitado pelo sistema (%1).").arg(nome);
        if (!janela) {
            ConsoleEventos::EscreverSemConsole(linha, false);
            QCoreApplication::exit(0);
            return;
        }
        janela->LogConsole(linha, false);
        janela->SolicitarEncerramento();
    });

    // A service's boxes are console lines, written to standard error alone until the window's console exists.
    WidgetMessageBoxes caixasJanela;
    CaixasServico caixasServico(&ConsoleEventos::EscreverSemConsole);
    MessageBoxes &caixas = servico ? static_cast<MessageBoxes &>(caixasServico) : caixasJanela;
    // Before the engine and anything else in the data folder: a second program would fight over the
    // browser profile and the drop folder.
    std::unique_ptr<platform::TravaArquivo> instancia;
    if (!GarantirInstanciaUnica(caixas, instancia, &ConsoleEventos::EscreverSemConsole))
        return 0;
    // Created before the window and destroyed after it: the window uses it until its last line.
    TWPPConnect WPPConnect1;
    if (std::unique_ptr<TWPPEngine> motor = CriarMotor())
        WPPConnect1.setEngine(std::move(motor));
    // Said once the console exists.
    const bool navegadorSemSandbox
        = WPPConnect1.engine() && !dynamic_cast<const SimuladorEngine *>(WPPConnect1.engine()) && sandboxOffAsRoot();

    // What the other areas plug into the window. Declared after the component and before the window:
    // they go after the window and before the component.
    ServicosEnvio servicos(WPPConnect1);
    std::unique_ptr<VerificacaoFonteDados> verificacao;
    TabHistorico *historico = nullptr;
    std::unique_ptr<ServidorMonitor> monitor;

    TFrmMainGanchos ganchos;
    ganchos.ModoServico = servico;
    ganchos.MontarControles = [&](TFrmMain &frm) {
        // Health and metrics from the start-up on, judged by the dispatch timer's interval, with the window
        // and without it; Config.ini is read this once.
        monitor = ServidorMonitor::IniciarConfigurado(servicos.estado(), frm.tmr_enviarMensagens()->interval(),
            ObterVersaoArquivo(QCoreApplication::applicationFilePath()), frm.funcaoLog());
        if (navegadorSemSandbox)
            frm.LogConsole(sandboxOffLine(), false);
        // From here on a signal goes through the window, also while its start-up shows a box.
        janela = &frm;
        // Nobody would see the history in a service; its boxes' lines go to the console from here on.
        if (servico) {
            caixasServico.setLog(frm.funcaoLog());
            return;
        }
        historico = new TabHistorico(frm.funcaoLog(), caixas, frm.abaHistorico());
        historico->historico().setAoRecolocar(
            [&servicos](const FonteConfigurada &fonte, const QVariantList &ids) { servicos.Reenviados(fonte, ids); });
        auto *layout = new QVBoxLayout(frm.abaHistorico());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(historico);
    };
    ganchos.VincularEventosWhatsApp = [&servicos](TFrmMain &frm) { servicos.Montar(frm); };
    ganchos.tmr_enviarMensagensTimer = [&servicos](TFrmMain &) { servicos.tmr_enviarMensagensTimer(); };
    auto verificacaoDe = [&](TFrmMain &frm) -> VerificacaoFonteDados & {
        if (!verificacao) {
            // No dialog for a service: the data source is set in Config.ini by hand, and the check
            // tries again by itself.
            auto dialogo = [&caixas, &frm] { return ExecutarConfigBanco(caixas, &frm); };
            verificacao = std::make_unique<VerificacaoFonteDados>(frm.funcaoLog(), caixas,
                servico ? VerificacaoFonteDados::ExecutarDialogoFn([] { return false; })
                        : VerificacaoFonteDados::ExecutarDialogoFn(dialogo),
                [&frm] { frm.SolicitarEncerramento(); });
            if (servico)
                verificacao->DefinirNovaTentativaAutomatica(IntervaloVerificacaoServico());
        }
        return *verificacao;
    };
    ganchos.TestarConexaoInicial = [&](TFrmMain &frm) { verificacaoDe(frm).TestarConexaoInicial(); };
    ganchos.btnConfigBancoClick = [&](TFrmMain &frm) { verificacaoDe(frm).btnConfigBancoClick(); };
    ganchos.RecuperarEnviosSemConfirmacao = [&servicos](TFrmMain &frm) { servicos.RecuperarEnviosSemConfirmacao(frm); };
    ganchos.DefinirDatasHistorico = [&](TFrmMain &) {
        if (historico)
            historico->DefinirDatas(QDate::currentDate());
    };

    TFrmMain FrmMain(caixas, &WPPConnect1, std::move(ganchos));
    caixasJanela.setParent(&FrmMain);
    // Ended during its start-up: the message loop never runs.
    int codigo = 0;
    if (!FrmMain.EncerramentoSolicitado()) {
        if (!servico)
            FrmMain.show();
        // Left alone, the allocator's free pages only grow the resident size of a program that runs
        // for months; handing them back costs about a millisecond.
        QTimer devolucaoMemoria;
        QObject::connect(&devolucaoMemoria, &QTimer::timeout, [] { platform::devolverMemoriaLivre(); });
        devolucaoMemoria.start(DevolverMemoriaACadaMs);
        codigo = app.exec();
    }
    servicos.Encerrar();
    return codigo;
}
