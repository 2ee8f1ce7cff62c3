#include "config/TestSenha.h"

#include "config/DataFolder.h"
#include "config/IniFile.h"
#include "config/Senha.h"
#include "platform/DravolenError.h"
#include "platform/PasswordProtection.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QtConcurrent>

#include <sys/stat.h>

void TestSenha::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    m_savedCommon = qgetenv("DRAVOLEN_COMMON_APPDATA");
    qputenv("DRAVOLEN_COMMON_APPDATA", QFile::encodeName(m_dir->filePath(QStringLiteral("common"))));
}

void TestSenha::cleanup()
{
    qputenv("DRAVOLEN_COMMON_APPDATA", m_savedCommon);
}

void TestSenha::roundTripThroughConfig_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("simple") << QStringLiteral("masterkey");
    QTest::newRow("accents") << QStringLiteral("Sênha-Çômplexa_ã");
    // Blanks and quotes at the ends would be lost by the INI reader if they were stored as they are.
    QTest::newRow("blanks, quotes, separators") << QStringLiteral("  \"a=b;[c]\"  ");
    QTest::newRow("long") << QString(1400, u'p');
    QTest::newRow("outside the BMP") << QStringLiteral("chave🔑");
}

void TestSenha::roundTripThroughConfig()
{
    QFETCH(QString, password);

    const QString stored = ProtegerSenha(password);
    QVERIFY(platform::isProtectedSecret(stored));
    QVERIFY(!stored.contains(password));
    QVERIFY(!stored.contains(password.trimmed().left(4)));
    QVERIFY(ProtegerSenha(password) != stored); // a fresh nonce every time

    IniFile ini(ObterCaminhoConfig());
    ini.WriteString(QStringLiteral("Banco"), QStringLiteral("Password"), stored);
    const IniFile reread(ObterCaminhoConfig());
    QCOMPARE(RevelarSenha(reread.ReadString(QStringLiteral("Banco"), QStringLiteral("Password"), QString())), password);
}

void TestSenha::plainAndEmptyValues()
{
    QCOMPARE(ProtegerSenha(QString()), QString());
    QCOMPARE(RevelarSenha(QString()), QString());
    // Files from older installations, or written by hand, hold the password itself.
    QCOMPARE(RevelarSenha(QStringLiteral("senha123")), QStringLiteral("senha123"));
    QCOMPARE(RevelarSenha(QStringLiteral("dpx1 não é marcador")), QStringLiteral("dpx1 não é marcador"));
    QVERIFY(!QFile::exists(ObterPastaDados() + QStringLiteral("/Config.key"))); // no key made for nothing
}

void TestSenha::overlongPasswordIsRefused()
{
    // Its protected form would be cut by the reader and the password lost without a word.
    QVERIFY_THROWS_EXCEPTION(DravolenError, ProtegerSenha(QString(1600, u'p')));
}

void TestSenha::unopenableValuesGiveEmptyPassword_data()
{
    QTest::addColumn<QString>("stored");

    const QString good = ProtegerSenha(QStringLiteral("segredo"));
    QString flipped = good;
    const qsizetype at = flipped.size() - 5;
    flipped[at] = flipped.at(at) == u'A' ? u'B' : u'A';

    QTest::newRow("one character changed") << flipped;
    QTest::newRow("cut short") << good.left(good.size() - 8);
    QTest::newRow("marker only") << QStringLiteral("DPX1:");
    QTest::newRow("not base64") << QStringLiteral("DPX1:@@not base64@@");
    QTest::newRow("shorter than a nonce") << QStringLiteral("DPX1:AAAAAAAA");
}

void TestSenha::unopenableValuesGiveEmptyPassword()
{
    QFETCH(QString, stored);
    QCOMPARE(RevelarSenha(stored), QString());
}

void TestSenha::anotherKeyDoesNotOpen()
{
    // Another machine is another key: the value must not open, and the marker text must not come
    // back as a password.
    const QString stored = ProtegerSenha(QStringLiteral("segredo"));
    QCOMPARE(RevelarSenha(stored), QStringLiteral("segredo"));

    qputenv("DRAVOLEN_COMMON_APPDATA", QFile::encodeName(m_dir->filePath(QStringLiteral("outra"))));
    QCOMPARE(RevelarSenha(stored), QString());
    QVERIFY(!QFile::exists(ObterPastaDados() + QStringLiteral("/Config.key"))); // opening makes no key
    ProtegerSenha(QStringLiteral("outra senha"));
    QCOMPARE(RevelarSenha(stored), QString());
    QCOMPARE(platform::unprotectSecret(stored, ObterPastaDados()), std::nullopt);
}

void TestSenha::keyFileIsPrivateAndKept()
{
    ProtegerSenha(QStringLiteral("um"));
    const QString keyFile = ObterPastaDados() + QStringLiteral("/Config.key");
    struct stat info
    {
    };
    QCOMPARE(::stat(QFile::encodeName(keyFile).constData(), &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0600));

    QFile file(keyFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray key = file.readAll();
    file.close();
    QCOMPARE(key.size(), 32);
    ProtegerSenha(QStringLiteral("dois"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), key);
}

void TestSenha::concurrentFirstUseSharesOneKey()
{
    const QString folder = ObterPastaDados();
    QList<QFuture<QString>> calls;
    for (int i = 0; i < 8; ++i)
        calls.append(QtConcurrent::run([i] { return ProtegerSenha(QStringLiteral("senha %1").arg(i)); }));
    for (int i = 0; i < calls.size(); ++i)
        QCOMPARE(RevelarSenha(calls[i].result()), QStringLiteral("senha %1").arg(i));
    // Only the key remains: no temporary file of a losing thread is left behind.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("Config.key") });
}

QTEST_GUILESS_MAIN(TestSenha)
