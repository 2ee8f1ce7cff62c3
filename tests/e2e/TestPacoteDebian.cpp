#include "common/TestServers.h"
#include "config/ConfiguracaoIni.h"
#include "config/IniFile.h"
#include "database/TFDConnection.h"
#include "dispatch/BancoEnvio.h"
#include "e2e/Programa.h"
#include "platform/DravolenError.h"
#include "whatsapp/web/StandinServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest/QTest>

#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

// The Debian package of `make package`, built from this build folder, installed on this machine with
// dpkg, run from /opt/dravolen, and removed again.

namespace {

constexpr int Prazo = 90000; // the first pass comes 10 s after the link; machines are shared
const QString Pacote = QStringLiteral("dravolen");
const QString PastaInstalada = QFileInfo(QStringLiteral(DRAVOLEN_PROGRAMA)).path();

struct Saida
{
    int codigo = -1;
    QString texto; // standard output and error together
};

Saida rodar(const QString &programa, const QStringList &argumentos, int prazoMs = 120000)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DEBIAN_FRONTEND"), QStringLiteral("noninteractive"));
    p.setProcessEnvironment(env);
    p.start(programa, argumentos);
    if (!p.waitForFinished(prazoMs)) {
        p.kill();
        p.waitForFinished(10000);
        return { -1, QStringLiteral("%1 did not end within %2 s").arg(programa).arg(prazoMs / 1000) };
    }
    return { p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromLocal8Bit(p.readAll()) };
}

bool instalado()
{
    return rodar(QStringLiteral("dpkg-query"), { QStringLiteral("-W"), QStringLiteral("-f=${Status}"), Pacote })
        .texto.contains(QLatin1String("install ok installed"));
}

QString campoDoPacote(const QString &campo)
{
    return rodar(QStringLiteral("dpkg-query"), { QStringLiteral("-W"), QStringLiteral("-f=${%1}").arg(campo), Pacote })
        .texto;
}

const QString Unidade = QStringLiteral("/lib/systemd/system/dravolen.service");
const QString PastaEstado = QStringLiteral(DRAVOLEN_PASTA_ESTADO);
const QString PastaDadosServico = PastaEstado + QStringLiteral("/Dravolen");

// The values of `chave` in the unit's [Service] section, in order.
QStringList valoresDaUnidade(const QByteArray &unidade, const QString &chave)
{
    QStringList valores;
    bool servico = false;
    for (const QByteArray &bruta : unidade.split('\n')) {
        const QString linha = QString::fromUtf8(bruta).trimmed();
        if (linha.startsWith(u'['))
            servico = linha == QLatin1String("[Service]");
        else if (servico && linha.startsWith(chave + u'='))
            valores << linha.mid(chave.size() + 1);
    }
    return valores;
}

struct Processo
{
    qint64 pid = 0;
    QByteArrayList argumentos;
    QByteArray status; // /proc/<pid>/status
    QString namespaceUsuario;
};

// The processes whose real user is `uid`, as root sees them (also those in a namespace of their own).
QList<Processo> processosDe(uid_t uid)
{
    QList<Processo> lista;
    const QString uidTexto = QString::number(uid);
    for (const QString &nome : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numero = false;
        const qint64 pid = nome.toLongLong(&numero);
        if (!numero)
            continue;
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!status.open(QIODevice::ReadOnly) || !cmdline.open(QIODevice::ReadOnly))
            continue;
        Processo p { pid, cmdline.readAll().split('\0'), status.readAll(),
            QFile::symLinkTarget(QStringLiteral("/proc/%1/ns/user").arg(pid)) };
        const QByteArray uidLinha = "\nUid:\t" + uidTexto.toLatin1() + '\t';
        if (p.status.contains(uidLinha))
            lista << p;
    }
    return lista;
}

// The unit's file-system protections as far as they can be set up without systemd, in a mount
// namespace of the service's own: ProtectSystem=strict but for ReadWritePaths, PrivateDevices,
// ProtectKernelTunables, ProtectControlGroups, PrivateTmp and ProtectHome. Arguments: a scratch folder,
// the writable paths, "--", the command.
const char *const ProtecoesDaUnidade = R"(set -e
dev="$1/dev"
shift
rw=" "
while [ "$1" != -- ]; do rw="$rw$1 "; mount --bind "$1" "$1"; shift; done
shift
mkdir "$dev"
mount -t tmpfs -o mode=755,nosuid tmpfs "$dev"
for d in null zero full random urandom tty; do touch "$dev/$d"; mount --bind "/dev/$d" "$dev/$d"; done
mkdir "$dev/shm" "$dev/pts"
mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$dev/shm"
mount --bind /dev/pts "$dev/pts"
ln -s pts/ptmx "$dev/ptmx"
ln -s /proc/self/fd "$dev/fd"
mount --move "$dev" /dev
mount -o remount,bind,ro /
for m in $(awk '{ print $5 }' /proc/self/mountinfo | sort -u); do
    case "$rw" in *" $m "*) continue ;; esac
    case "$m" in /|/proc|/proc/*|/sys|/sys/*|/dev|/dev/*) ;; *) mount -o remount,bind,ro "$m" 2>/dev/null || true ;; esac
done
for m in /proc/sys /sys; do mount --bind "$m" "$m"; mount -o remount,bind,ro "$m"; done
for m in /tmp /var/tmp; do mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$m"; done
for m in /home /root /run/user; do [ ! -d "$m" ] || mount -t tmpfs -o ro,mode=000 tmpfs "$m"; done
exec "$@")";

} // namespace

class TestPacoteDebian : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void umaPastaComAnexos();
    void enviaDaPastaInstalada();
    void servicoInstaladoDesligado();
    void servicoMantemSandbox();
    void removeTudo();
    void cleanupTestCase();

private:
    void remover();

    int m_trava = -1;
    bool m_instalouAqui = false;
    bool m_criouPastaEstado = false;
    QTemporaryDir m_trabalho;
    QString m_deb;
};

void TestPacoteDebian::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("Skipped: installing the Debian package needs root (make test runs as root on the CI machine).");
    for (const char *programa : { "dpkg", "dpkg-query", "apt-get", "cpack", "setpriv" }) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(programa)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("Skipped: %1 is missing; the package test needs a Debian system.")
                                 .arg(QString::fromLatin1(programa))));
    }
    // Several checkouts' suites may run on one machine: one package test at a time.
    m_trava = ::open("/run/lock/dravolen-teste-pacote.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    QVERIFY(m_trava >= 0);
    QTRY_VERIFY_WITH_TIMEOUT(::flock(m_trava, LOCK_EX | LOCK_NB) == 0, 300000);
    if (instalado())
        QSKIP("Skipped: the package dravolen is installed on this machine, and the test does not replace it.");
    // The service's state folder survives a purge: one there holds someone's data folder.
    if (QFileInfo::exists(PastaEstado))
        QSKIP(qPrintable(QStringLiteral("Skipped: %1 exists (the service's data of an earlier installation), and "
                                        "the test does not run on it.")
                             .arg(PastaEstado)));
    m_criouPastaEstado = true;

    // The package, built into a folder of the test's own from this build's CPack configuration.
    Saida cpack = rodar(QStringLiteral("cpack"),
        { QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
            QStringLiteral(DRAVOLEN_CPACK_CONFIG), QStringLiteral("-B"), m_trabalho.path() });
    QVERIFY2(cpack.codigo == 0, qPrintable(cpack.texto));
    const QStringList debs = QDir(m_trabalho.path()).entryList({ QStringLiteral("dravolen_*.deb") }, QDir::Files);
    QCOMPARE(debs.size(), 1);
    m_deb = m_trabalho.filePath(debs[0]);

    // dpkg cannot wait for a lock another installation holds; apt-get can.
    m_instalouAqui = true;
    Saida dpkg;
    QTRY_VERIFY_WITH_TIMEOUT((dpkg = rodar(QStringLiteral("dpkg"), { QStringLiteral("-i"), m_deb })).codigo == 0
            || !dpkg.texto.contains(QLatin1String("locked by another process")),
        120000);
    Saida apt = rodar(QStringLiteral("apt-get"),
        { QStringLiteral("-f"), QStringLiteral("install"), QStringLiteral("-y"), QStringLiteral("-q"),
            QStringLiteral("-o"), QStringLiteral("DPkg::Lock::Timeout=120") });
    QVERIFY2(apt.codigo == 0, qPrintable(dpkg.texto + apt.texto));
    QVERIFY2(instalado(), qPrintable(dpkg.texto + apt.texto));
    for (const char *driver : { "libqt6sql6-sqlite", "libqt6sql6-psql", "libqt6sql6-mysql", "libqt6sql6-ibase",
             "libqt6sql6-odbc", "libqt6webenginecore6-bin" })
        QVERIFY2(campoDoPacote(QStringLiteral("Depends")).contains(QString::fromLatin1(driver)), driver);
}

void TestPacoteDebian::umaPastaComAnexos()
{
    // One folder: the program, its pictures and the attachment folder; the desktop entry starts it.
    QVERIFY(QFileInfo(QStringLiteral(DRAVOLEN_PROGRAMA)).isExecutable());
    QVERIFY(QFileInfo::exists(PastaInstalada + QStringLiteral("/Assets/Img/WhatsApp_30px_1.png")));
    QVERIFY(QFileInfo::exists(PastaInstalada + QStringLiteral("/Assets/Img/WhatsApp_30px_2.png")));
    QFile desktop(QStringLiteral("/usr/share/applications/dravolen.desktop"));
    QVERIFY(desktop.open(QIODevice::ReadOnly));
    QVERIFY(desktop.readAll().contains(QByteArray("\nExec=" DRAVOLEN_PROGRAMA "\n")));
    QVERIFY(QFileInfo::exists(QStringLiteral("/usr/share/icons/hicolor/64x64/apps/dravolen.png")));

    // Anexos: group dravolen may write, and what its members create there keeps the group.
    const QString anexos = PastaInstalada + QStringLiteral("/Anexos");
    const struct group *grupo = ::getgrnam("dravolen");
    QVERIFY(grupo);
    struct stat st
    {
    };
    QCOMPARE(::stat(QFile::encodeName(anexos).constData(), &st), 0);
    QCOMPARE(st.st_gid, grupo->gr_gid);
    QCOMPARE(st.st_mode & 07777, mode_t(S_ISGID | 0775));
    const QString doErp = QDir(anexos).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + ".pdf");
    const QStringList comoNobody { QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534") };
    QCOMPARE(rodar(QStringLiteral("setpriv"),
                 comoNobody + QStringList { QStringLiteral("--clear-groups"), QStringLiteral("touch"), doErp })
                 .codigo,
        1);
    QCOMPARE(rodar(QStringLiteral("setpriv"),
                 comoNobody
                     + QStringList { QStringLiteral("--groups=%1").arg(grupo->gr_gid), QStringLiteral("touch"), doErp })
                 .codigo,
        0);
    QCOMPARE(::stat(QFile::encodeName(doErp).constData(), &st), 0);
    QCOMPARE(st.st_gid, grupo->gr_gid);
    QFile::remove(doErp);
}

// The installed program, headless, on a data folder of the test's own: a text and a BLOB go through.
void TestPacoteDebian::enviaDaPastaInstalada()
{
    const QString anexos = PastaInstalada + QStringLiteral("/Anexos");
    QTemporaryDir dados;
    TestServers::usarPastaDados(dados.path());
    std::unique_ptr<BancoEnvio> base;
    try {
        base = std::make_unique<BancoEnvio>(dados.path(), QStringLiteral("SQLITE"), dados.filePath("base.db"),
            QStringLiteral("[Config]\r\nMinDelaySec=0\r\nMaxDelaySec=0\r\n[WhatsApp]\r\nMotor=SIMULADOR\r\n"
                           "[Simulador]\r\nConectarAposMs=50\r\nAckAposMs=50"));
    } catch (const DravolenError &e) {
        QFAIL(qPrintable(e.message()));
    }
    const QString nomeAnexo = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".pdf");
    base->inserir({ 1, QStringLiteral("+5511999990001"), QStringLiteral("Texto") });
    base->inserir({ 2, QStringLiteral("+5511999990002"), QStringLiteral("Legenda"), nomeAnexo, QByteArray(2048, 'p') });
    {
        Programa p(dados.path());
        QVERIFY(p.iniciar());
        QTRY_VERIFY2_WITH_TIMEOUT(base->contar("STATUS = 1") == 2, qPrintable(p.erros()), Prazo);
        QVERIFY2(p.temLinha("[INFO] Arquivo encaminhado ao WhatsApp: " + nomeAnexo), qPrintable(p.erros()));
    }
    QFile saida(dados.filePath(QStringLiteral("Dravolen/SimuladorSaida.jsonl")));
    QVERIFY(saida.open(QIODevice::ReadOnly));
    const QList<QByteArray> linhas = saida.readAll().trimmed().split('\n');
    QCOMPARE(linhas.size(), 2);
    QCOMPARE(QJsonDocument::fromJson(linhas[1]).object().value("tamanho").toInt(), 2048);
    // The program's own file went with it at the latest.
    QVERIFY(!QFileInfo::exists(QDir(anexos).filePath(nomeAnexo)));
}

// Installed and not enabled; its user is a system user of the Anexos group, not root; its data folder
// is that user's alone, and its first Config.ini opens the monitor port and names no data source. A
// reinstallation (the postinst of an upgrade) keeps the user, the folder and what the administrator
// wrote in Config.ini.
void TestPacoteDebian::servicoInstaladoDesligado()
{
    QFile unidade(Unidade);
    QVERIFY(unidade.open(QIODevice::ReadOnly));
    const QByteArray texto = unidade.readAll();
    QCOMPARE(valoresDaUnidade(texto, QStringLiteral("User")), QStringList { QStringLiteral(DRAVOLEN_USUARIO) });
    QCOMPARE(rodar(QStringLiteral("systemctl"), { QStringLiteral("is-enabled"), QStringLiteral("dravolen.service") })
                 .texto.trimmed(),
        QStringLiteral("disabled"));
    if (!QStandardPaths::findExecutable(QStringLiteral("systemd-analyze")).isEmpty()) {
        const Saida verificacao = rodar(QStringLiteral("systemd-analyze"), { QStringLiteral("verify"), Unidade });
        QVERIFY2(verificacao.codigo == 0 && verificacao.texto.trimmed().isEmpty(), qPrintable(verificacao.texto));
    }

    const struct passwd *usuario = ::getpwnam(DRAVOLEN_USUARIO);
    QVERIFY(usuario);
    const uid_t uid = usuario->pw_uid;
    QVERIFY(uid != 0);
    QVERIFY2(uid < 1000, "not a system user");
    const struct group *grupo = ::getgrnam("dravolen");
    QVERIFY(grupo);
    QCOMPARE(usuario->pw_gid, grupo->gr_gid);
    QCOMPARE(QString::fromLocal8Bit(usuario->pw_dir), PastaEstado);

    const QString config = PastaDadosServico + QStringLiteral("/Config.ini");
    const auto verificarDono = [uid, grupo](const QString &caminho, mode_t modo) {
        struct stat st
        {
        };
        return ::lstat(QFile::encodeName(caminho).constData(), &st) == 0 && st.st_uid == uid
            && st.st_gid == grupo->gr_gid && (st.st_mode & 07777) == modo;
    };
    QVERIFY(verificarDono(PastaEstado, 0700));
    QVERIFY(verificarDono(PastaDadosServico, 0700));
    QVERIFY(verificarDono(config, 0600));
    {
        const IniFile ini(config);
        QCOMPARE(ConfigMonitor::Ler(ini).Porta, DRAVOLEN_PORTA_MONITOR);
        TFDConnection conexao;
        QString erro;
        QVERIFY(!AbrirConexao(conexao, ConfigBanco::Ler(ini), erro));
        QCOMPARE(erro, QString::fromUtf8(TextoSemFonteDados));
    }

    // The administrator closes the port; the same version installed again changes nothing of it.
    {
        QFile arquivo(config);
        QVERIFY(arquivo.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(arquivo.write("[Monitor]\r\nPorta=0\r\n") > 0);
    }
    const Saida reinstalacao = rodar(QStringLiteral("apt-get"),
        { QStringLiteral("install"), QStringLiteral("--reinstall"), QStringLiteral("-y"), QStringLiteral("-q"),
            QStringLiteral("-o"), QStringLiteral("DPkg::Lock::Timeout=120"), m_deb });
    QVERIFY2(reinstalacao.codigo == 0, qPrintable(reinstalacao.texto));
    QCOMPARE(::getpwnam(DRAVOLEN_USUARIO)->pw_uid, uid);
    QCOMPARE(ConfigMonitor::Ler(IniFile(config)).Porta, 0);
    QVERIFY(verificarDono(PastaEstado, 0700));
    QVERIFY(verificarDono(config, 0600));
    QCOMPARE(rodar(QStringLiteral("systemctl"), { QStringLiteral("is-enabled"), QStringLiteral("dravolen.service") })
                 .texto.trimmed(),
        QStringLiteral("disabled"));
}

// The unit's command line, with its environment, as its user, with no new privileges and the unit's
// file-system protections, without a display and without QTWEBENGINE_DISABLE_SANDBOX (every other test
// sets it), the WEB engine on the stand-in page: the page's browser runs its renderers in Chromium's
// sandbox (seccomp filter, a user namespace of their own, no --no-sandbox), and the page works there
// (the QR code is written, and removed once the phone has scanned it).
void TestPacoteDebian::servicoMantemSandbox()
{
    const QString nomeUsuario = QStringLiteral(DRAVOLEN_USUARIO);
    const QStringList comoServico { QStringLiteral("--reuid=") + nomeUsuario, QStringLiteral("--regid=") + nomeUsuario,
        QStringLiteral("--init-groups"), QStringLiteral("--no-new-privs"), QStringLiteral("--reset-env") };
    const Saida namespaceUsuario = rodar(QStringLiteral("setpriv"),
        comoServico + QStringList { QStringLiteral("unshare"), QStringLiteral("--user"), QStringLiteral("true") });
    if (namespaceUsuario.codigo != 0) {
        QSKIP(qPrintable(QStringLiteral("Skipped: this kernel does not let a normal user create a user namespace "
                                        "(unshare --user: %1), which Chromium's sandbox needs.")
                             .arg(namespaceUsuario.texto.trimmed())));
    }
    const uid_t uid = ::getpwnam(DRAVOLEN_USUARIO)->pw_uid;

    QFile arquivoUnidade(Unidade);
    QVERIFY(arquivoUnidade.open(QIODevice::ReadOnly));
    const QByteArray unidade = arquivoUnidade.readAll();
    const QStringList comando = QProcess::splitCommand(valoresDaUnidade(unidade, QStringLiteral("ExecStart")).value(0));
    QCOMPARE(comando, (QStringList { QStringLiteral(DRAVOLEN_PROGRAMA), QStringLiteral("--servico") }));
    QStringList ambiente;
    for (const QString &valor : valoresDaUnidade(unidade, QStringLiteral("Environment")))
        ambiente << QProcess::splitCommand(valor);
    QVERIFY(ambiente.contains(QStringLiteral("DRAVOLEN_COMMON_APPDATA=") + PastaEstado));

    // The link waits for a data source that answers: a drop folder of the service's own will do.
    const QString entrada = PastaEstado + QStringLiteral("/entrada");
    QVERIFY(QDir().mkpath(entrada));
    QVERIFY(TestServers::escreverConfig(PastaEstado,
        QStringLiteral("[Banco]\r\nDriverID=INI\r\nDatabase=%1\r\n[WhatsApp]\r\nMotor=WEB\r\n").arg(entrada)));
    for (const QString &caminho : { entrada, QString(PastaDadosServico + QStringLiteral("/Config.ini")) })
        QCOMPARE(::chown(QFile::encodeName(caminho).constData(), uid, ::getpwnam(DRAVOLEN_USUARIO)->pw_gid), 0);

    StandinServer pagina;
    QVERIFY(pagina.listen());
    const QStringList paginaDeTeste { QStringLiteral("DRAVOLEN_WHATSAPP_WEB_SUBSTITUTO=")
        + pagina.url(QStringLiteral("/?link=server")).toString() };

    // What the script sets up is what the unit asks for.
    for (const auto &[chave, valor] : { std::pair { "NoNewPrivileges", "yes" }, { "ProtectSystem", "strict" },
             { "PrivateDevices", "yes" }, { "ProtectKernelTunables", "yes" }, { "ProtectControlGroups", "yes" },
             { "PrivateTmp", "yes" }, { "ProtectHome", "yes" } })
        QCOMPARE(valoresDaUnidade(unidade, QString::fromLatin1(chave)), QStringList { QString::fromLatin1(valor) });
    const QStringList gravaveis
        = valoresDaUnidade(unidade, QStringLiteral("ReadWritePaths")).join(u' ').split(u' ', Qt::SkipEmptyParts);

    QProcess servico;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
    servico.setProcessEnvironment(env);
    servico.start(QStringLiteral("unshare"),
        QStringList { QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
            QStringLiteral("sh"), QStringLiteral("-c"), QString::fromLatin1(ProtecoesDaUnidade), QStringLiteral("sh"),
            m_trabalho.path() }
            + gravaveis + QStringList { QStringLiteral("--"), QStringLiteral("setpriv") } + comoServico
            + QStringList { QStringLiteral("env"), QStringLiteral("-u"), QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX") }
            + ambiente + paginaDeTeste + comando);
    const auto encerrar = qScopeGuard([&servico, uid] {
        servico.terminate();
        if (!servico.waitForFinished(30000))
            servico.kill();
        servico.waitForFinished(10000);
        // What the browser left behind, were the program killed: all of it started by this test.
        for (const Processo &p : processosDe(uid))
            ::kill(pid_t(p.pid), SIGKILL);
    });
    QVERIFY(servico.waitForStarted(30000));
    const auto erros = [&servico] { return QString::fromUtf8(servico.readAllStandardError()); };
    QString saida;
    // The program runs as the service's user, not as root.
    const auto programaDoServico = [&servico, uid] {
        for (const Processo &p : processosDe(uid)) {
            if (p.pid == servico.processId())
                return p.argumentos.value(0) == DRAVOLEN_PROGRAMA;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(programaDoServico(), 10000);

    // QtWebEngine's renderers are forks of its zygote and keep its command line; the sandboxed ones
    // carry Chromium's seccomp filter (mode 2) in a user namespace of their own.
    const QString namespaceDoServico
        = QFile::symLinkTarget(QStringLiteral("/proc/%1/ns/user").arg(servico.processId()));
    QVERIFY(!namespaceDoServico.isEmpty());
    const auto sandboxados = [&] {
        QList<Processo> lista;
        for (const Processo &p : processosDe(uid)) {
            if (p.argumentos.value(0).endsWith("/QtWebEngineProcess") && p.status.contains("\nSeccomp:\t2\n")
                && p.namespaceUsuario != namespaceDoServico)
                lista << p;
        }
        return lista;
    };
    QVERIFY2(QTest::qWaitFor([&] { return saida += erros(), !sandboxados().isEmpty(); }, Prazo),
        qPrintable(saida.right(4000)));
    for (const Processo &p : processosDe(uid))
        QVERIFY2(!p.argumentos.contains("--no-sandbox"), p.argumentos.join(' ').constData());

    // The page ran in that sandbox as far as its QR code.
    const QString qrcode = PastaDadosServico + QStringLiteral("/qrcode.png");
    QVERIFY2(QTest::qWaitFor([&] { return saida += erros(), QFileInfo::exists(qrcode); }, Prazo),
        qPrintable(saida.right(4000)));
    QCOMPARE(QFileInfo(qrcode).ownerId(), uid);
    pagina.setLinkUser(QStringLiteral("5511988887777@c.us"));
    QVERIFY2(QTest::qWaitFor([&] { return saida += erros(), !QFileInfo::exists(qrcode); }, Prazo),
        qPrintable(saida.right(4000)));
}

// The user and the group stay, as Debian keeps them; so does the service's data folder, which holds
// the WhatsApp login and the data source's login.
void TestPacoteDebian::removeTudo()
{
    remover();
    QVERIFY(!instalado());
    QVERIFY(!QFileInfo::exists(PastaInstalada));
    QVERIFY(!QFileInfo::exists(Unidade));
    QVERIFY(::getpwnam(DRAVOLEN_USUARIO));
    QVERIFY(QFileInfo::exists(PastaDadosServico + QStringLiteral("/Config.ini")));
}

void TestPacoteDebian::cleanupTestCase()
{
    remover();
    if (m_criouPastaEstado)
        QDir(PastaEstado).removeRecursively();
    if (m_trava >= 0)
        ::close(m_trava);
}

// Also after a failure: the machine is left as it was (but for the group and the user, which Debian keeps).
void TestPacoteDebian::remover()
{
    if (!m_instalouAqui)
        return;
    m_instalouAqui = false;
    const Saida purge = rodar(QStringLiteral("dpkg"), { QStringLiteral("--purge"), Pacote });
    if (purge.codigo != 0)
        qWarning("dpkg --purge dravolen: %s", qPrintable(purge.texto));
}

QTEST_GUILESS_MAIN(TestPacoteDebian)
#include "TestPacoteDebian.moc"
