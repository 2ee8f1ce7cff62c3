#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

// A small file system of the test's own (tmpfs, mounted by the test: root only) that can be filled up
// and emptied again. A full disk stops root as well as anyone, which a folder's permissions do not.
//
//   DiscoCheio disco;
//   if (!disco.montado()) QSKIP(qPrintable(disco.motivo()));
//   ... disco.encher(); ... disco.esvaziar();
class DiscoCheio
{
public:
    DiscoCheio()
    {
        QProcess mount;
        mount.start(QStringLiteral("mount"),
            { QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                QStringLiteral("size=4m,nr_inodes=256,mode=0755"), QStringLiteral("tmpfs"), m_ponto.path() });
        if (!mount.waitForFinished(30000) || mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0) {
            m_motivo = QStringLiteral("cannot mount a tmpfs here (root and the mount capability are needed): ")
                + QString::fromLocal8Bit(mount.readAllStandardError()).trimmed();
            return;
        }
        m_montado = true;
    }
    ~DiscoCheio()
    {
        if (!m_montado)
            return;
        QProcess umount;
        // Lazy: a process the test failed to stop must not keep the mount point for good.
        umount.start(QStringLiteral("umount"), { QStringLiteral("-l"), m_ponto.path() });
        umount.waitForFinished(30000);
    }
    DiscoCheio(const DiscoCheio &) = delete;
    DiscoCheio &operator=(const DiscoCheio &) = delete;

    bool montado() const { return m_montado; }
    QString motivo() const { return m_motivo; }
    QString caminho() const { return m_ponto.path(); }

    // Takes every free inode and block; true when the disk then refuses a new file.
    bool encher()
    {
        const QString pasta = QDir(caminho()).filePath(QStringLiteral(".enchimento"));
        QDir().mkpath(pasta);
        const QByteArray dados = QFile::encodeName(pasta + QStringLiteral("/bloco"));
        const int grande = ::open(dados.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (grande >= 0) {
            const QByteArray bloco(64 * 1024, 'x');
            while (::write(grande, bloco.constData(), size_t(bloco.size())) > 0) { }
            const QByteArray resto(512, 'x');
            while (::write(grande, resto.constData(), 1) > 0) { }
            ::close(grande);
        }
        for (int i = 0;; ++i) {
            const QByteArray nome = QFile::encodeName(pasta + QStringLiteral("/i%1").arg(i));
            const int fd = ::open(nome.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0)
                return errno == ENOSPC;
            ::close(fd);
        }
    }
    // Mounted again read-only: every new file is refused with EROFS.
    bool somenteLeitura()
    {
        QProcess mount;
        mount.start(QStringLiteral("mount"), { QStringLiteral("-o"), QStringLiteral("remount,ro"), m_ponto.path() });
        return mount.waitForFinished(30000) && mount.exitStatus() == QProcess::NormalExit && mount.exitCode() == 0;
    }
    bool esvaziar() { return QDir(QDir(caminho()).filePath(QStringLiteral(".enchimento"))).removeRecursively(); }

private:
    QTemporaryDir m_ponto;
    bool m_montado = false;
    QString m_motivo;
};
