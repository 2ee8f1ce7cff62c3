/*
 * Checks which copy of the Firebird client library the process loads. A copy of the system's
 * library is put in a temporary program folder, several threads connect at the same moment, and
 * the process's memory map shows which file was really mapped. The slots depend on their order:
 * the first connection must find no client library loaded, and the last test relies on the one
 * loaded before it.
 */
#include "common/TestServers.h"
#include "config/DataFolder.h"
#include "database/FirebirdCliente.h"
#include "database/TFDConnection.h"

#include <QFile>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <latch>
#include <memory>
#include <vector>

// The client library beside the program is the one the Firebird driver uses, whichever thread
// connects first; later connections change nothing.
class TestFirebirdCliente : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void primeiroUsoEmVariasThreads();
    void conexoesSeguintesNaoTrocam();

private:
    static QString Mapeadas();
    QTemporaryDir m_programa;
    QTemporaryDir m_dados;
    QString m_biblioteca;
};

// Linux lists the files mapped into the process here with their paths, so a loaded library can be
// found by name. The result is empty if the list cannot be opened.
QString TestFirebirdCliente::Mapeadas()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(maps.readAll()) : QString();
}

void TestFirebirdCliente::initTestCase()
{
    QVERIFY(m_programa.isValid());
    QVERIFY(m_dados.isValid());
    const QString sistema
        = TestServers::env("DRAVOLEN_FBCLIENT", QStringLiteral("/usr/lib/x86_64-linux-gnu/libfbclient.so.2"));
    QVERIFY2(QFile::exists(sistema), qPrintable(QStringLiteral("Firebird client library not found: ") + sistema));
    // A library mapped before the first connection would make the later checks meaningless.
    QVERIFY2(!Mapeadas().contains(QLatin1String("libfbclient")), "the client library is loaded too early");

    m_biblioteca = QDir(m_programa.path()).filePath(QStringLiteral("libfbclient.so"));
    // Links are resolved first, so the real file's content is copied under the unversioned name.
    QVERIFY(QFile::copy(QFileInfo(sistema).canonicalFilePath(), m_biblioteca));
    DefinirCaminhoAplicacao(m_programa.path() + u'/');
    TestServers::usarPastaDados(m_dados.path());
    QVERIFY(
        TestServers::escreverBanco(m_dados.path(), QStringLiteral("FB"), TestServers::firebirdLocal(m_dados.path())));
    QVERIFY(ClienteFirebirdCarregado().isEmpty());
}

void TestFirebirdCliente::primeiroUsoEmVariasThreads()
{
    constexpr int kThreads = 8;
    std::latch largada(kThreads);
    std::vector<QString> erros(kThreads);
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back(QThread::create([&, i] {
            largada.arrive_and_wait();
            TFDConnection con;
            // Empty means success when the results are read, so a failure without text gets a
            // substitute.
            if (!ConfigurarConexao(&con, erros[i]) && erros[i].isEmpty())
                erros[i] = QStringLiteral("failed without a message");
        }));
        threads.back()->start();
    }
    for (auto &thread : threads)
        QVERIFY(thread->wait(QDeadlineTimer(120000)));
    for (int i = 0; i < kThreads; ++i)
        QVERIFY2(erros[i].isEmpty(), qPrintable(erros[i]));

    QCOMPARE(ClienteFirebirdCarregado(), m_biblioteca);
    // The driver bound to the program folder's copy, and the system's copy was never loaded.
    const QString mapeadas = Mapeadas();
    QVERIFY(mapeadas.contains(m_biblioteca));
    QVERIFY2(!mapeadas.contains(QLatin1String("/usr/lib/x86_64-linux-gnu/libfbclient")), qPrintable(mapeadas));
    // Each thread's connection ended with its lambda, so none may remain registered.
    QVERIFY(QSqlDatabase::connectionNames().isEmpty());
}

void TestFirebirdCliente::conexoesSeguintesNaoTrocam()
{
    QTemporaryDir outra;
    // The second copy has the same content, so only its path tells the two apart. Were the program
    // folder searched again, this path would appear in the memory map.
    QVERIFY(QFile::copy(m_biblioteca, QDir(outra.path()).filePath(QStringLiteral("libfbclient.so"))));
    DefinirCaminhoAplicacao(outra.path() + u'/');

    TFDConnection con;
    QString erro;
    QVERIFY2(ConfigurarConexao(&con, erro), qPrintable(erro));
    QCOMPARE(ClienteFirebirdCarregado(), m_biblioteca);
    QVERIFY(!Mapeadas().contains(outra.path()));
}

QTEST_GUILESS_MAIN(TestFirebirdCliente)
#include "TestFirebirdCliente.moc"
