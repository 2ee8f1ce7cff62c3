#pragma once

#include "config/LogFunction.h"

#include <QObject>
#include <QString>

class QThreadPool;
class TWPPConnect;
struct TPnLidEntryResponseClass;

// Learns WhatsApp identifiers from the component's look-up answers into the ID cache. The handler
// only copies three texts, starts the recording on the thread pool and logs the learning line, so it
// never holds up the component's event delivery. Everything here fails silently.
class AprendizadoIDs : public QObject
{
    Q_OBJECT
public:
    explicit AprendizadoIDs(LogConsoleFn log, QObject *parent = nullptr);

    void setPool(QThreadPool *pool); // default: the global pool

    // Binds WPPConnect1GetPnLidEntry to the component's look-up event (direct: the answer is only
    // valid during the call).
    void Conectar(TWPPConnect *wpp);

    // Handler of OnGetPnLidEntry; any thread; Response may be null.
    void WPPConnect1GetPnLidEntry(const TPnLidEntryResponseClass *Response);

    // Returns at once; the write happens on a pool task, on a connection of its own.
    void GravarCacheID(const QString &Telefone, const QString &WhatsAppID, const QString &NomePerfil);

private:
    LogConsoleFn m_log;
    QThreadPool *m_pool;
};
