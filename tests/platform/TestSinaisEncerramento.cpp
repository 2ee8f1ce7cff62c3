#include "common/TestServers.h"
#include "database/TFDConnection.h"
#include "platform/SinaisEncerramento.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <csignal>

// SIGTERM, SIGINT and SIGHUP reach the program's event loop instead of ending or freezing it, also once
// the Firebird client library has made its first call (it installs handlers of its own then, which
// shut every connection of the process down).
class TestSinaisEncerramento : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sinalChegaAoLaco_data();
    void sinalChegaAoLaco();
    void aposClienteFirebird_data();
    void aposClienteFirebird();
};

void TestSinaisEncerramento::sinalChegaAoLaco_data()
{
    QTest::addColumn<int>("sinal");
    QTest::addColumn<QString>("nome");
    QTest::newRow("SIGTERM") << SIGTERM << "SIGTERM";
    QTest::newRow("SIGINT") << SIGINT << "SIGINT";
    QTest::newRow("SIGHUP") << SIGHUP << "SIGHUP";
}

void TestSinaisEncerramento::sinalChegaAoLaco()
{
    QFETCH(int, sinal);
    QFETCH(QString, nome);
    QStringList recebidos;
    SinaisEncerramento sinais([&recebidos](const QString &n) { recebidos.append(n); });

    // Nothing reaches the callback inside the handler: only the event loop delivers it.
    QVERIFY(::raise(sinal) == 0);
    QVERIFY(recebidos.isEmpty());
    QTRY_COMPARE(recebidos, QStringList { nome });

    QVERIFY(::raise(sinal) == 0);
    QTRY_COMPARE(recebidos.size(), 2);
}

void TestSinaisEncerramento::aposClienteFirebird_data()
{
    QTest::addColumn<bool>("local");
    QTest::newRow("servidor") << false;
    QTest::newRow("arquivo local") << true;
}

void TestSinaisEncerramento::aposClienteFirebird()
{
    QFETCH(bool, local);
    QTemporaryDir dados;
    TestServers::usarPastaDados(dados.path());
    const TestServers::Servidor servidor = local ? TestServers::firebirdLocal(dados.path()) : TestServers::firebird();
    QVERIFY(TestServers::escreverBanco(dados.path(), QStringLiteral("FB"), servidor));

    QStringList recebidos;
    SinaisEncerramento sinais([&recebidos](const QString &n) { recebidos.append(n); });
    auto consultar = [] {
        TFDConnection conexao;
        QString erro;
        if (!ConfigurarConexao(&conexao, erro))
            return erro;
        QSqlQuery q(conexao.database());
        if (!q.exec(QStringLiteral("SELECT 1 FROM RDB$DATABASE")) || !q.next())
            return QStringLiteral("query failed");
        return QString();
    };
    const QString primeira = consultar();
    QVERIFY2(primeira.isEmpty(), qPrintable(TestServers::falha(QStringLiteral("Firebird"), primeira)));

    QVERIFY(::raise(SIGTERM) == 0);
    QTRY_COMPARE(recebidos, QStringList { QStringLiteral("SIGTERM") });
    // The client library's own handler did not run: connections still work.
    const QString depois = consultar();
    QVERIFY2(depois.isEmpty(), qPrintable(depois));
}

QTEST_GUILESS_MAIN(TestSinaisEncerramento)
#include "TestSinaisEncerramento.moc"
