// Figures of the dispatch pass, for SQLite and the PostgreSQL, MariaDB and Firebird test servers:
// hand-over rate without any pacing against a bare loop of the same claim statement, new server
// sessions per message, database operations left on the main thread when the engine raises its
// events there, peak memory over large attachments, and the longest stall of the main thread's event
// loop during a long pass. Prints; never fails on a time. Arguments: the drivers to measure (SQLITE,
// PG, MYSQL, FB; all of them by default).

#include "database/OperacaoBanco.h"
#include "database/PoolConexoes.h"
#include "database/TFDConnection.h"
#include "dispatch/Bancada.h"
#include "dispatch/BancoEnvio.h"
#include "platform/DravolenError.h"
#include "platform/MemoriaProcesso.h"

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

constexpr int PrazoMs = 600000;

// Highest resident memory while `acao` runs, above what was resident before it.
qint64 picoDuranteKb(const std::function<void()> &acao)
{
    const qint64 base = platform::memoriaResidente(QCoreApplication::applicationPid()) / 1024;
    std::atomic<bool> fim { false };
    std::atomic<qint64> pico { base };
    std::thread amostrador([&] {
        while (!fim) {
            const qint64 agora = platform::memoriaResidente(QCoreApplication::applicationPid()) / 1024;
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

// The server's own count of sessions (connections, attachments) opened on the test database, read on
// a connection of its own that is not one of the program's, and not through the guarded operations.
// Each reading opens one session, counted by the reading itself. One more session stays open
// meanwhile: Firebird, when the last attachment of a database leaves, closes it and, once it is opened
// again, gives its cache writer and garbage collector new attachment ids too.
class SessoesServidor
{
public:
    explicit SessoesServidor(const QString &driver)
    {
        if (driver == QLatin1String("PG")) {
            m_nome = QStringLiteral("pg_stat_database.sessions");
            m_consulta = QStringLiteral("SELECT sessions FROM pg_stat_database WHERE datname = current_database()");
        } else if (driver == QLatin1String("MYSQL")) {
            m_nome = QStringLiteral("status Connections");
            m_consulta = QStringLiteral("SHOW GLOBAL STATUS LIKE 'Connections'");
            m_coluna = 1;
        } else if (driver == QLatin1String("FB")) {
            // Attachment ids grow by one per attachment to the database.
            m_nome = QStringLiteral("attachment ids");
            m_consulta = QStringLiteral("SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
        }
        QString erro;
        if (existe() && !ConfigurarConexao(&m_aberta, erro))
            throw DravolenError(erro);
    }

    bool existe() const { return !m_consulta.isEmpty(); }
    QString nome() const { return m_nome; }

    qint64 ler() const
    {
        TFDConnection conexao;
        QString erro;
        if (!ConfigurarConexao(&conexao, erro))
            throw DravolenError(erro);
        QSqlQuery q(conexao.database());
        if (!q.exec(m_consulta) || !q.next())
            throw DravolenError(m_consulta + QStringLiteral(": ") + q.lastError().text());
        return q.value(m_coluna).toLongLong();
    }

    // Sessions opened between two readings, without the second reading's own.
    static qint64 entre(qint64 antes, qint64 depois) { return depois - antes - 1; }

private:
    TFDConnection m_aberta;
    QString m_nome;
    QString m_consulta;
    int m_coluna = 0;
};

// Every hand-over of a Bancada that WhatsApp answered, counted on whatever thread the engine raises
// the result on, after the confirmation's own handler (connected earlier) gave it to the worker.
class Resultados
{
public:
    explicit Resultados(Bancada &b)
        : m_b(b)
    {
        for (auto sinal : { &TWPPConnect::OnGet_sendTextMessageEx, &TWPPConnect::OnGet_sendFileMessageEx })
            QObject::connect(
                b.wpp.get(), sinal, b.wpp.get(), [this](const TResponsesendTextMessage *) { ++m_n; },
                Qt::DirectConnection);
    }

    int total() const { return m_n.load(); }

    // Waits until `quantos` results came and the database worker settled all of them, and until no
    // time-out is left to fire (a settled hand-over's is cancelled; the bench shortens the others).
    bool aguardarLiquidados(int quantos) const
    {
        return QTest::qWaitFor([&] { return m_n.load() >= quantos; }, PrazoMs)
            && m_b.trabalhador->AguardarOcioso(PrazoMs)
            && QTest::qWaitFor([&] { return m_b.confirmacao->agenda().pendentes() == 0; }, PrazoMs)
            && m_b.trabalhador->AguardarOcioso(PrazoMs);
    }

private:
    Bancada &m_b;
    std::atomic<int> m_n { 0 };
};

// One pass of `quantos` fresh rows, measured from the pass's start to its end (the hand-over rate) and
// until its results were settled (the sessions and connections it cost).
struct Passo
{
    double taxa = 0;
    qint64 sessoes = -1; // -1: no server
    quint64 aberturas = 0;
};

Passo passoMedido(
    Bancada &b, BancoEnvio &base, Resultados &resultados, const SessoesServidor &servidor, int primeiro, int quantos)
{
    base.inserirVarios(primeiro, quantos, QStringLiteral("+5511999990001"));
    const int esperados = resultados.total() + quantos;
    const qint64 sessoesAntes = servidor.existe() ? servidor.ler() : 0;
    const quint64 aberturasAntes = PoolConexoes::aberturas();

    QElapsedTimer relogio;
    relogio.start();
    if (!b.passo(PrazoMs))
        throw DravolenError(QStringLiteral("the pass did not end"));
    Passo p;
    p.taxa = quantos * 1000.0 / qMax<qint64>(1, relogio.elapsed());
    if (!resultados.aguardarLiquidados(esperados))
        throw DravolenError(QStringLiteral("results not settled"));

    p.aberturas = PoolConexoes::aberturas() - aberturasAntes;
    if (servidor.existe())
        p.sessoes = SessoesServidor::entre(sessoesAntes, servidor.ler());
    const int concluidas = base.contar(QStringLiteral("STATUS = 1"));
    if (concluidas != primeiro - 1 + quantos)
        throw DravolenError(
            QStringLiteral("%1 rows processed, %2 expected").arg(concluidas).arg(primeiro - 1 + quantos));
    return p;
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

QString porCem(qint64 n, int mensagens)
{
    return QStringLiteral("%1 (%2 in %3)").arg(n * 100.0 / mensagens, 0, 'f', 2).arg(n).arg(mensagens);
}

void medir(const QString &driver, QTextStream &out)
{
    out << "== " << driver << " ==\n";
    out.flush();

    // 1. Hand-over rate with no pacing at all, and what a pass costs the server in sessions: a first
    // pass, then one that finds the connections kept by the first (the steady state).
    {
        Bancada b(simuladorImediato());
        auto base = banco(b, driver);
        if (!b.conectar())
            throw DravolenError(QStringLiteral("sandbox did not link"));
        Resultados resultados(b);
        // Long enough for every result to be settled first, short enough to wait for.
        b.confirmacao->agenda().setDuracao(30000);
        const SessoesServidor servidor(driver);
        const int quantos = 2000;
        const Passo primeiro = passoMedido(b, *base, resultados, servidor, 1, quantos);
        const Passo seguinte = passoMedido(b, *base, resultados, servidor, quantos + 1, quantos);
        const double taxaLoop = taxaLoopReivindicacao(*base, quantos);
        out << QStringLiteral("hand-over rate, no pacing, %1 rows: first pass %2 msg/s, next pass %3 msg/s; "
                              "bare claim loop: %4 upd/s; ratio %5 first, %6 next\n")
                   .arg(quantos)
                   .arg(primeiro.taxa, 0, 'f', 1)
                   .arg(seguinte.taxa, 0, 'f', 1)
                   .arg(taxaLoop, 0, 'f', 1)
                   .arg(primeiro.taxa / taxaLoop, 0, 'f', 3)
                   .arg(seguinte.taxa / taxaLoop, 0, 'f', 3);
        if (servidor.existe())
            out << QStringLiteral("new server sessions per 100 messages (%1): first pass %2, next pass %3\n")
                       .arg(servidor.nome(), porCem(primeiro.sessoes, quantos), porCem(seguinte.sessoes, quantos));
        out << QStringLiteral("connections opened by the program per 100 messages: first pass %1, next pass %2\n")
                   .arg(porCem(qint64(primeiro.aberturas), quantos), porCem(qint64(seguinte.aberturas), quantos));
        out.flush();
    }

    // 2. Database operations on the main thread while the engine raises its results there, as the
    // browser engine does: from the pass's start until every result was settled.
    {
        Bancada b(simuladorImediato(), SimuladorEngine::Thread::Criadora);
        auto base = banco(b, driver);
        if (!b.conectar())
            throw DravolenError(QStringLiteral("sandbox did not link"));
        Resultados resultados(b);
        const int quantos = 1000;
        base->inserirVarios(1, quantos, QStringLiteral("+5511999990001"));
        const quint64 antes = OperacaoBanco::NaThreadPrincipal();
        const bool fim = b.passo(PrazoMs) && resultados.aguardarLiquidados(quantos);
        const quint64 operacoes = OperacaoBanco::NaThreadPrincipal() - antes;
        // Counted outside the window (and the fixture's statements are not guarded anyway).
        const int concluidas = base->contar(QStringLiteral("STATUS = 1"));
        out << QStringLiteral("database operations on the main thread during a %1-row pass, results raised "
                              "there: %2 (%3 rows processed%4)\n")
                   .arg(quantos)
                   .arg(operacoes)
                   .arg(concluidas)
                   .arg(fim ? QString() : QStringLiteral(", pass or settling did not end in time"));
        out.flush();
    }

    // 3. Memory over 1,000 rows with 1 MB attachments, against the same rows without attachments.
    {
        const int quantos = 1000;
        qint64 semAnexo = 0;
        qint64 comAnexo = 0;
        {
            Bancada b(simuladorImediato());
            auto base = banco(b, driver);
            b.conectar();
            base->inserirVarios(1, quantos, QStringLiteral("+5511999990001"));
            semAnexo = picoDuranteKb([&] { b.passo(PrazoMs); });
        }
        {
            Bancada b(simuladorImediato());
            auto base = banco(b, driver);
            b.conectar();
            base->inserirVarios(1, quantos, QStringLiteral("+5511999990001"), QByteArray(1024 * 1024, 'z'));
            comAnexo = picoDuranteKb([&] { b.passo(2 * PrazoMs); });
        }
        out << QStringLiteral("pass peak memory over %1 rows: without attachments +%2 MB, with 1 MB BLOBs +%3 MB\n")
                   .arg(quantos)
                   .arg(semAnexo / 1024.0, 0, 'f', 1)
                   .arg(comAnexo / 1024.0, 0, 'f', 1);
        out.flush();
    }

    // 4. Longest stall of the main thread's event loop while a pass walks 10,000 rows.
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
        b.passo(3 * PrazoMs);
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
    const QStringList drivers = argc > 1
        ? app.arguments().mid(1)
        : QStringList { QStringLiteral("SQLITE"), QStringLiteral("PG"), QStringLiteral("MYSQL"), QStringLiteral("FB") };
    for (const QString &driver : drivers) {
        QElapsedTimer relogio;
        relogio.start();
        try {
            medir(driver, out);
        } catch (const std::exception &e) {
            out << driver << ": not measured: " << e.what() << "\n";
        }
        out << QStringLiteral("(%1 measured in %2 s)\n").arg(driver).arg(relogio.elapsed() / 1000.0, 0, 'f', 0);
        out.flush();
    }
    return 0;
}
