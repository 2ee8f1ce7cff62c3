// Figures of the dispatch pass, for SQLite and PostgreSQL (test server): hand-over rate without any
// pacing against a bare loop of the same claim statement, peak memory over large attachments, and the
// longest stall of the main thread's event loop during a long pass. Prints; never fails on a time.

#include "config/TFDConnection.h"
#include "dispatch/Bancada.h"
#include "dispatch/BancoEnvio.h"
#include "platform/DravolenError.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QtTest/QTest>

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

// Resident memory of this process in kB.
qint64 memoriaResidenteKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &linha : status.readAll().split('\n')) {
        if (linha.startsWith("VmRSS:"))
            return linha.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Highest resident memory while `acao` runs, above what was resident before it.
qint64 picoDuranteKb(const std::function<void()> &acao)
{
    const qint64 base = memoriaResidenteKb();
    std::atomic<bool> fim { false };
    std::atomic<qint64> pico { base };
    std::thread amostrador([&] {
        while (!fim) {
            const qint64 agora = memoriaResidenteKb();
            if (agora > pico)
                pico = agora;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    acao();
    fim = true;
    amostrador.join();
    return pico - base;
}

std::unique_ptr<BancoEnvio> banco(Bancada &b, const QString &driver)
{
    return std::make_unique<BancoEnvio>(
        b.pastaDados(), driver, QDir(b.pastaDados()).filePath(QStringLiteral("base.db")));
}

SimuladorConfig simuladorImediato()
{
    SimuladorConfig s;
    s.AckAposMs = 0;
    return s;
}

// The claim statement of the pass, alone, on one open connection.
double taxaLoopReivindicacao(BancoEnvio &base, int quantos)
{
    base.executar(QStringLiteral("DELETE FROM ") + base.tabela());
    base.inserirVarios(1, quantos, QStringLiteral("+5511999990001"));
    TFDConnection conexao;
    QString erro;
    if (!ConfigurarConexao(&conexao, erro))
        throw DravolenError(erro);
    QSqlQuery q(conexao.database());
    q.prepare(QStringLiteral("UPDATE ") + base.tabela()
        + QStringLiteral(" SET STATUS = :NovoStatus WHERE ID = :ParID\nAND STATUS = :StatusEsperado"));
    QElapsedTimer relogio;
    relogio.start();
    for (int id = 1; id <= quantos; ++id) {
        q.bindValue(QStringLiteral(":NovoStatus"), 2);
        q.bindValue(QStringLiteral(":ParID"), id);
        q.bindValue(QStringLiteral(":StatusEsperado"), 0);
        if (!q.exec())
            throw DravolenError(q.lastError().text());
    }
    return quantos * 1000.0 / qMax<qint64>(1, relogio.elapsed());
}

void medir(const QString &driver, QTextStream &out)
{
    out << "== " << driver << " ==\n";
    out.flush();

    // 1. Hand-over rate with no pacing at all.
    {
        Bancada b(simuladorImediato());
        auto base = banco(b, driver);
        if (!b.conectar())
            throw DravolenError(QStringLiteral("sandbox did not link"));
        const int quantos = 2000;
        base->inserirVarios(1, quantos, QStringLiteral("+5511999990001"));
        QElapsedTimer relogio;
        relogio.start();
        b.passo(600000);
        const double taxaPasso = quantos * 1000.0 / qMax<qint64>(1, relogio.elapsed());
        (void)QTest::qWaitFor([&] { return base->contar(QStringLiteral("STATUS = 1")) == quantos; }, 120000);
        const double taxaLoop = taxaLoopReivindicacao(*base, quantos);
        out << QStringLiteral("hand-over rate, no pacing: %1 msg/s; bare claim loop: %2 upd/s; ratio %3\n")
                   .arg(taxaPasso, 0, 'f', 1)
                   .arg(taxaLoop, 0, 'f', 1)
                   .arg(taxaPasso / taxaLoop, 0, 'f', 3);
        out.flush();
    }

    // 2. Memory over 1,000 rows with 1 MB attachments, against the same rows without attachments.
    {
        const int quantos = 1000;
        qint64 semAnexo = 0;
        qint64 comAnexo = 0;
        {
            Bancada b(simuladorImediato());
            auto base = banco(b, driver);
            b.conectar();
            base->inserirVarios(1, quantos, QStringLiteral("+5511999990001"));
            semAnexo = picoDuranteKb([&] { b.passo(600000); });
        }
        {
            Bancada b(simuladorImediato());
            auto base = banco(b, driver);
            b.conectar();
            base->inserirVarios(1, quantos, QStringLiteral("+5511999990001"), QByteArray(1024 * 1024, 'z'));
            comAnexo = picoDuranteKb([&] { b.passo(1200000); });
        }
        out << QStringLiteral("pass peak memory over %1 rows: without attachments +%2 MB, with 1 MB BLOBs +%3 MB\n")
                   .arg(quantos)
                   .arg(semAnexo / 1024.0, 0, 'f', 1)
                   .arg(comAnexo / 1024.0, 0, 'f', 1);
        out.flush();
    }

    // 3. Longest stall of the main thread's event loop while a pass walks 10,000 rows.
    {
        Bancada b(simuladorImediato());
        auto base = banco(b, driver);
        b.conectar();
        const int quantos = 10000;
        base->inserirVarios(1, quantos, QStringLiteral("+5511999990001"));
        QElapsedTimer entreTiques;
        qint64 maiorPausa = 0;
        QTimer tique;
        tique.setInterval(1);
        QObject::connect(&tique, &QTimer::timeout, [&] { maiorPausa = qMax(maiorPausa, entreTiques.restart()); });
        entreTiques.start();
        tique.start();
        QElapsedTimer relogio;
        relogio.start();
        b.passo(1800000);
        tique.stop();
        out << QStringLiteral("longest main-thread event-loop stall during a %1-row pass: %2 ms (pass took %3 s)\n")
                   .arg(quantos)
                   .arg(maiorPausa)
                   .arg(relogio.elapsed() / 1000.0, 0, 'f', 1);
        out.flush();
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    out << "bench_dispatch: dispatch pass with the sandbox engine, no anti-ban wait, AutoDelay 0\n";
    for (const QString &driver : { QStringLiteral("SQLITE"), QStringLiteral("PG") }) {
        try {
            medir(driver, out);
        } catch (const std::exception &e) {
            out << driver << ": not measured: " << e.what() << "\n";
        }
    }
    return 0;
}
