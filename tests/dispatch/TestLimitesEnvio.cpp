/*
 * Checks the sending limits (per hour, per day and a quiet window) at two levels. Table-driven
 * tests call the parsing, the rule check and the stop message directly, with fixed local times.
 * The remaining tests run a whole cycle in a Bancada, fed by a database or a folder of INI files,
 * and follow one path: set the clock, run a pass, wait for the hand-overs, then compare counts and
 * log lines. The clock is a RelogioTeste installed before connecting, so hours and days pass by
 * assignment. Hand-over counts and, except after a log clear, stop lines add up over the passes of
 * a test.
 */
#include "dispatch/TestLimitesEnvio.h"

#include "common/TestServers.h"
#include "config/DataFolder.h"
#include "config/IniFile.h"
#include "config/JanelaSilencio.h"
#include "dispatch/Bancada.h"
#include "dispatch/BancoEnvio.h"
#include "dispatch/ConexaoCacheIDs.h"
#include "dispatch/LimitesEnvio.h"
#include "platform/DravolenError.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QtTest/QTest>

#include <atomic>

namespace {

// Local time, "yyyy-MM-dd HH:mm[:ss]".
QDateTime momento(const QString &texto)
{
    // The longer format is tried first because some steps need seconds, such as "2030-01-15
    // 10:59:59", one second before an hour cap lifts. A text in neither format gives an invalid
    // QDateTime.
    QDateTime m = QDateTime::fromString(texto, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!m.isValid())
        m = QDateTime::fromString(texto, QStringLiteral("yyyy-MM-dd HH:mm"));
    return m;
}

// Same text as momento, in the unit the clock, the rule check and the MOMENTO_MS column work in.
qint64 ms(const QString &texto)
{
    return momento(texto).toMSecsSinceEpoch();
}

// A clock the test moves; the cycle reads it on its own thread.
struct RelogioTeste
{
    // Atomic because the test thread stores here while the cycle's thread loads.
    std::atomic<qint64> agora { 0 };
    Relogio relogio()
    {
        // The function reads agora through this at each call, so a later assignment is seen
        // without installing the clock again. The object must therefore stay in place while the
        // clock is in use.
        return Relogio { [this] { return agora.load(); }, {} };
    }
};

void escreverConfig(const QString &caminho, const QString &secao, const QString &chave, const QString &valor)
{
    IniFile ini(caminho);
    ini.WriteString(secao, chave, valor);
}

// The sandbox writes a hand-over down on its own thread, a moment after the pass gave it: waits (bounded)
// for the count a test expects, then returns the count there is.
int aguardarEnviados(const Bancada &b, int esperados)
{
    // Short of it at the bound: the comparison that follows says so.
    (void)QTest::qWaitFor([&] { return b.saidas().size() >= esperados; }, 20000);
    // Returns the real count, which may also be above esperados, so a hand-over too many fails the
    // caller's comparison as well. With esperados at 0 the condition holds at the first check and
    // nothing is waited for.
    return int(b.saidas().size());
}

} // namespace

// Qt Test runs janelaSilencio once per row, and QFETCH there finds each column by the name and
// type given here. The rows fix the window as half-open: its start minute is inside, its end
// minute is outside.
void TestLimitesEnvio::janelaSilencio_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<bool>("valido");
    QTest::addColumn<QString>("agora"); // local time on 2030-01-15
    QTest::addColumn<QString>("fim"); // end of the window containing `agora`; empty: outside

    // No text is a valid setting that means no window, unlike a malformed text, which is refused.
    QTest::newRow("empty: none") << "" << true << "23:00"
                                 << "";
    QTest::newRow("blanks: none") << "  " << true << "23:00"
                                  << "";
    QTest::newRow("across midnight, evening") << "22:00-07:00" << true << "23:30"
                                              << "2030-01-16 07:00";
    QTest::newRow("across midnight, at its start") << "22:00-07:00" << true << "22:00"
                                                   << "2030-01-16 07:00";
    // In the morning part the window began the day before, so its end is on the same date: 06:59
    // on the 15th gives 07:00 on the 15th, while 23:30 on the 15th gives 07:00 on the 16th.
    QTest::newRow("across midnight, morning") << "22:00-07:00" << true << "06:59"
                                              << "2030-01-15 07:00";
    QTest::newRow("across midnight, at its end") << "22:00-07:00" << true << "07:00"
                                                 << "";
    QTest::newRow("across midnight, before") << "22:00-07:00" << true << "21:59"
                                             << "";
    QTest::newRow("within a day") << "12:00-13:30" << true << "12:00"
                                  << "2030-01-15 13:30";
    QTest::newRow("within a day, at its end") << "12:00-13:30" << true << "13:30"
                                              << "";
    QTest::newRow("within a day, before") << "12:00-13:30" << true << "11:59"
                                          << "";
    // An hour may have one digit, and blanks around the times and the dash are accepted.
    QTest::newRow("short hours and blanks") << " 7:05 - 9:00 " << true << "08:00"
                                            << "2030-01-15 09:00";
    QTest::newRow("one time only") << "22:00" << false << "23:00"
                                   << "";
    QTest::newRow("hour 24") << "24:00-07:00" << false << "23:00"
                             << "";
    QTest::newRow("minute 60") << "22:60-07:00" << false << "23:00"
                               << "";
    // Equal ends are refused rather than read as an empty window or as a whole day.
    QTest::newRow("equal ends") << "22:00-22:00" << false << "22:00"
                                << "";
    QTest::newRow("hours in words") << "22h-07h" << false << "23:00"
                                    << "";
    QTest::newRow("three digits") << "220:00-07:00" << false << "23:00"
                                  << "";
}

// Follows one text through the three steps its users depend on: is it valid, does it give a
// window, and where does that window end for a given instant.
void TestLimitesEnvio::janelaSilencio()
{
    QFETCH(QString, texto);
    QFETCH(bool, valido);
    QFETCH(QString, agora);
    QFETCH(QString, fim);

    QCOMPARE(JanelaSilencio::Valido(texto), valido);
    const std::optional<JanelaSilencio> janela = JanelaSilencio::Interpretar(texto);
    // Valid and present are different answers: "" is valid yet gives no window, "22:00" is
    // neither, and "22:00-07:00" is both.
    QCOMPARE(janela.has_value(), valido && !texto.trimmed().isEmpty());
    const QDateTime instante = momento(QStringLiteral("2030-01-15 ") + agora);
    // An absent window counts as not containing the instant, so refused and empty texts share this
    // comparison with the rows that lie outside a window.
    QCOMPARE(janela && janela->contem(instante), !fim.isEmpty());
    // Reading janela is sound here: a non-empty fim means the comparison above has already
    // required a window, and a failed QCOMPARE leaves the function.
    if (!fim.isEmpty())
        QCOMPARE(janela->fimApos(instante), momento(fim));
}

// Cases for the pure rule check, with no cycle or database. A cap of 0 switches that cap off, and
// an empty silencio means no quiet window.
void TestLimitesEnvio::regras_data()
{
    QTest::addColumn<int>("porHora");
    QTest::addColumn<int>("porDia");
    QTest::addColumn<QString>("silencio");
    QTest::addColumn<QStringList>("envios"); // local times
    QTest::addColumn<QString>("agora");
    QTest::addColumn<int>("motivo"); // -1: free
    QTest::addColumn<QString>("retomada");

    constexpr int livre = -1;
    // The reasons travel as int so that one column can also hold -1 for "no stop".
    constexpr int silencio = int(LimitesEnvio::Parada::Motivo::Silencio);
    constexpr int dia = int(LimitesEnvio::Parada::Motivo::LimiteDia);
    constexpr int hora = int(LimitesEnvio::Parada::Motivo::LimiteHora);
    const QStringList tres { "2030-01-15 10:00", "2030-01-15 10:20", "2030-01-15 10:40" };

    QTest::newRow("no rules") << 0 << 0 << "" << tres << "2030-01-15 10:50" << livre << "";
    QTest::newRow("below the hour cap") << 4 << 0 << "" << tres << "2030-01-15 10:50" << livre << "";
    QTest::newRow("hour cap reached") << 3 << 0 << "" << tres << "2030-01-15 10:50" << hora << "2030-01-15 11:00";
    // A hand-over exactly 60 minutes old no longer counts: at 11:00 the one of 10:00 is out, two
    // remain under the cap of 3, and sending is free.
    QTest::newRow("hour window slides past the oldest") << 3 << 0 << "" << tres << "2030-01-15 11:00" << livre << "";
    // One departure is not enough here. At 11:00 the hand-over of 10:00 leaves, but 10:20 and
    // 10:40 still fill the cap of 2; only at 11:20 does the count fall to 1.
    QTest::newRow("hour window: waits for enough to leave")
        << 2 << 0 << "" << tres << "2030-01-15 10:50" << hora << "2030-01-15 11:20";
    // The hour cap slides and ignores the change of date: 23:50 still counts at 00:10 and leaves
    // at 00:50.
    QTest::newRow("hour window across midnight")
        << 2 << 0 << "" << QStringList { "2030-01-14 23:50", "2030-01-15 00:05" } << "2030-01-15 00:10" << hora
        << "2030-01-15 00:50";
    // The day cap follows the calendar day, not the last 24 hours, so it lifts at midnight even
    // though the hand-overs are then about 13 to 14 hours old.
    QTest::newRow("day cap reached") << 0 << 3 << "" << tres << "2030-01-15 15:00" << dia << "2030-01-16 00:00";
    QTest::newRow("day cap: a new day") << 0 << 3 << ""
                                        << QStringList { "2030-01-14 22:00", "2030-01-14 23:00", "2030-01-14 23:59" }
                                        << "2030-01-15 00:00" << livre << "";
    QTest::newRow("day cap: hand-overs of yesterday do not count")
        << 0 << 2 << "" << QStringList { "2030-01-14 23:59", "2030-01-15 00:01" } << "2030-01-15 00:02" << livre << "";
    // The resumption must satisfy every rule at once. The day cap would lift at 00:00, but that
    // instant lies inside 22:00-07:00, so it moves on to 07:00.
    QTest::newRow("day cap ends inside the quiet window")
        << 0 << 3 << "22:00-07:00" << tres << "2030-01-15 15:00" << dia << "2030-01-16 07:00";
    QTest::newRow("quiet window, evening")
        << 0 << 0 << "22:00-07:00" << QStringList() << "2030-01-15 23:00" << silencio << "2030-01-16 07:00";
    QTest::newRow("quiet window, morning")
        << 0 << 0 << "22:00-07:00" << QStringList() << "2030-01-15 06:00" << silencio << "2030-01-15 07:00";
    QTest::newRow("quiet window over") << 0 << 0 << "22:00-07:00" << QStringList() << "2030-01-15 07:00" << livre << "";
    QTest::newRow("quiet window within a day")
        << 0 << 0 << "12:00-13:30" << QStringList() << "2030-01-15 12:30" << silencio << "2030-01-15 13:30";
    // The quiet window is the reason reported, but its end at 12:30 is still too early: the
    // hand-over of 11:50 fills the cap of 1 until 12:50.
    QTest::newRow("quiet window ends inside the hour cap")
        << 1 << 0 << "12:00-12:30" << QStringList { "2030-01-15 11:50" } << "2030-01-15 12:10" << silencio
        << "2030-01-15 12:50";
}

// Calls LimitesEnvio::Verificar with plain values. It returns nothing when a hand-over may go out
// now, otherwise the reason and the first moment at which sending may resume.
void TestLimitesEnvio::regras()
{
    QFETCH(int, porHora);
    QFETCH(int, porDia);
    QFETCH(QString, silencio);
    QFETCH(QStringList, envios);
    QFETCH(QString, agora);
    QFETCH(int, motivo);
    QFETCH(QString, retomada);

    LimitesEnvio::Regras regras { porHora, porDia, JanelaSilencio::Interpretar(silencio) };
    QList<qint64> momentos;
    // Newest first: the order they are kept in must not matter.
    for (const QString &e : envios)
        momentos.prepend(ms(e));
    const std::optional<LimitesEnvio::Parada> parada = LimitesEnvio::Verificar(regras, momentos, ms(agora));
    // A free result is turned into -1 to match the table. The resumption is compared only when
    // there is a stop, since the free rows leave that column empty.
    QCOMPARE(parada ? int(parada->motivo) : -1, motivo);
    if (parada)
        QCOMPARE(parada->retomada, momento(retomada));
}

// The message gives only the time when sending resumes on the current date, and adds the date when
// it resumes on another one.
void TestLimitesEnvio::linhaParada_data()
{
    QTest::addColumn<QString>("silencio");
    QTest::addColumn<int>("motivo");
    QTest::addColumn<QString>("retomada");
    QTest::addColumn<QString>("linha");

    QTest::newRow("hour cap, today") << "" << int(LimitesEnvio::Parada::Motivo::LimiteHora) << "2030-01-15 11:05"
                                     << "⏸ Limite de 20 envios por hora atingido. Envios serão retomados às 11:05.";
    QTest::newRow("day cap, tomorrow") << "" << int(LimitesEnvio::Parada::Motivo::LimiteDia) << "2030-01-16 00:00"
                                       << "⏸ Limite de 200 envios por dia atingido. Envios serão retomados em "
                                          "16/01/2030 às 00:00.";
    QTest::newRow("quiet window") << "22:00-07:00" << int(LimitesEnvio::Parada::Motivo::Silencio) << "2030-01-16 07:00"
                                  << "⏸ Horário de silêncio (22:00-07:00). Envios serão retomados em 16/01/2030 "
                                     "às 07:00.";
}

void TestLimitesEnvio::linhaParada()
{
    QFETCH(QString, silencio);
    QFETCH(int, motivo);
    QFETCH(QString, retomada);
    QFETCH(QString, linha);
    // The 20 and 200 reappear in the expected texts, which shows that each message quotes the cap
    // that stopped the sending and not the other.
    const LimitesEnvio::Regras regras { 20, 200, JanelaSilencio::Interpretar(silencio) };
    const LimitesEnvio::Parada parada { LimitesEnvio::Parada::Motivo(motivo), momento(retomada) };
    // The last argument is the current moment, on 2030-01-15: a resumption at 11:05 that day
    // prints without a date, one on the 16th with it.
    QCOMPARE(LimitesEnvio::LinhaParada(regras, parada, momento("2030-01-15 10:05")), linha);
}

// The same five scenarios run against both drivers, each with five pending rows.
void TestLimitesEnvio::noCiclo_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("config"); // lines of section Config
    // Each pass: the clock, then the rows handed over so far, then the stop lines logged so far.
    QTest::addColumn<QStringList>("passos");
    QTest::addColumn<QString>("linha"); // the stop line of the first stop

    for (const QString &driver : { QStringLiteral("SQLITE"), QStringLiteral("PG") }) {
        const QByteArray d = driver.toLatin1();
        // With a cap of 2, the five rows leave as 2, 2 and 1. The passes at 10:30 and 10:59:59
        // send nothing and log no second line, 11:00 starts a new stop with its own line, and at
        // 12:00 the last row goes out below the cap, so the line count stays at 2.
        QTest::newRow(QByteArray(d + ": hour cap, window slides").constData())
            << driver << "LimitePorHora=2"
            << QStringList { "2030-01-15 10:00|2|1", "2030-01-15 10:30|2|1", "2030-01-15 10:59:59|2|1",
                   "2030-01-15 11:00|4|2", "2030-01-15 12:00|5|2" }
            << "⏸ Limite de 2 envios por hora atingido. Envios serão retomados às 11:00.";
        // After midnight the two remaining rows fit under the cap of 3, so no second stop line is
        // expected.
        QTest::newRow(QByteArray(d + ": day cap, next day").constData())
            << driver << "LimitePorDia=3"
            << QStringList { "2030-01-15 23:00|3|1", "2030-01-15 23:59|3|1", "2030-01-16 00:00|5|1" }
            << "⏸ Limite de 3 envios por dia atingido. Envios serão retomados em 16/01/2030 às 00:00.";
        QTest::newRow(QByteArray(d + ": quiet window across midnight").constData())
            << driver << "HorarioSilencio=22:00-07:00"
            << QStringList { "2030-01-15 22:00|0|1", "2030-01-16 06:59|0|1", "2030-01-16 07:00|5|1" }
            << "⏸ Horário de silêncio (22:00-07:00). Envios serão retomados em 16/01/2030 às 07:00.";
        // One minute before the window all five rows go out and nothing is logged as a stop, hence
        // the empty linha.
        QTest::newRow(QByteArray(d + ": quiet window within a day").constData())
            << driver << "HorarioSilencio=12:00-13:30" << QStringList { "2030-01-15 11:59|5|0" } << "";
        QTest::newRow(QByteArray(d + ": quiet window within a day, inside").constData())
            << driver << "HorarioSilencio=12:00-13:30"
            << QStringList { "2030-01-15 12:00|0|1", "2030-01-15 13:29|0|1", "2030-01-15 13:30|5|1" }
            << "⏸ Horário de silêncio (12:00-13:30). Envios serão retomados às 13:30.";
    }
}

// Runs real passes and checks after each one that the limit held, that unsent rows stayed pending
// in the table, and that a stop was announced once and not on each pass.
void TestLimitesEnvio::noCiclo()
{
    QFETCH(QString, driver);
    QFETCH(QString, config);
    QFETCH(QStringList, passos);
    QFETCH(QString, linha);

    Bancada b;
    QVERIFY(b.valida());
    std::unique_ptr<BancoEnvio> banco;
    try {
        banco = std::make_unique<BancoEnvio>(b.pastaDados(), driver,
            QDir(b.pastaDados()).filePath(QStringLiteral("base.db")), QStringLiteral("[Config]\r\n") + config);
    } catch (const DravolenError &e) {
        QFAIL(qPrintable(e.message()));
    }
    banco->inserirVarios(1, 5, QStringLiteral("5511999990000"));
    RelogioTeste relogio;
    // Installed before connecting, so the passes below are judged by the test's time and not by
    // the real one.
    b.ciclo->setRelogio(relogio.relogio());
    QVERIFY(b.conectar());

    for (const QString &passo : passos) {
        // For example "2030-01-15 11:00|4|2" sets the clock to 11:00, then expects 4 hand-overs
        // and 2 stop lines since the start of the test.
        const QStringList partes = passo.split(u'|');
        relogio.agora = ms(partes[0]);
        QVERIFY(b.passo());
        const int esperados = partes[1].toInt();
        const int saidas = aguardarEnviados(b, esperados);
        QVERIFY2(
            saidas == esperados, qPrintable(passo + ": " + QString::number(saidas) + "\n" + b.log.linhas().join('\n')));
        // Nothing is claimed and left waiting: what was not handed over is still pending.
        QCOMPARE(banco->contar(QStringLiteral("STATUS = 0")), 5 - esperados);
        // The log is not cleared between passes, so a stop line repeated by a waiting pass would
        // raise this count.
        QCOMPARE(b.log.contar(QStringLiteral("I: ⏸ ")), partes[2].toInt());
    }
    if (!linha.isEmpty())
        QVERIFY2(b.log.contem(QStringLiteral("I: ") + linha), qPrintable(b.log.linhas().join('\n')));
    // Being held back by a limit is ordinary operation: it must be logged as information, never as
    // an error.
    QCOMPARE(b.log.contar(QStringLiteral("E: ")), 0);
}

// Shows that the counts are kept in the cache and not just in memory. With caps of 2 per hour and
// 3 per day, a new cycle must still be stopped first by the hour and then by the day.
void TestLimitesEnvio::contagemSobreviveReinicio()
{
    Bancada b;
    QVERIFY(b.valida());
    std::unique_ptr<BancoEnvio> banco;
    try {
        banco = std::make_unique<BancoEnvio>(b.pastaDados(), QStringLiteral("SQLITE"),
            QDir(b.pastaDados()).filePath(QStringLiteral("base.db")),
            QStringLiteral("[Config]\r\nLimitePorHora=2\r\nLimitePorDia=3"));
    } catch (const DravolenError &e) {
        QFAIL(qPrintable(e.message()));
    }
    banco->inserirVarios(1, 6, QStringLiteral("5511999990000"));
    RelogioTeste relogio;
    b.ciclo->setRelogio(relogio.relogio());
    QVERIFY(b.conectar());

    relogio.agora = ms("2030-01-15 10:00");
    QVERIFY(b.passo());
    QCOMPARE(aguardarEnviados(b, 2), 2);

    // Both confirmations must be in before the cycle is replaced, or their lines could arrive
    // after the clear and break the exact log comparison below.
    QTRY_COMPARE_WITH_TIMEOUT(banco->contar(QStringLiteral("STATUS = 1")), 2, 20000);
    // Each confirmation's line comes after its marking: both are in before the log is cleared.
    QTRY_COMPARE_WITH_TIMEOUT(
        b.log.contar(QStringLiteral("I: ID 1 confirmado")) + b.log.contar(QStringLiteral("I: ID 2 confirmado")), 2,
        20000);

    // A hand-over of two days ago, as a run long past left it: pruned, and counted by no rule.
    {
        // The inner block ends the query first and then this connection, before the new cycle is
        // made.
        ConexaoCacheIDs cache(ObterCaminhoCache(), ConexaoCacheIDs::Modo::LeituraEscrita);
        QVERIFY(cache.aberta());
        QSqlQuery q(cache.db());
        QVERIFY(
            q.exec(QStringLiteral("INSERT INTO ENVIOS_RECENTES (MOMENTO_MS) VALUES (%1)").arg(ms("2030-01-13 10:00"))));
    }

    // The program restarts: the new cycle knows the two hand-overs of this hour only from the cache.
    b.novoCiclo();
    // The replacement cycle needs the test clock again; the one set earlier went to the previous
    // cycle.
    b.ciclo->setRelogio(relogio.relogio());
    b.log.limpar();
    relogio.agora = ms("2030-01-15 10:10");
    QVERIFY(b.passo());
    QCOMPARE(aguardarEnviados(b, 2), 2);
    // Compares the whole log, so the restarted cycle must say this one line and nothing else.
    // Without the stored counts it would have sent two more rows.
    QCOMPARE(b.log.linhas(),
        QStringList { "I: ⏸ Limite de 2 envios por hora atingido. Envios serão retomados às 11:00." });

    relogio.agora = ms("2030-01-15 11:00");
    QVERIFY(b.passo());
    // At 11:00 both earlier hand-overs have left the hour but still count for the day: 2 + 1
    // reaches the cap of 3, so just one row goes out and the day cap is the reason given.
    QCOMPARE(aguardarEnviados(b, 3), 3);
    QVERIFY(
        b.log.contem("I: ⏸ Limite de 3 envios por dia atingido. Envios serão retomados em 16/01/2030 às 00:00."));
    QCOMPARE(banco->contar(QStringLiteral("STATUS = 0")), 3);

    ConexaoCacheIDs cache(ObterCaminhoCache(), ConexaoCacheIDs::Modo::LeituraEscrita);
    QSqlQuery q(cache.db());
    QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*), MIN(MOMENTO_MS) FROM ENVIOS_RECENTES")));
    QVERIFY(q.next());
    // Three rows are left, the two of 10:00 and the one of 11:00. The minimum shows that the entry
    // of 2030-01-13 inserted above is the one that went.
    QCOMPARE(q.value(0).toInt(), 3);
    QCOMPARE(q.value(1).toLongLong(), ms("2030-01-15 10:00"));
}

// Each row gives one rule, the number of files it lets through at inicio, and a later moment at
// which that rule no longer holds.
void TestLimitesEnvio::pastaINI_data()
{
    QTest::addColumn<QString>("chave");
    QTest::addColumn<QString>("valor");
    QTest::addColumn<QString>("inicio");
    QTest::addColumn<int>("primeiros"); // drop files handed over at `inicio`
    QTest::addColumn<QString>("depois");
    QTest::addColumn<QString>("linha");

    QTest::newRow("hour cap") << "LimitePorHora"
                              << "2"
                              << "2030-01-15 10:00" << 2 << "2030-01-15 11:00"
                              << "I: ⏸ Limite de 2 envios por hora atingido. Envios serão retomados às 11:00.";
    QTest::newRow("day cap") << "LimitePorDia"
                             << "3"
                             << "2030-01-15 10:00" << 3 << "2030-01-16 00:00"
                             << "I: ⏸ Limite de 3 envios por dia atingido. Envios serão retomados em 16/01/2030 às "
                                "00:00.";
    QTest::newRow("quiet window") << "HorarioSilencio"
                                  << "22:00-07:00"
                                  << "2030-01-15 23:00" << 0 << "2030-01-16 07:00"
                                  << "I: ⏸ Horário de silêncio (22:00-07:00). Envios serão retomados em "
                                     "16/01/2030 às 07:00.";
}

// Checks that the limits also hold when messages come from files in a folder. A file held back
// must stay there under its .ini name for a later pass.
void TestLimitesEnvio::pastaINI()
{
    QFETCH(QString, chave);
    QFETCH(QString, valor);
    QFETCH(QString, inicio);
    QFETCH(int, primeiros);
    QFETCH(QString, depois);
    QFETCH(QString, linha);

    Bancada b;
    QTemporaryDir drop;
    // The last field is the folder the INI driver reads its messages from.
    QVERIFY(TestServers::escreverBanco(b.pastaDados(), "INI", { {}, {}, {}, {}, drop.path() }));
    escreverConfig(b.caminhoConfig(), QStringLiteral("Config"), chave, valor);
    for (int i = 1; i <= 4; ++i) {
        QFile f(QDir(drop.path()).filePath(QStringLiteral("%1.ini").arg(i)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[ENVIO]\r\nDESTINO=5511999990000\r\nTEXTO=Ola\r\n");
        f.close();
        // Written long ago: steady by the test's clock.
        QVERIFY(f.open(QIODevice::ReadWrite));
        // setFileTime needs an open file. The text was already flushed by the close above, so no
        // later write moves the modification time again.
        QVERIFY(f.setFileTime(momento("2030-01-01 00:00"), QFileDevice::FileModificationTime));
    }
    RelogioTeste relogio;
    b.ciclo->setRelogio(relogio.relogio());
    QVERIFY(b.conectar());

    relogio.agora = ms(inicio);
    QVERIFY(b.passo());
    QCOMPARE(aguardarEnviados(b, primeiros), primeiros);
    // Files handed over no longer match *.ini, so the ones left are exactly those the limit held
    // back: with the hour cap, 4 - 2 = 2.
    QCOMPARE(QDir(drop.path()).entryList({ "*.ini" }, QDir::Files).size(), 4 - primeiros);
    QVERIFY2(b.log.contem(linha), qPrintable(b.log.linhas().join('\n')));
    // A second pass at the same moment must neither send more nor repeat the stop line.
    QVERIFY(b.passo());
    QCOMPARE(aguardarEnviados(b, primeiros), primeiros);
    QCOMPARE(b.log.contar(QStringLiteral("I: ⏸ ")), 1);

    relogio.agora = ms(depois);
    QVERIFY(b.passo());
    // Only asks that sending resumed, because the rows differ in how many may follow: the day cap
    // of 3 allows just the one file left, while the end of the quiet window frees all four.
    QVERIFY(aguardarEnviados(b, primeiros + 1) > primeiros);
}

// A quiet window that cannot be parsed must not block sending: it is reported and then treated as
// no window at all.
void TestLimitesEnvio::silencioInvalidoIgnorado()
{
    Bancada b;
    std::unique_ptr<BancoEnvio> banco;
    try {
        banco = std::make_unique<BancoEnvio>(b.pastaDados(), QStringLiteral("SQLITE"),
            QDir(b.pastaDados()).filePath(QStringLiteral("base.db")),
            QStringLiteral("[Config]\r\nHorarioSilencio=25:00-07:00"));
    } catch (const DravolenError &e) {
        QFAIL(qPrintable(e.message()));
    }
    banco->inserirVarios(1, 2, QStringLiteral("5511999990000"));
    RelogioTeste relogio;
    relogio.agora = ms("2030-01-15 23:00");
    b.ciclo->setRelogio(relogio.relogio());
    QVERIFY(b.conectar());

    QVERIFY(b.passo());
    // The second pass is there for the last check: the bad setting is reported once, not on each
    // pass.
    QVERIFY(b.passo());
    QCOMPARE(aguardarEnviados(b, 2), 2);
    const QString erro = "E: HorarioSilencio inválido no Config.ini (\"25:00-07:00\"): use HH:MM-HH:MM, por "
                         "exemplo 22:00-07:00. Horário de silêncio ignorado.";
    QVERIFY2(b.log.contem(erro), qPrintable(b.log.linhas().join('\n')));
    QCOMPARE(b.log.contar(QStringLiteral("E: ")), 1);
}

// Supplies a main with a QCoreApplication, which gives the waits above an event loop without
// needing a display.
QTEST_GUILESS_MAIN(TestLimitesEnvio)
