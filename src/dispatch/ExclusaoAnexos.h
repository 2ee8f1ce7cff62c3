#pragma once

#include <QObject>
#include <QString>
#include <atomic>

class QThreadPool;

// Deletes attachment files some time after they were handed to WhatsApp (the component has read
// them by then). The waits are timers on this object's thread (it needs an event loop: the main
// thread in the program); only the deletion itself goes to the pool. Nothing is reported.
class ExclusaoAnexos : public QObject
{
    Q_OBJECT
public:
    static constexpr int EsperaPadraoMs = 10000;

    explicit ExclusaoAnexos(QObject *parent = nullptr);

    void setEspera(int ms);
    int espera() const { return m_espera; }
    void setPool(QThreadPool *pool); // default: the global pool

    // Any thread; returns at once.
    void Agendar(const QString &sPathfile);

Q_SIGNALS:
    void Excluido(const QString &sPathfile); // after the deletion was attempted, on the pool thread

private:
    std::atomic<int> m_espera { EsperaPadraoMs };
    QThreadPool *m_pool;
};
