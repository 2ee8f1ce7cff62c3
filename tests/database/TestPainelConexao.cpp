/*
 * Checks the lines shown for a data source and the thread on which they are delivered. One test
 * turns configuration texts into the four strings of the panel. The other registers a callback and
 * calls ConfigurarConexao() from a worker thread and then from the main one, expecting only the
 * second call to reach it. The callback captures local variables of the test that sets it, so it
 * is cleared after each row.
 */
#include "database/TestPainelConexao.h"

#include "common/TestServers.h"
#include "config/IniFile.h"
#include "database/PainelConexao.h"
#include "database/TFDConnection.h"

#include <QTest>
#include <QThread>

namespace {

// A failed QVERIFY returns only from this helper: the failure is recorded, but the calling test
// goes on.
void EscreverConfig(const QString &pasta, const QString &conteudo)
{
    QVERIFY(TestServers::escreverConfig(pasta, conteudo));
}

} // namespace

void TestPainelConexao::initTestCase()
{
    QVERIFY(m_dados.isValid());
    TestServers::usarPastaDados(m_dados.path());
}

void TestPainelConexao::cleanup()
{
    DefinirPainelConexao({});
}

void TestPainelConexao::textos_data()
{
    QTest::addColumn<QString>("config");
    QTest::addColumn<QStringList>("textos"); // driver, host, porta, database

    QTest::newRow("database driver") << "[Banco]\nDriverID=pg\nServer=10.1.1.1\nPort=5432\nDatabase=erp\n"
                                     << QStringList { "DRIVER: PG", "HOST: 10.1.1.1", "PORTA: 5432", "DB: erp" };
    QTest::newRow("Windows path: last element only")
        << "[Banco]\nDriverID=FB\nServer=\nPort=\nDatabase=C:\\Dados\\ERP.FDB\n"
        << QStringList { "DRIVER: FB", "HOST: ", "PORTA: ", "DB: ERP.FDB" };
    // The drive's colon also ends the part that is cut off: C:ERP.FDB is shown as ERP.FDB.
    QTest::newRow("drive colon") << "[Banco]\nDriverID=FB\nDatabase=C:ERP.FDB\n"
                                 << QStringList { "DRIVER: FB", "HOST: 127.0.0.1", "PORTA: 3050", "DB: ERP.FDB" };
    QTest::newRow("POSIX path, MySQL still shows 3050 by default")
        << "[Banco]\nDriverID=MySQL\nDatabase=/srv/dados/erp.db\n"
        << QStringList { "DRIVER: MYSQL", "HOST: 127.0.0.1", "PORTA: 3050", "DB: erp.db" };
    QTest::newRow("no file: defaults") << QString()
                                       << QStringList { "DRIVER: FB", "HOST: 127.0.0.1", "PORTA: 3050", "DB: ..." };
    QTest::newRow("INI folder with trailing separator")
        << "[Banco]\nDriverID=ini\nServer=x\nPort=1\nDatabase=C:\\Envios\\Saida\\\n"
        << QStringList { "DRIVER: INI", "MODO: ARQUIVO", "", "PASTA: Saida" };
    QTest::newRow("INI without Database") << "[Banco]\nDriverID=INI\n"
                                          << QStringList { "DRIVER: INI", "MODO: ARQUIVO", "", "PASTA: ..." };
}

void TestPainelConexao::textos()
{
    QFETCH(QString, config);
    QFETCH(QStringList, textos);

    // Removes the previous row's file, so that a null config tests the defaults.
    QFile::remove(TestServers::caminhoConfig(m_dados.path()));
    if (!config.isNull())
        EscreverConfig(m_dados.path(), config);
    const TextosPainelConexao t = MontarTextosPainelConexao(IniFile(TestServers::caminhoConfig(m_dados.path())));
    QCOMPARE((QStringList { t.driver, t.host, t.porta, t.database }), textos);
}

void TestPainelConexao::atualizadoSoNaThreadPrincipal_data()
{
    QTest::addColumn<QString>("config");
    QTest::addColumn<QString>("host");

    // Nothing is expected to listen on port 1, so this row covers a failed opening, while the INI
    // row names a folder that exists.
    QTest::newRow("database driver") << "[Banco]\nDriverID=PG\nServer=127.0.0.1\nPort=1\nDatabase=x\n"
                                     << "HOST: 127.0.0.1";
    QTest::newRow("INI") << "[Banco]\nDriverID=INI\nDatabase=" + m_dados.path() + u'\n' << "MODO: ARQUIVO";
}

void TestPainelConexao::atualizadoSoNaThreadPrincipal()
{
    QFETCH(QString, config);
    QFETCH(QString, host);
    EscreverConfig(m_dados.path(), config);

    QList<TextosPainelConexao> mostrados;
    QList<QThread *> threadsDoPainel;
    DefinirPainelConexao([&](const TextosPainelConexao &t) {
        mostrados.append(t);
        threadsDoPainel.append(QThread::currentThread());
    });

    // A background caller (dispatch pass, time-out) leaves the panel as it was...
    std::unique_ptr<QThread> worker(QThread::create([] {
        TFDConnection con;
        QString erro;
        ConfigurarConexao(&con, erro);
    }));
    worker->start();
    // The worker has ended before its effect is checked, so the list can be read here without a
    // lock.
    QVERIFY(worker->wait(QDeadlineTimer(60000)));
    QVERIFY(mostrados.isEmpty());

    // ...a main-thread caller refreshes it, whether or not the data source opens.
    TFDConnection con;
    QString erro;
    ConfigurarConexao(&con, erro);
    // Exactly one entry, added by the call just made.
    QCOMPARE(mostrados.size(), 1);
    QCOMPARE(threadsDoPainel.first(), QThread::currentThread());
    QCOMPARE(mostrados.first().host, host);
}

QTEST_GUILESS_MAIN(TestPainelConexao)
