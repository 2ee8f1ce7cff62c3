#include "ExclusaoAnexos.h"

#include <QFile>
#include <QPointer>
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

void ExclusaoAnexos::Agendar(const QString &sPathfile)
{
    const int espera = m_espera;
    QMetaObject::invokeMethod(
        this,
        [this, sPathfile, espera] {
            QTimer::singleShot(espera, this, [this, sPathfile] {
                QPointer<ExclusaoAnexos> dono(this);
                m_pool->start([dono, sPathfile] {
                    QFile::remove(sPathfile);
                    if (dono)
                        Q_EMIT dono->Excluido(sPathfile);
                });
            });
        },
        Qt::QueuedConnection);
}
