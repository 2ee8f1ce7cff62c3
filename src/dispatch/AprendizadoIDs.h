#pragma once

#include "config/LogFunction.h"

#include <QObject>
#include <QString>

class ThreadBanco;
class TWPPConnect;
struct TPnLidEntryResponseClass;

// Learns WhatsApp identifiers from the component's look-up answers into the ID cache. The handler
// only copies three texts, hands the recording to the database worker and logs the learning line, so
// it never holds up the component's event delivery. Everything here fails silently.
class AprendizadoIDs : public QObject
{
    Q_OBJECT
public:
    // The worker must outlive this object.
    AprendizadoIDs(LogConsoleFn log, ThreadBanco &trabalhador, QObject *parent = nullptr);

    // Binds WPPConnect1GetPnLidEntry to the component's look-up event (direct: the answer is only
    // valid during the call).
    void Conectar(TWPPConnect *wpp);

    // Handler of OnGetPnLidEntry; any thread; Response may be null.
    void WPPConnect1GetPnLidEntry(const TPnLidEntryResponseClass *Response);

    // Returns at once; the write happens on the worker, on a connection of its own.
    void GravarCacheID(const QString &Telefone, const QString &WhatsAppID, const QString &NomePerfil);

private:
    LogConsoleFn m_log;
    ThreadBanco &m_trabalhador;
};
