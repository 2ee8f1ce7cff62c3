#pragma once

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QThread>

#include <atomic>
#include <functional>

class QTcpServer;
class QTcpSocket;

// A loopback TCP peer of the test's own, on a thread of its own so that the test can block in a
// database call meanwhile:
// - without a destination port: a listener that accepts every connection and never answers;
// - with one: a proxy to that port on 127.0.0.1 that forwards both ways until the client sends
//   `pararEm` (a statement's text), and from then on forwards nothing in either direction while
//   keeping every socket open, as a server that hangs in the middle of a session would; parar()
//   does the same at once (for a protocol whose statements do not travel as plain text), and
//   pararQuando() once the client sends bytes the condition picks;
//   soltar() forwards what was held, both ways, and goes on forwarding, as a network that came
//   back would: a side that closed meanwhile has its held bytes delivered before the other side is
//   closed too.
// Every socket closes when the object goes, so the real server lets its sessions go.
class ProxyLoopback : public QObject
{
    Q_OBJECT

public:
    explicit ProxyLoopback(quint16 portaDestino = 0, const QByteArray &pararEm = QByteArray());
    ~ProxyLoopback() override;

    quint16 porta() const { return m_porta; }
    void parar() { m_parou = true; }
    void pararQuando(std::function<bool(const QByteArray &)> condicao); // any thread
    void soltar(); // any thread
    bool parou() const { return m_parou.load(); }
    int conexoes() const { return m_conexoes.load(); } // accepted so far

private:
    void iniciar();
    void aceitar();
    void encaminhar(QTcpSocket *de, QTcpSocket *para, bool doCliente);
    void fecharSeLargado(QTcpSocket *fechado, QTcpSocket *outro);

    quint16 m_portaDestino;
    QByteArray m_pararEm;
    QThread m_thread;
    QTcpServer *m_servidor = nullptr;
    quint16 m_porta = 0;
    std::atomic_bool m_parou { false };
    std::atomic_int m_conexoes { 0 };
    bool m_solto = false; // released once: nothing holds the bytes any more
    QMutex m_mutex;
    std::function<bool(const QByteArray &)> m_pararQuando; // guarded by m_mutex
};
