#pragma once

#include <QString>
#include <QtGlobal>

#include <chrono>

class QSqlDatabase;
class QSqlDriver;
class QSqlError;
class QSqlQuery;
class QVariant;

// One bounded database operation: a statement (prepare or execute) or a fetch. While the object
// lives, the watchdog interrupts the operation through the driver's native handle once the
// connection's time limit (TempoLimiteSegundos) has passed; the operation then fails as any other
// failure of the layer would, and the connection is no good any more (it is closed with its owner).
// Create it on the connection's thread, just before the call, and let it go right after (Vigiar
// does both around one call):
//
//     if (!Vigiar(q, [&] { return q.exec(); }))
//         throw DravolenError(TextoErroBanco(q.lastError()));
//
// Connections that did not come through TFDConnection (the ID cache) carry no limit and are not
// watched, but their operations are guarded all the same, so that every one is counted.
class OperacaoBanco
{
public:
    explicit OperacaoBanco(const QSqlDatabase &conexao);
    // With the query, ODBC can cancel the statement itself. Only for a fetch or for exec() of a
    // statement already prepared: prepare() and exec(text) replace the statement's handle, so guard
    // those with the connection.
    explicit OperacaoBanco(const QSqlQuery &consulta);
    ~OperacaoBanco();
    OperacaoBanco(const OperacaoBanco &) = delete;
    OperacaoBanco &operator=(const OperacaoBanco &) = delete;

    // The limit a connection's operations are held to; 0 leaves them unwatched.
    static void DefinirTempoLimite(QSqlDriver *driver, int segundos);
    static int TempoLimite(const QSqlDriver *driver);
    // True once an operation of the connection was interrupted or ran past its limit.
    static bool Interrompida(const QSqlDriver *driver);

    // Operations guarded on the main thread since the program started: the window's thread should
    // do none while messages go out.
    static quint64 NaThreadPrincipal();

private:
    void armar(const QSqlDriver *driver, const QVariant &instrucao);

    QSqlDriver *m_driver = nullptr;
    quint64 m_chave = 0;
    int m_segundos = 0;
    std::chrono::steady_clock::time_point m_prazo;
};

template <typename Alvo, typename Operacao> auto Vigiar(const Alvo &alvo, Operacao &&operacao)
{
    const OperacaoBanco guarda(alvo);
    return operacao();
}

// The error text of a failed database operation on this thread: the time-out text when the watchdog
// interrupted the last operation guarded on this thread, otherwise the layer's own text (its
// native code when it gives none).
QString TextoErroBanco(const QSqlError &erro);
