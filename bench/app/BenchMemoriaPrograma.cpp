// Resident memory of the real program under steady traffic: the program runs headless with the sandbox
// engine on an SQLite integration table that gets one new message a second, and its VmRSS is sampled
// every few seconds. Prints the memory at start, at the settling mark (10 minutes, or a third of a
// shorter run) and at the end, the least-squares slope after the mark in % per hour, and the messages
// confirmed; also the slope after the event console reached its line bound (its lines are counted on the
// program's standard error), up to which the console's growth is expected. Never fails on a figure.
//
// DRAVOLEN_BENCH_MINUTOS sets the length of the run (default 30; fractions allowed).

#include "app/ConsoleEventos.h"
#include "common/TestServers.h"
#include "dispatch/BancoEnvio.h"
#include "e2e/Programa.h"
#include "platform/MemoriaProcesso.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <vector>

namespace {

constexpr int MinutosPadrao = 30;
constexpr int IntervaloInsercaoMs = 1000;
constexpr int IntervaloAmostraMs = 5000;
constexpr double MarcaMaximaMin = 10.0;
constexpr int ProgressoACadaMs = 60000;

// No anti-ban wait and a quick sandbox: the one message a second sets the pace, not the program.
const QString Secoes = QStringLiteral("[Config]\r\nMinDelaySec=0\r\nMaxDelaySec=0\r\n[WhatsApp]\r\nMotor=SIMULADOR\r\n"
                                      "[Simulador]\r\nConectarAposMs=50\r\nAckAposMs=50\r\nAck=1");

// Rows at status 1; `anterior` when the count cannot be read now (the file busy past its time-out).
int confirmadasAgora(const BancoEnvio &base, int anterior)
{
    try {
        return base.contar(QStringLiteral("STATUS = 1"));
    } catch (const std::exception &) {
        return anterior;
    }
}

struct Amostra
{
    double segundos;
    qint64 kb;
};

// Least-squares line through the samples: kB at `desde` and kB per second.
std::pair<double, double> ajuste(const std::vector<Amostra> &amostras, double desde)
{
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const Amostra &a : amostras) {
        if (a.segundos < desde)
            continue;
        const double x = a.segundos - desde;
        n += 1;
        sx += x;
        sy += double(a.kb);
        sxx += x * x;
        sxy += x * double(a.kb);
    }
    const double denominador = n * sxx - sx * sx;
    if (n < 2 || denominador <= 0)
        return { n > 0 ? sy / n : 0, 0 };
    const double inclinacao = (n * sxy - sx * sy) / denominador;
    return { (sy - inclinacao * sx) / n, inclinacao };
}

// The first sample at or after `segundos`.
const Amostra *amostraEm(const std::vector<Amostra> &amostras, double segundos)
{
    for (const Amostra &a : amostras) {
        if (a.segundos >= segundos)
            return &a;
    }
    return nullptr;
}

QString mb(qint64 kb)
{
    return QString::number(kb / 1024.0, 'f', 1) + QStringLiteral(" MB");
}

void medir(QTextStream &out)
{
    bool ok = false;
    const double minutos = qEnvironmentVariable("DRAVOLEN_BENCH_MINUTOS").toDouble(&ok);
    const double duracaoS = (ok && minutos > 0 ? minutos : MinutosPadrao) * 60.0;
    const double marcaS = qMin(MarcaMaximaMin * 60.0, duracaoS / 3.0);

    QTemporaryDir dados;
    if (!dados.isValid())
        throw std::runtime_error("no temporary folder");
    TestServers::usarPastaDados(dados.path());
    BancoEnvio base(dados.path(), QStringLiteral("SQLITE"), dados.filePath(QStringLiteral("base.db")), Secoes);

    out << QStringLiteral("bench_app: the program under 1 message/s for %1 min (SQLite, sandbox engine, no anti-ban "
                          "wait); VmRSS every %2 s\n")
               .arg(duracaoS / 60.0, 0, 'f', 1)
               .arg(IntervaloAmostraMs / 1000);
    out.flush();

    Programa programa(dados.path());
    if (!programa.iniciar())
        throw std::runtime_error("the program did not start");
    const qint64 pid = programa.pid();

    QElapsedTimer relogio;
    relogio.start();
    std::vector<Amostra> amostras;
    int inseridas = 0;
    int falhasInsercao = 0;
    int confirmadas = 0;
    double inicioS = -1; // first sample with a message confirmed: the program is up and dispatching
    qint64 inicioKb = -1;
    double consoleCheioS = -1;
    qint64 proximoProgresso = ProgressoACadaMs;
    QEventLoop laco;

    QTimer insercao;
    insercao.setInterval(IntervaloInsercaoMs);
    QObject::connect(&insercao, &QTimer::timeout, [&] {
        try {
            base.inserir({ inseridas + 1, QStringLiteral("+5511999990001"),
                QStringLiteral("Mensagem %1 de teste de memória").arg(inseridas + 1) });
            ++inseridas;
        } catch (const std::exception &e) {
            if (falhasInsercao++ == 0)
                out << "insert failed (further failures only counted): " << e.what() << "\n";
        }
    });

    QTimer amostragem;
    amostragem.setInterval(IntervaloAmostraMs);
    QObject::connect(&amostragem, &QTimer::timeout, [&] {
        const double agoraS = relogio.elapsed() / 1000.0;
        const qint64 bytes = platform::memoriaResidente(pid);
        const qint64 kb = bytes / 1024;
        if (bytes < 0 || !programa.rodando()) {
            out << "the program ended after " << agoraS << " s\n" << programa.erros().right(2000) << "\n";
            laco.quit();
            return;
        }
        amostras.push_back({ agoraS, kb });
        confirmadas = confirmadasAgora(base, confirmadas);
        if (inicioS < 0 && confirmadas > 0) {
            inicioS = agoraS;
            inicioKb = kb;
        }
        if (consoleCheioS < 0 && programa.erros().count(u'\n') >= ConsoleEventos::LimitePadrao)
            consoleCheioS = agoraS;
        if (relogio.elapsed() >= proximoProgresso) {
            proximoProgresso += ProgressoACadaMs;
            out << QStringLiteral("  %1 min: RSS %2, %3 inserted, %4 confirmed\n")
                       .arg(agoraS / 60.0, 0, 'f', 1)
                       .arg(mb(kb))
                       .arg(inseridas)
                       .arg(confirmadas);
            out.flush();
        }
        if (agoraS >= duracaoS)
            laco.quit();
    });

    insercao.start();
    amostragem.start();
    laco.exec();
    insercao.stop();
    amostragem.stop();
    // What was inserted last still gets a tick to go out: counted a little later.
    QElapsedTimer espera;
    espera.start();
    while (programa.rodando() && espera.elapsed() < 60000 && confirmadasAgora(base, confirmadas) < inseridas) {
        QEventLoop pausa;
        QTimer::singleShot(500, &pausa, &QEventLoop::quit);
        pausa.exec();
    }
    confirmadas = confirmadasAgora(base, confirmadas);
    programa.parar();
    const qsizetype linhasConsole = programa.erros().count(u'\n');

    if (amostras.empty()) {
        out << "no sample taken\n";
        return;
    }
    const Amostra *marca = amostraEm(amostras, marcaS);
    const Amostra &fim = amostras.back();
    out << QStringLiteral("RSS at start (%1 s, first message confirmed): %2\n")
               .arg(inicioS, 0, 'f', 0)
               .arg(inicioKb < 0 ? QStringLiteral("-") : mb(inicioKb));
    if (marca)
        out << QStringLiteral("RSS at %1 min: %2\n").arg(marca->segundos / 60.0, 0, 'f', 1).arg(mb(marca->kb));
    out << QStringLiteral("RSS at the end (%1 min): %2\n").arg(fim.segundos / 60.0, 0, 'f', 1).arg(mb(fim.kb));
    const auto inclinacao = [&](const QString &desde, double segundos) {
        const auto [base0, porSegundo] = ajuste(amostras, segundos);
        out << QStringLiteral("slope after %1 (least squares over %2 samples): %3 % per hour (%4 MB/h)\n")
                   .arg(desde)
                   .arg(std::count_if(
                       amostras.begin(), amostras.end(), [&](const Amostra &a) { return a.segundos >= segundos; }))
                   .arg(base0 > 0 ? porSegundo * 3600.0 / base0 * 100.0 : 0.0, 0, 'f', 2)
                   .arg(porSegundo * 3600.0 / 1024.0, 0, 'f', 2);
    };
    if (marca)
        inclinacao(QStringLiteral("%1 min").arg(marca->segundos / 60.0, 0, 'f', 1), marca->segundos);
    if (consoleCheioS >= 0 && fim.segundos - consoleCheioS >= 2.0 * IntervaloAmostraMs / 1000.0)
        inclinacao(QStringLiteral("the console reached its %1 lines (%2 min)")
                       .arg(ConsoleEventos::LimitePadrao)
                       .arg(consoleCheioS / 60.0, 0, 'f', 1),
            consoleCheioS);
    else
        out << "the console did not reach its " << ConsoleEventos::LimitePadrao << " lines\n";
    out << QStringLiteral("messages: %1 inserted, %2 confirmed (status 1)%3; console lines written: %4\n")
               .arg(inseridas)
               .arg(confirmadas)
               .arg(falhasInsercao ? QStringLiteral(", %1 inserts failed").arg(falhasInsercao) : QString())
               .arg(linhasConsole);
    out.flush();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    try {
        medir(out);
    } catch (const std::exception &e) {
        out << "bench_app: not measured: " << e.what() << "\n";
    }
    return 0;
}
