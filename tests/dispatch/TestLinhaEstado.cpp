/*
 * Runs send-cycle passes against four database drivers and checks the row the program keeps about
 * itself in a status table. A fixture builds the data folder, the tables and a cycle; the
 * component's events feed a shared state object, a pass writes that state to the table, and the
 * tests read the row back over a connection opened for that read. Log lines about the table are
 * checked too, since a lasting failure may be told once and not on each pass. Two tests call the
 * row writer directly, without a cycle behind it.
 */
#include "common/PostgresPrivado.h"
#include "common/TestServers.h"
#include "config/DataFolder.h"
#include "config/IniFile.h"
#include "database/FonteConfigurada.h"
#include "database/TFDConnection.h"
#include "dispatch/Bancada.h"
#include "dispatch/BancoEnvio.h"
#include "dispatch/EstadoDespacho.h"
#include "dispatch/LinhaEstado.h"
#include "platform/DravolenError.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <optional>

namespace {

// Upper limit in milliseconds for the waits; a wait ends as soon as its condition holds, so a
// generous value costs time only on failure.
constexpr int Prazo = 20000;
const QString Versao = QStringLiteral("9.8.7");

QString nomeTabela()
{
    // The process id keeps test programs running at the same time apart on a shared server, and
    // the counter does so for fixtures within one process: process 4321 gets ESTADO_LE_4321_1,
    // then ESTADO_LE_4321_2.
    static int usos = 0;
    return QStringLiteral("ESTADO_LE_%1_%2").arg(QCoreApplication::applicationPid()).arg(++usos);
}

// The status table as the README gives it for the driver.
QString ddlEstado(const QString &driver, const QString &tabela)
{
    // Only MYSQL gets DATETIME; SQLITE, PG and FB share TIMESTAMP. The type goes into four columns
    // through the repeated %2.
    const QString momento = driver == QLatin1String("MYSQL") ? QStringLiteral("DATETIME") : QStringLiteral("TIMESTAMP");
    return QStringLiteral("CREATE TABLE %1 (INSTANCIA VARCHAR(100) NOT NULL PRIMARY KEY, ESTADO VARCHAR(20), "
                          "WHATSAPP VARCHAR(30), ULT_PASSO %2, ULT_ENVIO %2, PENDENTES BIGINT, PAUSA_ATE %2, "
                          "VERSAO VARCHAR(30), ATUALIZADO %2)")
        .arg(tabela, momento);
}

// A time column as read back: a QDateTime, or SQLite's text. Invalid for null.
QDateTime lerMomento(const QVariant &v)
{
    // A null column becomes an invalid QDateTime, which lets the tests check for null with
    // isValid().
    if (v.isNull())
        return {};
    if (v.typeId() == QMetaType::QString) {
        // The space between date and time becomes the T of ISO 8601 before parsing; text without
        // an offset is taken as local time.
        QString texto = v.toString();
        return QDateTime::fromString(texto.replace(u' ', u'T'), Qt::ISODateWithMs);
    }
    return v.toDateTime();
}

// Within the second the column may keep (MySQL's DATETIME drops the fraction).
bool proximo(const QDateTime &lido, qint64 esperadoMs)
{
    // The limit is exclusive: 5.900 s stored as 5.000 s differs by 900 ms and passes, a difference
    // of exactly 1000 ms does not. An invalid time fails first, so a null column cannot pass as
    // near.
    return lido.isValid() && qAbs(lido.toMSecsSinceEpoch() - esperadoMs) < 1000;
}

// One status row as read back. The QVariant fields keep null apart from an empty text or a zero,
// which a plain QString or number would lose.
struct Linha
{
    QString estado;
    QVariant whatsapp;
    QDateTime ultimoPasso;
    QDateTime ultimoEnvio;
    QVariant pendentes;
    QDateTime pausaAte;
    QVariant versao;
    QDateTime atualizado;
};

// A data folder with the sandbox account, an integration table and a status table on one data source,
// and a cycle that keeps the status row, its state fed from the component's link as the program feeds it.
class Cenario
{
public:
    // `servidor`: a server of the test's own instead of the driver's shared one.
    Cenario(const QString &driver, const QString &instancia, bool criarTabela = true,
        const std::optional<TestServers::Servidor> &servidor = std::nullopt)
        : driver(driver)
        , tabela(nomeTabela())
    {
        // Handed over whatever the driver is, unless the test brings its own server, which then
        // takes its place.
        const QString arquivo = QDir(bancada.pastaDados()).filePath(QStringLiteral("erp.db"));
        // These two keys name the table the cycle writes to and the INSTANCIA value of its row,
        // the one linha() later looks for.
        const QString monitor = QStringLiteral("[Monitor]\r\nTabelaEstado=%1\r\nInstancia=%2").arg(tabela, instancia);
        banco = servidor ? std::make_unique<BancoEnvio>(bancada.pastaDados(), driver, *servidor, monitor)
                         : std::make_unique<BancoEnvio>(bancada.pastaDados(), driver, arquivo, monitor);
        // A table left behind by an earlier process with the same id would make the CREATE below
        // fail. When there is none, the failed DROP is ignored.
        descartarTabela();
        if (criarTabela)
            banco->executar(ddlEstado(driver, tabela));

        const auto seguirVinculo
            = [this] { estado.DefinirWhatsApp(bancada.wpp->Authenticated(), bancada.wpp->MyNumber()); };
        // The link and the number can change on different events, so the same handler follows all
        // four and copies both values again. The direct connection updates the state before the
        // emitting call goes on.
        for (const auto evento : { &TWPPConnect::OnConnected, &TWPPConnect::OnDisconnected, &TWPPConnect::OnGetStatus,
                 &TWPPConnect::OnGetMyNumber })
            QObject::connect(bancada.wpp.get(), evento, bancada.wpp.get(), seguirVinculo, Qt::DirectConnection);

        // The bench comes with a cycle of its own; it has to go before another one is given the
        // same component, log and confirmation objects.
        bancada.ciclo.reset();
        CicloEnvio::Dependencias dep;
        dep.WPPConnect1 = bancada.wpp.get();
        dep.LogConsole = bancada.log.fn();
        dep.confirmacao = bancada.confirmacao.get();
        dep.FHoraUltimoEnvio = &bancada.FHoraUltimoEnvio;
        dep.exclusaoAnexos = bancada.exclusao.get();
        // A borrowed pointer, like the others here: the state has to outlive the cycle, which the
        // destructor and the member order see to.
        dep.estado = &estado;
        dep.versao = Versao;
        dep.DefinirTimer = [this](bool ligado) {
            // Without a timer the request is dropped and the test calls the passes itself. With
            // one, start and stop run in the timer's own thread, as QTimer requires; the pointer
            // is copied into the call, so clearing the member later does not affect a call already
            // queued.
            if (timer)
                QMetaObject::invokeMethod(timer, [t = timer, ligado] { ligado ? t->start() : t->stop(); });
        };
        bancada.ciclo = std::make_unique<CicloEnvio>(dep);
        // No drawn delay and no sleeping, so a pass does not spend time on the pauses between
        // messages.
        bancada.ciclo->setSortearAtraso([](int, int) { return qint64(0); });
        bancada.ciclo->setDormir([](int) {});
    }

    // The cycle ends first, so that no pass writes to the table while it is dropped.
    ~Cenario()
    {
        bancada.ciclo.reset();
        descartarTabela();
    }

    // Linking alone does not supply the number: GetMe asks for it, and the wait runs the event
    // loop until the handler has put it into the state. Returns false after 10 s without one,
    // since the WHATSAPP column could not be checked then.
    bool conectar()
    {
        if (!bancada.conectar())
            return false;
        bancada.wpp->GetMe();
        return QTest::qWaitFor([this] { return !estado.retrato().numero.isEmpty(); }, 10000);
    }

    void criarTabela() { banco->executar(ddlEstado(driver, tabela)); }

    // The error is swallowed because a missing table is an expected case, both in the constructor
    // and after a test that dropped it itself.
    void descartarTabela()
    {
        try {
            banco->executar(QStringLiteral("DROP TABLE ") + tabela);
        } catch (const DravolenError &) { }
    }

    // Counts rows of every instance, so an extra row under another name shows up too. A failed
    // connection or query throws instead of passing as zero rows.
    int linhas() const
    {
        TFDConnection conexao;
        QString erro;
        if (!ConfigurarConexao(&conexao, erro))
            throw DravolenError(erro);
        QSqlQuery q(conexao.database());
        if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM ") + tabela) || !q.next())
            throw DravolenError(q.lastError().text());
        return q.value(0).toInt();
    }

    // An empty optional means that the instance has no row; failures throw, so a test cannot
    // mistake one for the other.
    std::optional<Linha> linha(const QString &instancia) const
    {
        TFDConnection conexao;
        QString erro;
        if (!ConfigurarConexao(&conexao, erro))
            throw DravolenError(erro);
        QSqlQuery q(conexao.database());
        // The table name cannot be a bound value and is joined into the text; it comes from
        // nomeTabela(). The instance is bound.
        if (!q.prepare(QStringLiteral("SELECT ESTADO, WHATSAPP, ULT_PASSO, ULT_ENVIO, PENDENTES, PAUSA_ATE, VERSAO, "
                                      "ATUALIZADO FROM ")
                + tabela + QStringLiteral(" WHERE INSTANCIA = ?")))
            throw DravolenError(q.lastError().text());
        q.addBindValue(instancia);
        if (!q.exec())
            throw DravolenError(q.lastError().text());
        if (!q.next())
            return std::nullopt;
        // Filled by position: the SELECT list, the indexes 0 to 7 and the field order of Linha
        // have to change together.
        return Linha { q.value(0).toString(), q.value(1), lerMomento(q.value(2)), lerMomento(q.value(3)), q.value(4),
            lerMomento(q.value(5)), q.value(6), lerMomento(q.value(7)) };
    }

    // No row yet gives an empty string, so a test can poll this until the first row is written.
    QString estadoEscrito(const QString &instancia) const
    {
        const std::optional<Linha> l = linha(instancia);
        return l ? l->estado : QString();
    }

    QStringList linhasEstado() const
    {
        QStringList ditas;
        for (const QString &l : bancada.log.linhas()) {
            // Case is ignored because the failure line has "tabela de estado" inside a sentence,
            // while the recovery line begins it with a capital T.
            if (l.contains(QStringLiteral("tabela de estado"), Qt::CaseInsensitive))
                ditas.append(l);
        }
        return ditas;
    }

    const QString driver;
    const QString tabela;
    // Before the bancada: the component's last events while it goes still reach it.
    EstadoDespacho estado { QDateTime::currentMSecsSinceEpoch() };
    Bancada bancada;
    // Declared last of the owners and so destroyed first, while the bench whose data folder it was
    // given still exists.
    std::unique_ptr<BancoEnvio> banco;
    QTimer *timer = nullptr; // the dispatch timer, when a test runs the cycle by its ticks
};

// Shared by the _data slots of the tests that have to hold for each driver; the driver name
// doubles as the row name.
void porDriver()
{
    QTest::addColumn<QString>("driver");
    for (const char *driver : { "SQLITE", "PG", "MYSQL", "FB" })
        QTest::newRow(driver) << QString::fromLatin1(driver);
}

} // namespace

class TestLinhaEstado : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void linhaDepoisDoPasso_data() { porDriver(); }
    void linhaDepoisDoPasso();
    void vinculoPerdidoEPausa_data() { porDriver(); }
    void vinculoPerdidoEPausa();
    void duasInstancias_data() { porDriver(); }
    void duasInstancias();
    void tabelaAusente_data() { porDriver(); }
    void tabelaAusente();
    void servidorAusente();
    void nadaGravado_data();
    void nadaGravado();
    void tempoAteSemWhatsApp();
};

void TestLinhaEstado::linhaDepoisDoPasso()
{
    // Puts known values into the state, runs a pass and compares each column with the state's own
    // snapshot.
    QFETCH(QString, driver);
    Cenario c(driver, QStringLiteral("caixa-1"));
    QVERIFY(c.conectar());
    // Five seconds back, well beyond the one-second tolerance, so ULT_ENVIO holding the time of
    // the pass by mistake would be noticed.
    const qint64 envio = QDateTime::currentMSecsSinceEpoch() - 5000;
    c.estado.ContarEntregue(envio);
    c.estado.DefinirFonte(true, 3);

    // Twice within the second: the second pass changes nothing a DATETIME column keeps, and must not
    // add a row for it.
    for (int i = 0; i < 2; ++i) {
        const qint64 antes = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(c.bancada.passo());
        const qint64 depois = QDateTime::currentMSecsSinceEpoch();
        // The snapshot is taken after the pass and supplies the expected values, because the pass
        // itself may change them, the 3 pending set above included.
        const EstadoDespacho::Retrato r = c.estado.retrato();

        const std::optional<Linha> l = c.linha(QStringLiteral("caixa-1"));
        QVERIFY(l);
        QCOMPARE(l->estado, QStringLiteral("ok"));
        QCOMPARE(l->whatsapp.toString(), c.bancada.wpp->MyNumber());
        QVERIFY(!l->whatsapp.toString().isEmpty());
        QVERIFY(proximo(l->ultimoPasso, r.ultimoPassoMs));
        QVERIFY(r.ultimoPassoMs >= antes && r.ultimoPassoMs <= depois);
        QVERIFY(proximo(l->ultimoEnvio, r.ultimoEnvioMs));
        // A negative count stands for an unknown one and has to reach the table as null, not as a
        // number such as -1.
        if (r.pendentes < 0)
            QVERIFY(l->pendentes.isNull());
        else
            QCOMPARE(l->pendentes.toLongLong(), r.pendentes);
        QVERIFY(!l->pausaAte.isValid());
        QCOMPARE(l->versao.toString(), Versao);
        QVERIFY(l->atualizado.isValid());
        // A column that drops the fraction moves the time back by up to 999 ms, hence the extra
        // second at the lower end. The upper end needs none.
        QVERIFY(l->atualizado.toMSecsSinceEpoch() >= antes - 1000 && l->atualizado.toMSecsSinceEpoch() <= depois);
        QCOMPARE(c.linhas(), 1);
    }
    QCOMPARE(c.linhasEstado(), QStringList());
}

void TestLinhaEstado::vinculoPerdidoEPausa()
{
    // Takes one row through ok, pausado, ok and sem_whatsapp, so that values left over from the
    // previous state would show.
    QFETCH(QString, driver);
    Cenario c(driver, QStringLiteral("caixa-1"));
    QVERIFY(c.conectar());
    QVERIFY(c.bancada.passo());
    QCOMPARE(c.estadoEscrito(QStringLiteral("caixa-1")), QStringLiteral("ok"));

    // A quiet window around now, and the pause as the program sets it (by hand where the pass does not).
    const QTime agora = QTime::currentTime();
    // One hour to each side: at 14:30 the window is 13:30-15:30. QTime wraps at midnight, so 23:30
    // gives 22:30-00:30.
    IniFile(c.bancada.caminhoConfig())
        .WriteString(QStringLiteral("Config"), QStringLiteral("HorarioSilencio"),
            agora.addSecs(-3600).toString(QStringLiteral("HH:mm")) + u'-'
                + agora.addSecs(3600).toString(QStringLiteral("HH:mm")));
    c.estado.DefinirPausa(QDateTime::currentMSecsSinceEpoch() + 30 * 60 * 1000);
    QVERIFY(c.bancada.passo());
    // Read from the state rather than computed as now plus 30 minutes, as the pass may have set an
    // end of its own.
    const qint64 retomada = c.estado.retrato().pausadoAteMs;
    QVERIFY(retomada > QDateTime::currentMSecsSinceEpoch());
    std::optional<Linha> l = c.linha(QStringLiteral("caixa-1"));
    QVERIFY(l);
    QCOMPARE(l->estado, QStringLiteral("pausado"));
    QVERIFY(proximo(l->pausaAte, retomada));

    // Window and pause are undone together. The row then has to lose its PAUSA_ATE, which means
    // that an update also writes nulls over old values.
    IniFile(c.bancada.caminhoConfig()).WriteString(QStringLiteral("Config"), QStringLiteral("HorarioSilencio"), {});
    c.estado.DefinirPausa(0);
    QVERIFY(c.bancada.passo());
    l = c.linha(QStringLiteral("caixa-1"));
    QCOMPARE(l->estado, QStringLiteral("ok"));
    QVERIFY(!l->pausaAte.isValid());

    // The phone removes the link: the next pass, which has nothing to send, still says so.
    c.bancada.motor->simularRemocaoPeloAparelho();
    // The removal arrives as an event; a pass run before the state has seen it could still write
    // ok.
    QTRY_VERIFY_WITH_TIMEOUT(!c.estado.retrato().whatsappConectado, Prazo);
    QVERIFY(c.bancada.passo());
    l = c.linha(QStringLiteral("caixa-1"));
    QCOMPARE(l->estado, QStringLiteral("sem_whatsapp"));
    QCOMPARE(l->whatsapp.toString(), QString());
    QCOMPARE(c.linhas(), 1);
    QCOMPARE(c.linhasEstado(), QStringList());
}

void TestLinhaEstado::duasInstancias()
{
    // Two writers share one table and take turns; each may touch only the row of its own instance.
    QFETCH(QString, driver);
    Cenario c(driver, QStringLiteral("loja-a"));
    QVERIFY(c.conectar());
    QVERIFY(c.bancada.passo());

    // A second program on another machine, unlinked, writing to the same table under its own name.
    FonteConfigurada outra = *FonteConfigurada::Atual();
    // Changes a copy of the configuration, so the cycle of the fixture goes on as loja-a.
    outra.monitor.Instancia = QStringLiteral("loja-b");
    LinhasLog log;
    LinhaEstado segunda(log.fn(), Versao);
    // Nothing tells this state of a link, which is why its row has to read sem_whatsapp.
    EstadoDespacho estadoB(QDateTime::currentMSecsSinceEpoch());
    // The first round creates the row of loja-b and the second finds it there; the row count of 2
    // afterwards shows that neither writer added another.
    for (int i = 0; i < 2; ++i) {
        estadoB.InicioPasso(QDateTime::currentMSecsSinceEpoch());
        estadoB.FimPasso(QDateTime::currentMSecsSinceEpoch());
        segunda.Atualizar(outra, estadoB.retrato(), QDateTime::currentMSecsSinceEpoch());
        QVERIFY(c.bancada.passo());
    }
    QCOMPARE(log.linhas(), QStringList());
    QCOMPARE(c.linhas(), 2);
    QCOMPARE(c.estadoEscrito(QStringLiteral("loja-a")), QStringLiteral("ok"));
    QCOMPARE(c.estadoEscrito(QStringLiteral("loja-b")), QStringLiteral("sem_whatsapp"));
}

void TestLinhaEstado::tabelaAusente()
{
    // Follows the log through failure, repeated failure, recovery and a new failure: one line,
    // still one, two, then three. Meanwhile the queued message has to go out as usual.
    QFETCH(QString, driver);
    Cenario c(driver, QStringLiteral("caixa-1"), false);
    QVERIFY(c.conectar());
    c.banco->inserir({ .id = 1, .destino = QStringLiteral("5511988887777"), .texto = QStringLiteral("Olá") });

    QVERIFY(c.bancada.passo());
    const QString inicio = QStringLiteral("E: Não foi possível atualizar a tabela de estado %1: ").arg(c.tabela);
    QStringList ditas = c.linhasEstado();
    QCOMPARE(ditas.size(), 1);
    // Longer than the prefix, so that the line also gives a cause.
    QVERIFY2(ditas.first().startsWith(inicio) && ditas.first().size() > inicio.size(), qPrintable(ditas.first()));
    // The pass's own work went on.
    QTRY_COMPARE_WITH_TIMEOUT(c.bancada.saidas().size(), 1, Prazo);
    QTRY_COMPARE_WITH_TIMEOUT(c.banco->status(1), 1, Prazo);

    for (int i = 0; i < 2; ++i)
        QVERIFY(c.bancada.passo());
    QVERIFY2(c.linhasEstado() == ditas, qPrintable(c.linhasEstado().join(u'\n')));

    c.criarTabela();
    QVERIFY(c.bancada.passo());
    ditas.append(QStringLiteral("I: Tabela de estado %1 atualizada novamente.").arg(c.tabela));
    QCOMPARE(c.linhasEstado(), ditas);
    QCOMPARE(c.estadoEscrito(QStringLiteral("caixa-1")), QStringLiteral("ok"));

    // Failing again after it worked is told again.
    c.descartarTabela();
    QVERIFY(c.bancada.passo());
    QCOMPARE(c.linhasEstado().size(), 3);
    QVERIFY(c.linhasEstado().last().startsWith(inicio));
}

void TestLinhaEstado::servidorAusente()
{
    // A server of its own, because stopping the shared one would take it away from other tests.
    PostgresPrivado pg;
    QVERIFY2(pg.iniciado(), qPrintable(pg.erro()));
    // Held in an optional so that it can be destroyed while the server still runs. On an early
    // return the declaration order does the same.
    std::optional<Cenario> c;
    c.emplace(QStringLiteral("PG"), QStringLiteral("caixa-1"), true, pg.servidor());
    QVERIFY(c->conectar());
    QVERIFY(c->bancada.passo());
    QCOMPARE(c->estadoEscrito(QStringLiteral("caixa-1")), QStringLiteral("ok"));

    QVERIFY(pg.parar());
    // With the server down each pass still has to end normally, and the three of them together may
    // add a single log line.
    for (int i = 0; i < 3; ++i)
        QVERIFY(c->bancada.passo());
    const QString inicio = QStringLiteral("E: Não foi possível atualizar a tabela de estado %1: ").arg(c->tabela);
    QStringList ditas = c->linhasEstado();
    QCOMPARE(ditas.size(), 1);
    QVERIFY2(ditas.first().startsWith(inicio), qPrintable(ditas.first()));

    QVERIFY(pg.iniciar());
    const QString volta = QStringLiteral("I: Tabela de estado %1 atualizada novamente.").arg(c->tabela);
    // The connection is tried again a few seconds after a failure: passes until one gets through.
    QTRY_VERIFY_WITH_TIMEOUT(c->bancada.passo() && c->linhasEstado().size() == 2, 30000);
    QCOMPARE(c->linhasEstado().last(), volta);
    QCOMPARE(c->estadoEscrito(QStringLiteral("caixa-1")), QStringLiteral("ok"));
    c.reset(); // its tables go before the server does
}

void TestLinhaEstado::nadaGravado_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("tabela");
    QTest::addColumn<QString>("linha");
    // A table name becomes part of the statement's text, so one that carries a second statement
    // has to be refused as a whole.
    QTest::newRow("name refused") << "SQLITE"
                                  << "ESTADO; DROP TABLE X"
                                  << "E: Nome inválido para a tabela de estado no Config.ini (Monitor, TabelaEstado): "
                                     "\"ESTADO; DROP TABLE X\". A linha de estado não será gravada.";
    QTest::newRow("drop folder") << "INI"
                                 << "ESTADO_WPP"
                                 << "E: A tabela de estado ESTADO_WPP não é gravada no modo pasta INI, que não tem "
                                    "banco de dados.";
}

void TestLinhaEstado::nadaGravado()
{
    QFETCH(QString, driver);
    QFETCH(QString, tabela);
    QFETCH(QString, linha);
    Bancada bancada;
    const QString base = QDir(bancada.pastaDados()).filePath(QStringLiteral("erp.db"));
    const QString drop = QDir(bancada.pastaDados()).filePath(QStringLiteral("drop"));
    QVERIFY(QDir().mkpath(drop));
    // For the INI driver, Database holds the drop folder; for SQLITE it is the file whose absence
    // is checked below.
    QVERIFY(TestServers::escreverConfig(bancada.pastaDados(),
        QStringLiteral("[Banco]\r\nDriverID=%1\r\nDatabase=%2\r\n[Monitor]\r\nTabelaEstado=%3\r\n")
            .arg(driver, driver == QLatin1String("INI") ? drop : base, tabela)));

    LinhaEstado escritor(bancada.log.fn(), Versao);
    EstadoDespacho estado(QDateTime::currentMSecsSinceEpoch());
    // Three updates with the same configuration have to leave a single log line.
    for (int i = 0; i < 3; ++i)
        escritor.Atualizar(estado.retrato(), QDateTime::currentMSecsSinceEpoch());
    QCOMPARE(bancada.log.linhas(), QStringList { linha });
    // Not even the SQLite file was made.
    QVERIFY(!QFile::exists(base));
    QCOMPARE(QDir(drop).entryList(QDir::Files), QStringList());
}

// Not a check: the time from the phone removing the link to the row saying so, with the dispatch timer's
// real 10 s tick.
void TestLinhaEstado::tempoAteSemWhatsApp()
{
    Cenario c(QStringLiteral("SQLITE"), QStringLiteral("caixa-1"));
    QTimer timer;
    // The interval comes from the cycle's own constant, so the time measured here follows it if it
    // changes.
    timer.setInterval(CicloEnvio::IntervaloPassoMs);
    c.timer = &timer;
    // The cycle is the context object, so the connection ends with it and a late tick cannot reach
    // a destroyed cycle.
    QObject::connect(
        &timer, &QTimer::timeout, c.bancada.ciclo.get(), [&c] { c.bancada.ciclo->tmr_enviarMensagensTimer(); });
    QVERIFY(c.conectar());
    // The first tick is made by hand; waiting for the timer would add a full interval.
    c.bancada.ciclo->tmr_enviarMensagensTimer();
    QTRY_COMPARE_WITH_TIMEOUT(c.estadoEscrito(QStringLiteral("caixa-1")), QStringLiteral("ok"), 30000);

    QElapsedTimer cronometro;
    cronometro.start();
    c.bancada.motor->simularRemocaoPeloAparelho();
    // Polls the table itself, so the figure includes the wait for the tick, the pass and the
    // write. 60 s leaves room for about six ticks.
    QTRY_COMPARE_WITH_TIMEOUT(c.estadoEscrito(QStringLiteral("caixa-1")), QStringLiteral("sem_whatsapp"), 60000);
    qInfo("link lost -> status row \"sem_whatsapp\": %lld ms (tick %d ms)", cronometro.elapsed(),
        CicloEnvio::IntervaloPassoMs);
    // The local timer is destroyed before the fixture. Clearing the pointer first makes later
    // start requests do nothing, and only then is the timer stopped.
    c.timer = nullptr;
    timer.stop();
    // A pass may still be running when the row is seen, and it uses objects about to go.
    QVERIFY(c.bancada.ciclo->AguardarFim(Prazo));
}

// Creates a QCoreApplication without a GUI. The .moc include after it is needed because the
// Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestLinhaEstado)
#include "TestLinhaEstado.moc"
