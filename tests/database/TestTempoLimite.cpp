#include "common/SqlTeste.h"
#include "common/TestServers.h"
#include "config/IniFile.h"
#include "config/Mapeamento.h"
#include "config/TempoLimiteBanco.h"
#include "database/ProxyLoopback.h"
#include "database/TFDConnection.h"
#include "dispatch/LinhasPendentes.h"
#include "dispatch/StatusRegistro.h"
#include "platform/DravolenError.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QTest>

#include <tuple>

using TestServers::Servidor;

Q_DECLARE_METATYPE(TestServers::Servidor)

// Every database operation on a server that stops answering ends at TempoLimiteSegundos with the
// time-out text: opening against a peer that accepts and stays silent, and each statement of the
// dispatch pass against a server that hangs in the middle of the session (a proxy that stops
// forwarding when the statement is sent). The row is left as it was, for the next pass.
class TestTempoLimite : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void limiteLidoDoConfig_data();
    void limiteLidoDoConfig();

    void aberturaSemResposta_data();
    void aberturaSemResposta();

    void operacaoSemResposta_data();
    void operacaoSemResposta();

private:
    bool apontar(const QString &driver, const Servidor &servidor, const QString &porta = QString());
    QString tabela() const;

    QTemporaryDir m_dados;
};

namespace {

constexpr int kLimite = 2;

} // namespace

void TestTempoLimite::initTestCase()
{
    QVERIFY(m_dados.isValid());
    TestServers::usarPastaDados(m_dados.path());
}

void TestTempoLimite::cleanup()
{
    QVERIFY2(QSqlDatabase::connectionNames().isEmpty(), qPrintable(QSqlDatabase::connectionNames().join(u',')));
}

QString TestTempoLimite::tabela() const
{
    return QStringLiteral("TEMPO_LIMITE_%1").arg(QCoreApplication::applicationPid());
}

// Config.ini naming the server (through `porta` when given), this program's table and the small limit.
bool TestTempoLimite::apontar(const QString &driver, const Servidor &servidor, const QString &porta)
{
    Servidor s = servidor;
    if (!porta.isEmpty()) {
        s.host = QStringLiteral("127.0.0.1");
        s.porta = porta;
    }
    return TestServers::escreverBanco(m_dados.path(), driver, s,
        QStringLiteral("TempoLimiteSegundos=%1\r\n[Mapeamento]\r\nTabela=%2").arg(kLimite).arg(tabela()));
}

void TestTempoLimite::limiteLidoDoConfig_data()
{
    QTest::addColumn<QString>("linha");
    QTest::addColumn<int>("segundos");

    QTest::newRow("missing") << QString() << TempoLimiteBanco::PadraoSegundos;
    QTest::newRow("whole number") << "TempoLimiteSegundos=7" << 7;
    QTest::newRow("name in another case") << "tempolimitesegundos=5" << 5;
    QTest::newRow("empty") << "TempoLimiteSegundos=" << TempoLimiteBanco::PadraoSegundos;
    QTest::newRow("zero") << "TempoLimiteSegundos=0" << TempoLimiteBanco::PadraoSegundos;
    QTest::newRow("negative") << "TempoLimiteSegundos=-5" << TempoLimiteBanco::PadraoSegundos;
    QTest::newRow("fraction") << "TempoLimiteSegundos=2.5" << TempoLimiteBanco::PadraoSegundos;
    QTest::newRow("text") << "TempoLimiteSegundos=dez" << TempoLimiteBanco::PadraoSegundos;
}

void TestTempoLimite::limiteLidoDoConfig()
{
    QFETCH(QString, linha);
    QFETCH(int, segundos);
    QVERIFY(TestServers::escreverConfig(m_dados.path(), QStringLiteral("[Banco]\r\nDriverID=PG\r\n") + linha));
    QCOMPARE(TempoLimiteBanco::Ler(IniFile(TestServers::caminhoConfig(m_dados.path()))), segundos);
}

void TestTempoLimite::aberturaSemResposta_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<Servidor>("servidor");

    QTest::newRow("PostgreSQL") << "PG" << TestServers::postgres();
    QTest::newRow("MariaDB") << "MySQL" << TestServers::mariadb();
    QTest::newRow("Firebird server") << "FB" << TestServers::firebird();
}

// The start-up check, the dispatch pass and every status operation open through ConfigurarConexao:
// against a peer that accepts and never answers it must come back, with the time-out text.
void TestTempoLimite::aberturaSemResposta()
{
    QFETCH(QString, driver);
    QFETCH(Servidor, servidor);
    const ProxyLoopback mudo;
    QVERIFY(mudo.porta() != 0);
    QVERIFY(apontar(driver, servidor, QString::number(mudo.porta())));

    TFDConnection conexao;
    QString erro;
    QVERIFY(!ConfigurarConexao(&conexao, erro));
    QCOMPARE(erro, TempoLimiteBanco::TextoEsgotado(kLimite));
    QVERIFY(!conexao.Connected());
}

void TestTempoLimite::operacaoSemResposta_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<Servidor>("servidor");
    QTest::addColumn<QString>("operacao");

    // Firebird encrypts its wire protocol, so its statements cannot be told apart in the stream: the
    // proxy hangs once the test has opened the connection, before the pass reads the pending rows.
    const std::tuple<const char *, const char *, Servidor, QStringList> servidores[] = {
        { "PostgreSQL", "PG", TestServers::postgres(), { "claim", "marking", "pending rows" } },
        { "MariaDB", "MySQL", TestServers::mariadb(), { "claim", "marking", "pending rows" } },
        { "Firebird server", "FB", TestServers::firebird(), { "pending rows" } },
    };
    for (const auto &[nome, driver, servidor, operacoes] : servidores) {
        for (const QString &operacao : operacoes) {
            QTest::addRow("%s, %s", nome, qPrintable(operacao)) << QString::fromLatin1(driver) << servidor << operacao;
        }
    }
}

void TestTempoLimite::operacaoSemResposta()
{
    QFETCH(QString, driver);
    QFETCH(Servidor, servidor);
    QFETCH(QString, operacao);

    QVERIFY(apontar(driver, servidor));
    {
        TFDConnection direta;
        QString erro;
        QVERIFY2(ConfigurarConexao(&direta, erro), qPrintable(TestServers::falha(driver, erro)));
    }
    try {
        SqlTeste::executar(QStringLiteral("DROP TABLE ") + tabela());
    } catch (const DravolenError &) {
        // not there yet
    }
    SqlTeste::executar(QStringLiteral("CREATE TABLE %1 (ID INTEGER NOT NULL PRIMARY KEY, DESTINO VARCHAR(40), "
                                      "TEXTO VARCHAR(200), STATUS INTEGER, DATA_PROCESSADO DATE, HORA_PROCESSADO TIME)")
                           .arg(tabela()));
    const auto largar = qScopeGuard([&] {
        apontar(driver, servidor);
        SqlTeste::executar(QStringLiteral("DROP TABLE ") + tabela());
    });
    SqlTeste::executar(
        QStringLiteral("INSERT INTO %1 (ID, DESTINO, TEXTO, STATUS) VALUES (1, '5511999998888', 'oi', 0)")
            .arg(tabela()));

    // The proxy hangs when the operation's statement goes out; everything before it goes through.
    const QByteArray parada
        = operacao == QLatin1String("pending rows") ? QByteArray("WHERE STATUS = 0") : QByteArray("UPDATE ");
    {
        ProxyLoopback proxy(quint16(servidor.porta.toUInt()), parada);
        QVERIFY(apontar(driver, servidor, QString::number(proxy.porta())));

        QStringList linhas;
        const StatusRegistro status([&](const QString &linha, bool) { linhas.append(linha); });
        QString erro;
        if (operacao == QLatin1String("claim")) {
            // Sent, and no answer: whether it ran is not known.
            QVERIFY(status.AtualizarStatus(1, 2, 0) == StatusRegistro::Resultado::Incerto);
            QCOMPARE(linhas,
                QStringList {
                    QStringLiteral("Falha ao atualizar status do ID 1: ") + TempoLimiteBanco::TextoEsgotado(kLimite) });
            erro = TempoLimiteBanco::TextoEsgotado(kLimite);
        } else if (operacao == QLatin1String("marking")) {
            status.MarcarProcessado(1);
            erro = linhas.join(u'\n');
            QCOMPARE(erro, QStringLiteral("Erro ao marcar registro ID 1: ") + TempoLimiteBanco::TextoEsgotado(kLimite));
            erro = TempoLimiteBanco::TextoEsgotado(kLimite);
        } else {
            TFDConnection conexao;
            QVERIFY2(ConfigurarConexao(&conexao, erro), qPrintable(erro));
            proxy.parar();
            try {
                LinhasPendentes linhasPendentes(
                    conexao, LerMapeamento(IniFile(TestServers::caminhoConfig(m_dados.path()))));
                erro = QStringLiteral("%1 rows read").arg(linhasPendentes.quantidade());
            } catch (const DravolenError &e) {
                erro = e.message();
            }
            QVERIFY(!conexao.Connected());
        }
        QVERIFY(proxy.parou());
        QCOMPARE(erro, TempoLimiteBanco::TextoEsgotado(kLimite));
    }

    // The statement never reached the server: the row waits at 0, and the next attempt takes it.
    QVERIFY(apontar(driver, servidor));
    QCOMPARE(SqlTeste::valor(QStringLiteral("SELECT STATUS FROM %1 WHERE ID = 1").arg(tabela())).toInt(), 0);
    QVERIFY(StatusRegistro({}).AtualizarStatusRegistro(1, 2, 0));
}

QTEST_GUILESS_MAIN(TestTempoLimite)
#include "TestTempoLimite.moc"
