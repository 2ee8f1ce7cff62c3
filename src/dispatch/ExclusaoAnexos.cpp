#include "dispatch/ExclusaoAnexos.h"

#include <QFile>
#include <QThreadPool>
#include <QTimer>

ExclusaoAnexos::ExclusaoAnexos(QObject *parent)
    : QObject(parent)
    , m_pool(QThreadPool::globalInstance())
{ }

void ExclusaoAnexos::setEspera(int ms)
{
    m_espera = qMax(0, ms);
}

void ExclusaoAnexos::setPool(QThreadPool *pool)
{
    m_pool = pool ? pool : QThreadPool::globalInstance();
}

void ExclusaoAnexos::excluir(const QString &sPathfile)
{
    m_pool->start([sPathfile] { QFile::remove(sPathfile); });
}

void ExclusaoAnexos::Agendar(const QString &sPathfile)
{
    const int espera = m_espera;
    QMetaObject::invokeMethod(
        this,
        [this, sPathfile, espera] {
            QTimer::singleShot(espera, this, [this, sPathfile] {
                // A row naming the same file without a BLOB may still need it for a new send; the
                // file then goes with that row.
                if (!mantido(sPathfile))
                    excluir(sPathfile);
            });
        },
        Qt::QueuedConnection);
}

void ExclusaoAnexos::ManterAteConcluir(qint64 RegistroId, const QString &sPathfile)
{
    QMutexLocker lock(&m_mutex);
    m_mantidos[sPathfile].insert(RegistroId);
}

void ExclusaoAnexos::RegistroConcluido(qint64 RegistroId)
{
    QStringList livres;
    {
        QMutexLocker lock(&m_mutex);
        for (auto it = m_mantidos.begin(); it != m_mantidos.end();) {
            it->remove(RegistroId);
            if (it->isEmpty()) {
                livres.append(it.key());
                it = m_mantidos.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const QString &arquivo : std::as_const(livres))
        excluir(arquivo);
}

bool ExclusaoAnexos::mantido(const QString &sPathfile) const
{
    QMutexLocker lock(&m_mutex);
    return m_mantidos.contains(sPathfile);
}
