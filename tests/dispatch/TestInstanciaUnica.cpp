#include "dispatch/TestInstanciaUnica.h"

#include "common/DiscoCheio.h"
#include "common/ScriptedMessageBoxes.h"
#include "common/TestServers.h"
#include "config/DataFolder.h"
#include "dispatch/InstanciaUnica.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>

using Bloqueio = platform::TravaArquivo::Bloqueio;
using Resultado = TentativaTrava::Resultado;

Q_DECLARE_METATYPE(Bloqueio)
Q_DECLARE_METATYPE(DonoTrava)

namespace {

constexpr qint64 PidVivo = 4242;
constexpr qint64 PidMorto = 4343;
constexpr qint64 PidProprio = 4444;

QByteArray conteudoTrava(qint64 pid, const QString &maquina)
{
    return QByteArray::number(pid) + "\ndravolen\n" + maquina.toUtf8() + '\n';
}

bool escreverTrava(const QString &pastaDados, const QByteArray &conteudo)
{
    QFile trava(QDir(pastaDados).filePath(QStringLiteral("Dravolen.lock")));
    return trava.open(QIODevice::WriteOnly) && trava.write(conteudo) == conteudo.size();
}

// A pid that belonged to a process which has ended.
qint64 pidTerminado()
{
    QProcess processo;
    processo.start(QStringLiteral("true"), {});
    processo.waitForFinished();
    return processo.processId() > 0 ? processo.processId() : 999999;
}

struct Linhas
{
    QStringList linhas;
    LogConsoleFn fn()
    {
        return [this](const QString &Msg, bool IsError) {
            linhas.append((IsError ? QStringLiteral("ERRO ") : QStringLiteral("INFO ")) + Msg);
        };
    }
};

} // namespace

void TestInstanciaUnica::donoDaTrava_data()
{
    QTest::addColumn<Bloqueio>("bloqueio");
    QTest::addColumn<QByteArray>("conteudo");
    QTest::addColumn<DonoTrava>("dono");

    const QString aqui = QStringLiteral("esta-maquina");
    const QString outra = QStringLiteral("outra-maquina");
    const QByteArray lixo("\x00\xFF lixo\nsem pid\n", 17);
    // The system lock held: someone lives, whatever the file says.
    QTest::newRow("held, live pid here") << Bloqueio::Ocupado << conteudoTrava(PidVivo, aqui) << DonoTrava::Vivo;
    QTest::newRow("held, garbage") << Bloqueio::Ocupado << lixo << DonoTrava::Vivo;
    QTest::newRow("held, empty") << Bloqueio::Ocupado << QByteArray() << DonoTrava::Vivo;
    // Taken: its owner is gone, also when its pid now names another process.
    QTest::newRow("taken, dead pid here") << Bloqueio::Obtido << conteudoTrava(PidMorto, aqui) << DonoTrava::Ausente;
    QTest::newRow("taken, reused pid here") << Bloqueio::Obtido << conteudoTrava(PidVivo, aqui) << DonoTrava::Ausente;
    QTest::newRow("taken, another machine") << Bloqueio::Obtido << conteudoTrava(PidMorto, outra) << DonoTrava::Vivo;
    QTest::newRow("taken, garbage") << Bloqueio::Obtido << lixo << DonoTrava::Ausente;
    QTest::newRow("taken, empty") << Bloqueio::Obtido << QByteArray() << DonoTrava::Ausente;
    QTest::newRow("taken, no machine line") << Bloqueio::Obtido << QByteArray("4242\n") << DonoTrava::Ausente;
    // No system locks on this file system: the pid decides here.
    QTest::newRow("no locks, live pid here")
        << Bloqueio::Indisponivel << conteudoTrava(PidVivo, aqui) << DonoTrava::Vivo;
    QTest::newRow("no locks, dead pid here")
        << Bloqueio::Indisponivel << conteudoTrava(PidMorto, aqui) << DonoTrava::Ausente;
    QTest::newRow("no locks, own pid") << Bloqueio::Indisponivel << conteudoTrava(PidProprio, aqui)
                                       << DonoTrava::Ausente;
    QTest::newRow("no locks, another machine")
        << Bloqueio::Indisponivel << conteudoTrava(PidMorto, outra) << DonoTrava::Vivo;
    QTest::newRow("no locks, garbage") << Bloqueio::Indisponivel << lixo << DonoTrava::Ausente;
    QTest::newRow("no locks, negative pid") << Bloqueio::Indisponivel << conteudoTrava(-1, aqui) << DonoTrava::Ausente;
}

void TestInstanciaUnica::donoDaTrava()
{
    QFETCH(Bloqueio, bloqueio);
    QFETCH(QByteArray, conteudo);
    QFETCH(DonoTrava, dono);
    // Only PidVivo runs (PidProprio is this process, which cannot hold what it is taking).
    const auto vivo = [](qint64 pid) { return pid == PidVivo || pid == PidProprio; };
    QCOMPARE(AvaliarDonoTrava(bloqueio, conteudo, QStringLiteral("esta-maquina"), PidProprio, vivo), dono);
}

void TestInstanciaUnica::segundaInstanciaAvisaETermina()
{
    QTemporaryDir dados;
    TestServers::usarPastaDados(dados.path());
    ScriptedMessageBoxes caixas;
    Linhas log;
    std::unique_ptr<platform::TravaArquivo> primeira;
    QVERIFY(GarantirInstanciaUnica(caixas, primeira, log.fn()));
    QVERIFY(primeira);
    QVERIFY(caixas.shown().isEmpty());
    QVERIFY(log.linhas.isEmpty());

    std::unique_ptr<platform::TravaArquivo> segunda;
    QVERIFY(!GarantirInstanciaUnica(caixas, segunda, log.fn()));
    QCOMPARE(caixas.shown().size(), 1);
    QCOMPARE(caixas.shown().first().kind, ScriptedMessageBoxes::Kind::Information);
    QCOMPARE(caixas.shown().first().text, QStringLiteral("O Dravolen já está em execução."));
    // An unattended machine's log says why the program stopped.
    QCOMPARE(log.linhas, QStringList { QStringLiteral("INFO O Dravolen já está em execução.") });

    // Once the first one ends, the folder is free again.
    primeira.reset();
    QVERIFY(GarantirInstanciaUnica(caixas, segunda, log.fn()));
}

void TestInstanciaUnica::travaDeOutroProcesso_data()
{
    QTest::addColumn<QByteArray>("conteudo");
    QTest::addColumn<bool>("matar"); // ended by SIGKILL, else by itself

    QTest::newRow("its own content, killed") << QByteArray("<pid>") << true;
    QTest::newRow("its own content, ended") << QByteArray("<pid>") << false;
    QTest::newRow("garbage, killed") << QByteArray("\x01\x02 nada") << true;
    QTest::newRow("a dead pid, killed") << QByteArray("<morto>") << true;
}

void TestInstanciaUnica::travaDeOutroProcesso()
{
    QFETCH(QByteArray, conteudo);
    QFETCH(bool, matar);
    const QString flock = QStandardPaths::findExecutable(QStringLiteral("flock"));
    if (flock.isEmpty())
        QSKIP("util-linux's flock is not installed");
    QTemporaryDir pasta;
    const QString caminho = QDir(pasta.path()).filePath(QStringLiteral("Dravolen.lock"));
    // Another program holding the file's system lock until its input closes.
    QProcess dono;
    // -o: the lock stays with flock itself, not with the command it runs.
    dono.start(flock, { QStringLiteral("-x"), QStringLiteral("-o"), caminho, QStringLiteral("cat") });
    QVERIFY(dono.waitForStarted());
    QTRY_VERIFY(QFile::exists(caminho));
    if (conteudo == "<pid>")
        conteudo = conteudoTrava(dono.processId(), QSysInfo::machineHostName());
    else if (conteudo == "<morto>")
        conteudo = conteudoTrava(pidTerminado(), QSysInfo::machineHostName());
    QVERIFY(escreverTrava(pasta.path(), conteudo));

    QTRY_COMPARE(AdquirirInstanciaUnica(pasta.path()).resultado, Resultado::EmUso);
    if (matar) {
        dono.kill();
    } else {
        dono.closeWriteChannel();
    }
    QVERIFY(dono.waitForFinished());

    // The system dropped the lock with its owner: taken at once, with no file beside it.
    const TentativaTrava tentativa = AdquirirInstanciaUnica(pasta.path());
    QCOMPARE(tentativa.resultado, Resultado::Adquirida);
    QCOMPARE(QDir(pasta.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList { QStringLiteral("Dravolen.lock") });
    QFile trava(caminho);
    QVERIFY(trava.open(QIODevice::ReadOnly));
    QCOMPARE(trava.readAll(),
        QByteArray::number(QCoreApplication::applicationPid()) + '\n' + QCoreApplication::applicationName().toUtf8()
            + '\n' + QSysInfo::machineHostName().toUtf8() + '\n');
}

void TestInstanciaUnica::discoCheio_data()
{
    QTest::addColumn<bool>("travaDeixada"); // a dead program's lock file is there

    QTest::newRow("lock left by a dead program") << true;
    QTest::newRow("no lock file") << false;
}

void TestInstanciaUnica::discoCheio()
{
    QFETCH(bool, travaDeixada);
    DiscoCheio disco;
    if (!disco.montado())
        QSKIP(qPrintable(disco.motivo()));
    TestServers::usarPastaDados(disco.caminho());
    const QString pasta = ObterPastaDados();
    if (travaDeixada)
        QVERIFY(escreverTrava(pasta, conteudoTrava(pidTerminado(), QSysInfo::machineHostName())));
    QVERIFY(disco.encher());

    ScriptedMessageBoxes caixas;
    Linhas log;
    std::unique_ptr<platform::TravaArquivo> trava;
    if (travaDeixada) {
        // Nothing new needs writing to take over a lock whose owner is gone.
        QVERIFY(GarantirInstanciaUnica(caixas, trava, log.fn(), std::chrono::milliseconds(50)));
        QVERIFY(log.linhas.isEmpty());
        QVERIFY(caixas.shown().isEmpty());
        return;
    }

    // The real reason, once, without a box; the disk freed meanwhile lets the next attempt through.
    int tentativas = 0;
    const LogConsoleFn registrar = [&](const QString &Msg, bool IsError) {
        log.fn()(Msg, IsError);
        if (++tentativas == 1)
            QTimer::singleShot(200, [&] { disco.esvaziar(); });
    };
    QVERIFY(GarantirInstanciaUnica(caixas, trava, registrar, std::chrono::milliseconds(50)));
    QVERIFY(trava);
    QCOMPARE(log.linhas,
        QStringList { QStringLiteral("ERRO Não foi possível criar o arquivo de trava em %1: disco cheio. Nova "
                                     "tentativa em 1 s.")
                          .arg(QDir::toNativeSeparators(pasta)) });
    QVERIFY(caixas.shown().isEmpty());
}

// A data folder on a read-only file system: the line gives that reason, not the look for a lock
// file left there.
void TestInstanciaUnica::pastaSomenteLeitura()
{
    DiscoCheio disco;
    if (!disco.montado())
        QSKIP(qPrintable(disco.motivo()));
    TestServers::usarPastaDados(disco.caminho());
    const QString pasta = ObterPastaDados();
    QVERIFY(disco.somenteLeitura());

    ScriptedMessageBoxes caixas;
    Linhas log;
    std::unique_ptr<platform::TravaArquivo> trava;
    // Asked to quit while it waits for its next attempt.
    QTimer::singleShot(100, [] { QCoreApplication::exit(0); });
    QVERIFY(!GarantirInstanciaUnica(caixas, trava, log.fn(), std::chrono::hours(1)));
    QCOMPARE(log.linhas,
        QStringList { QStringLiteral("ERRO Não foi possível criar o arquivo de trava em %1: sistema de arquivos "
                                     "somente leitura. Nova tentativa em 3600 s.")
                          .arg(QDir::toNativeSeparators(pasta)) });
    QVERIFY(caixas.shown().isEmpty());
}

void TestInstanciaUnica::encerramentoDuranteAEspera()
{
    QTemporaryDir dados;
    // The common folder is a file: the data folder cannot be made below it.
    const QString arquivo = dados.filePath(QStringLiteral("nao-e-pasta"));
    QFile bloqueio(arquivo);
    QVERIFY(bloqueio.open(QIODevice::WriteOnly));
    bloqueio.close();
    TestServers::usarPastaDados(arquivo);

    ScriptedMessageBoxes caixas;
    Linhas log;
    std::unique_ptr<platform::TravaArquivo> trava;
    // A signal asks the application to quit while the start-up waits for its next attempt.
    QTimer::singleShot(100, [] { QCoreApplication::exit(0); });
    QVERIFY(!GarantirInstanciaUnica(caixas, trava, log.fn(), std::chrono::hours(1)));
    QVERIFY(!trava);
    QCOMPARE(log.linhas.size(), 1);
    QVERIFY2(log.linhas.first().startsWith(QStringLiteral("ERRO Não foi possível criar a pasta \"")),
        qPrintable(log.linhas.first()));
    QVERIFY(log.linhas.first().endsWith(QStringLiteral(". Nova tentativa em 3600 s.")));
    QVERIFY(caixas.shown().isEmpty());
}

QTEST_GUILESS_MAIN(TestInstanciaUnica)
