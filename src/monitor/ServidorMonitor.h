#pragma once

#include "config/LogFunction.h"
#include "dispatch/EstadoDespacho.h"

#include <QString>
#include <memory>

class QHttpServer;

// The health and metrics server for the tools that watch an unattended program: GET /health (200 while
// the program does its job, 503 otherwise, a small JSON body either way) and GET /metrics (Prometheus
// text format 0.0.4). Anything else is 404, and no request changes anything. It listens on 127.0.0.1
// only: the answers name the linked account and nothing authenticates the caller. Runs on the thread
// that creates it, which needs an event loop (the main thread).
class ServidorMonitor
{
public:
    // `estado` must outlive this object; passes are expected every `intervaloPassoMs`.
    ServidorMonitor(const EstadoDespacho &estado, qint64 intervaloPassoMs, QString versao, LogConsoleFn log);
    ~ServidorMonitor();

    ServidorMonitor(const ServidorMonitor &) = delete;
    ServidorMonitor &operator=(const ServidorMonitor &) = delete;

    // Listens on 127.0.0.1 at `porta` (0: any free port). A failure is one line and false; the program
    // goes on without the server.
    bool Iniciar(quint16 porta);
    quint16 porta() const; // the port listened on; 0: not listening

    // Section Monitor of Config.ini, read once: null when Porta is 0 or less, or when the server could
    // not listen (said in one line).
    static std::unique_ptr<ServidorMonitor> IniciarConfigurado(
        const EstadoDespacho &estado, qint64 intervaloPassoMs, const QString &versao, const LogConsoleFn &log);

private:
    const EstadoDespacho &m_estado;
    const qint64 m_intervaloPassoMs;
    const QString m_versao;
    const LogConsoleFn m_log;
    std::unique_ptr<QHttpServer> m_http;
    quint16 m_porta = 0;
};
