#include "common/TestServers.h"
#include "config/DataFolder.h"
#include "config/IniFile.h"
#include "platform/PasswordProtection.h"
#include "platform/PermissoesDados.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Permission bits of `caminho` itself (a link is not followed); -1 when it is missing.
int modo(const QString &caminho)
{
    struct stat st;
    return ::lstat(QFile::encodeName(caminho).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

} // namespace

// What the program writes to its data folder is its user's alone under the usual umask, or its group's
// too when the folder was shared with a group on purpose.
class TestPermissoesDados : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { m_umask = ::umask(022); }
    void cleanup() { ::umask(m_umask); }
    void pastaEArquivos_data();
    void pastaEArquivos();
    void ligacaoNaoSeguida();

private:
    mode_t m_umask = 022;
};

void TestPermissoesDados::pastaEArquivos_data()
{
    QTest::addColumn<bool>("compartilhada"); // the common folder is a group's, set-gid
    QTest::addColumn<int>("modoPasta");
    QTest::addColumn<int>("modoArquivo");

    QTest::newRow("the user's own") << false << 0700 << 0600;
    QTest::newRow("shared with a group") << true << 02770 << 0660;
}

void TestPermissoesDados::pastaEArquivos()
{
    QFETCH(bool, compartilhada);
    QFETCH(int, modoPasta);
    QFETCH(int, modoArquivo);
    QTemporaryDir comum;
    if (compartilhada) {
        // A group the process is not in by default: the group an administrator gave the folder.
        if (::getuid() != 0)
            QSKIP("giving a folder another group needs root");
        const gid_t grupo = ::getegid() + 4242;
        QVERIFY(::chown(QFile::encodeName(comum.path()).constData(), uid_t(-1), grupo) == 0);
        QVERIFY(::chmod(QFile::encodeName(comum.path()).constData(), 02775) == 0);
    }
    TestServers::usarPastaDados(comum.path());
    const QString pasta = ObterPastaDados();
    QCOMPARE(modo(pasta), modoPasta);

    // An earlier version's Config.ini, readable by everyone, is rewritten with the folder's permissions.
    const QString config = QDir(pasta).filePath(QStringLiteral("Config.ini"));
    QFile antigo(config);
    QVERIFY(antigo.open(QIODevice::WriteOnly));
    antigo.write("[Banco]\r\nDriverID=PG\r\n");
    antigo.close();
    QVERIFY(QFile::setPermissions(config, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    IniFile(config).WriteString(QStringLiteral("Banco"), QStringLiteral("Database"), QStringLiteral("x"));
    QCOMPARE(modo(config), modoArquivo);

    const QString cache = QDir(pasta).filePath(QStringLiteral("DravolenCache.db"));
    QVERIFY(platform::criarArquivoPastaDados(cache, pasta));
    QCOMPARE(modo(cache), modoArquivo);
    // Once there, it is left as it is.
    QVERIFY(QFile::setPermissions(cache, QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(platform::criarArquivoPastaDados(cache, pasta));
    QCOMPARE(modo(cache), 0600);

    platform::protectSecret(QStringLiteral("segredo"), pasta);
    QCOMPARE(modo(QDir(pasta).filePath(QStringLiteral("Config.key"))), modoArquivo);

    const QString perfil = ObterSubpastaDados(QStringLiteral("browser"));
    QCOMPARE(modo(perfil), modoPasta);
    // A profile folder an earlier version made readable by everyone.
    QVERIFY(::chmod(QFile::encodeName(perfil).constData(), 0755) == 0);
    ObterSubpastaDados(QStringLiteral("browser"));
    QCOMPARE(modo(perfil), modoPasta & 0777);
}

void TestPermissoesDados::ligacaoNaoSeguida()
{
    QTemporaryDir comum;
    QTemporaryDir outra;
    TestServers::usarPastaDados(comum.path());
    const QString pasta = ObterPastaDados();
    const QString alvo = QDir(outra.path()).filePath(QStringLiteral("alheio.txt"));
    QFile f(alvo);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QVERIFY(::chmod(QFile::encodeName(alvo).constData(), 0644) == 0);
    const QString ligacao = QDir(pasta).filePath(QStringLiteral("SimuladorSaida.jsonl"));
    QVERIFY(QFile::link(alvo, ligacao));

    QVERIFY(!platform::aplicarPermissoesPastaDados(ligacao, pasta, platform::EntradaPastaDados::Arquivo));
    QCOMPARE(modo(alvo), 0644);
}

QTEST_GUILESS_MAIN(TestPermissoesDados)
#include "TestPermissoesDados.moc"
