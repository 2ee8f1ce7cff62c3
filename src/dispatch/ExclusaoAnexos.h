#pragma once

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <atomic>

class QThreadPool;

// Deletes attachment files once WhatsApp no longer needs them. A file written from a row's BLOB goes
// some time after its hand-over (the component has read it by then, and the BLOB is still in the row
// for a new send). A file the business system placed in the folder and named in the row (no BLOB) is
// its only copy: it stays while a record handed over with it may be sent again, and goes once every
// such record is marked processed or deleted. The keep list lives in memory only: after a restart a
// file left behind is simply sent again with its row.
//
// The waits are timers on this object's thread (it needs an event loop: the main thread in the
// program); only the deletion itself goes to the pool. Nothing is reported.
class ExclusaoAnexos : public QObject
{
    Q_OBJECT
public:
    static constexpr int EsperaPadraoMs = 10000;

    explicit ExclusaoAnexos(QObject *parent = nullptr);

    void setEspera(int ms);
    int espera() const { return m_espera; }
    void setPool(QThreadPool *pool); // default: the global pool

    // A file written from a BLOB: deleted after the wait, unless a record still keeps it then. Any
    // thread; returns at once.
    void Agendar(const QString &sPathfile);

    // A file found in the folder for the record: kept until the record is concluded. Any thread.
    void ManterAteConcluir(qint64 RegistroId, const QString &sPathfile);
    // The record was marked processed or deleted: the files it kept go unless another record keeps
    // them. Any thread.
    void RegistroConcluido(qint64 RegistroId);

    bool mantido(const QString &sPathfile) const;

private:
    void excluir(const QString &sPathfile);

    std::atomic<int> m_espera { EsperaPadraoMs };
    QThreadPool *m_pool;
    mutable QMutex m_mutex;
    QHash<QString, QSet<qint64>> m_mantidos; // file -> records handed over with it, not yet concluded
};
