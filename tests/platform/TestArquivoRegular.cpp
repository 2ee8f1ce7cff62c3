#include "platform/ArquivoRegular.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <sys/stat.h>

// A file read by its resolved path is the file at that path: a link put in place of the file or of one
// of its folders (after the caller checked the path) is never followed, and nothing but a regular file
// is read, without blocking.
class TestArquivoRegular : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void lerArquivoCanonico_data();
    void lerArquivoCanonico();
};

void TestArquivoRegular::lerArquivoCanonico_data()
{
    // In a folder holding real/arquivo.pdf ("conteudo") and fora/segredo ("segredo"); {p} is that folder.
    QTest::addColumn<QString>("caminho");
    QTest::addColumn<QString>("ligacao"); // "link|target", made before the read
    QTest::addColumn<QByteArray>("esperado"); // null: nothing read
    QTest::newRow("arquivo comum") << "{p}/real/arquivo.pdf"
                                   << "" << QByteArray("conteudo");
    QTest::newRow("trocado por ligacao") << "{p}/real/arquivo.pdf"
                                         << "{p}/real/arquivo.pdf|{p}/fora/segredo" << QByteArray();
    QTest::newRow("pasta trocada por ligacao") << "{p}/trocada/segredo"
                                               << "{p}/trocada|{p}/fora" << QByteArray();
    QTest::newRow("pasta") << "{p}/real"
                           << "" << QByteArray();
    QTest::newRow("fifo") << "{p}/real/fifo"
                          << "" << QByteArray();
    QTest::newRow("dispositivo") << "/dev/zero"
                                 << "" << QByteArray();
    QTest::newRow("relativo") << "real/arquivo.pdf"
                              << "" << QByteArray();
    QTest::newRow("ausente") << "{p}/real/nada"
                             << "" << QByteArray();
}

void TestArquivoRegular::lerArquivoCanonico()
{
    QFETCH(QString, caminho);
    QFETCH(QString, ligacao);
    QFETCH(QByteArray, esperado);

    QTemporaryDir tmp;
    const QString p = QDir(tmp.path()).canonicalPath();
    const QDir d(p);
    QVERIFY(d.mkpath("real") && d.mkpath("fora"));
    for (const auto &[nome, bytes] : { std::pair { "real/arquivo.pdf", "conteudo" }, { "fora/segredo", "segredo" } }) {
        QFile f(d.filePath(nome));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) > 0);
    }
    QCOMPARE(::mkfifo(QFile::encodeName(d.filePath("real/fifo")).constData(), 0600), 0);
    if (!ligacao.isEmpty()) {
        const QString link = ligacao.section(u'|', 0, 0).replace("{p}", p);
        QFile::remove(link);
        QVERIFY(QFile::link(ligacao.section(u'|', 1).replace("{p}", p), link));
    }
    QDir::setCurrent(p);
    const std::optional<platform::ArquivoLido> lido = platform::lerArquivoCanonico(caminho.replace("{p}", p));
    QCOMPARE(lido.has_value(), !esperado.isNull());
    if (lido)
        QCOMPARE(lido->conteudo, esperado);
}

QTEST_GUILESS_MAIN(TestArquivoRegular)
#include "TestArquivoRegular.moc"
