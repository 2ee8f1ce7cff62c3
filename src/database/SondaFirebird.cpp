#include "database/SondaFirebird.h"

#include "config/TempoLimiteBanco.h"

#include <QByteArray>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QIODevice>
#include <QLoggingCategory>
#include <QTcpSocket>

Q_DECLARE_LOGGING_CATEGORY(lcVigia)

namespace {

// op_connect asking for op_attach, protocol 10 on the generic architecture: every server from
// Firebird 1 on answers it (op_accept, op_reject or an accept with data), before any login.
QByteArray pacoteConexao()
{
    constexpr quint32 opConnect = 1;
    constexpr quint32 opAttach = 19;
    constexpr quint32 connectVersion3 = 3;
    constexpr quint32 archGeneric = 1;
    constexpr quint32 protocolVersion10 = 10;
    constexpr quint32 ptypeRpc = 2;
    constexpr quint32 ptypeBatchSend = 3;

    QByteArray pacote;
    QDataStream s(&pacote, QIODevice::WriteOnly);
    s.setByteOrder(QDataStream::BigEndian);
    s << opConnect << opAttach << connectVersion3 << archGeneric;
    s << quint32(0); // database name: none, nothing is attached
    s << quint32(1); // one protocol offered
    s << quint32(0); // user identification: empty
    s << protocolVersion10 << archGeneric << ptypeRpc << ptypeBatchSend << quint32(2);
    return pacote;
}

} // namespace

bool SondarServidorFirebird(const QString &host, quint16 porta, int segundos, QString &erro)
{
    const QDeadlineTimer prazo(std::chrono::seconds(qMax(1, segundos)));
    QTcpSocket soquete;
    soquete.connectToHost(host, porta);
    if (!soquete.waitForConnected(int(prazo.remainingTime()))) {
        if (soquete.error() != QAbstractSocket::SocketTimeoutError)
            return true; // refused, unknown host...: the attachment says so in the layer's words
        erro = TempoLimiteBanco::TextoEsgotado(segundos);
        return false;
    }
    soquete.write(pacoteConexao());
    while (soquete.bytesToWrite() > 0 && soquete.state() == QAbstractSocket::ConnectedState) {
        if (!soquete.waitForBytesWritten(int(prazo.remainingTime())))
            break;
    }
    const bool respondeu = soquete.bytesAvailable() > 0 || soquete.waitForReadyRead(int(prazo.remainingTime()))
        || soquete.error() != QAbstractSocket::SocketTimeoutError;
    soquete.abort();
    if (respondeu)
        return true;
    qCDebug(lcVigia) << "Firebird server" << host << porta << "accepted and did not answer";
    erro = TempoLimiteBanco::TextoEsgotado(segundos);
    return false;
}
