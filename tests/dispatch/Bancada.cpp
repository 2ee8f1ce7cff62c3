#include "dispatch/Bancada.h"
#include "common/ArquivosTeste.h"

#include "common/TestServers.h"
#include "config/DataFolder.h"
#include "dispatch/Disjuntor.h"
#include "dispatch/TentativasEnvio.h"
#include "whatsapp/SimuladorEngine.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QtTest/QTest>

LogConsoleFn LinhasLog::fn()
{
    return [this](const QString &msg, bool isError) {
        if (aoRegistrar)
            aoRegistrar(msg);
        QMutexLocker trava(&m_mutex);
        m_linhas.append((isError ? QStringLiteral("E: ") : QStringLiteral("I: ")) + msg);
    };
}

QStringList LinhasLog::linhas() const
{
    QMutexLocker trava(&m_mutex);
    return m_linhas;
}

int LinhasLog::contar(const QString &inicio) const
{
    int n = 0;
    for (const QString &l : linhas())
        n += l.startsWith(inicio) ? 1 : 0;
    return n;
}

void LinhasLog::limpar()
{
    QMutexLocker trava(&m_mutex);
    m_linhas.clear();
}

Bancada::Bancada(SimuladorConfig simulador, SimuladorEngine::Thread thread)
{
    TestServers::usarPastaDados(m_dados.path());
    DefinirCaminhoAplicacao(m_programa.path() + QDir::separator());
    QDir(m_programa.path()).mkpath(QStringLiteral("Anexos"));

    estado = std::make_unique<EstadoDespacho>(QDateTime::currentMSecsSinceEpoch());
    m_saida = m_dados.filePath(QStringLiteral("saida.jsonl"));
    simulador.Saida = m_saida;
    simulador.ConectarAposMs = 0;
    wpp = std::make_unique<TWPPConnect>();
    wpp->Config.AutoDelay = 0;
    auto motorSimulador = std::make_unique<SimuladorEngine>(simulador, thread);
    motor = motorSimulador.get();
    wpp->setEngine(std::move(motorSimulador));

    trabalhador = std::make_unique<ThreadBanco>(QStringLiteral("TrabalhadorBanco"));
    montarConfirmacao();
    aprendizado = std::make_unique<AprendizadoIDs>(log.fn(), *trabalhador);
    aprendizado->Conectar(wpp.get());
    exclusao = std::make_unique<ExclusaoAnexos>(log.fn());
    exclusao->setEspera(0);

    novoCiclo();
}

void Bancada::montarConfirmacao()
{
    confirmacao = std::make_unique<ConfirmacaoEnvio>(log.fn(), *trabalhador, estado.get());
    confirmacao->Conectar(wpp.get());
    if (m_relogio) {
        confirmacao->disjuntor().setRelogio(*m_relogio);
        confirmacao->tentativas().setRelogio(*m_relogio);
    }
}

void Bancada::reiniciar()
{
    ciclo.reset();
    confirmacao->Encerrar();
    // What the old one handed to the worker is done before its successor reads the cache.
    trabalhador->AguardarOcioso(30000);
    confirmacao.reset();
    montarConfirmacao();
    novoCiclo();
}

void Bancada::usarRelogio(const Relogio &relogio)
{
    m_relogio = relogio;
    confirmacao->disjuntor().setRelogio(relogio);
    confirmacao->tentativas().setRelogio(relogio);
    ciclo->setRelogio(relogio);
}

void Bancada::novoCiclo()
{
    ciclo.reset();
    CicloEnvio::Dependencias dep;
    dep.WPPConnect1 = wpp.get();
    dep.LogConsole = log.fn();
    dep.confirmacao = confirmacao.get();
    dep.FHoraUltimoEnvio = &FHoraUltimoEnvio;
    dep.DefinirTimer = [this](bool ligado) {
        QMutexLocker trava(&m_mutexTimer);
        m_timer.append(ligado);
    };
    dep.exclusaoAnexos = exclusao.get();
    dep.estado = estado.get();
    ciclo = std::make_unique<CicloEnvio>(dep);
    ciclo->setSortearAtraso([](int, int) { return qint64(0); });
    ciclo->setDormir([](int) {});
    if (m_relogio)
        ciclo->setRelogio(*m_relogio);
}

Bancada::~Bancada()
{
    ciclo.reset();
    confirmacao->Encerrar();
    wpp.reset();
    // Settlings, recordings and deletions still running must not outlive the data folder.
    trabalhador->Encerrar(30000);
    QThreadPool::globalInstance()->waitForDone();
    confirmacao.reset();
    aprendizado.reset();
    exclusao.reset();
    trabalhador.reset();
}

QString Bancada::pastaAnexos() const
{
    return QDir(m_programa.path()).filePath(QStringLiteral("Anexos"));
}

QString Bancada::caminhoConfig() const
{
    return TestServers::caminhoConfig(m_dados.path());
}

bool Bancada::conectar()
{
    wpp->setFormQrCodeType(TFormQrCodeType::Ft_None);
    wpp->FormQrCodeStart(true);
    return QTest::qWaitFor([this] { return wpp->Auth(false); }, 10000);
}

bool Bancada::passo(int prazoMs)
{
    // The end comes on the pass's thread: it is taken on this one, through the event loop.
    QObject receptor;
    bool fim = false;
    QObject::connect(
        ciclo.get(), &CicloEnvio::PassoConcluido, &receptor, [&fim] { fim = true; }, Qt::QueuedConnection);
    if (!ciclo->EnviarMensagensBanco())
        return false;
    return QTest::qWaitFor([&fim] { return fim; }, prazoMs);
}

QList<QJsonObject> Bancada::saidas() const
{
    return lerLinhasJson(m_saida);
}

QList<bool> Bancada::timer() const
{
    QMutexLocker trava(&m_mutexTimer);
    return m_timer;
}
