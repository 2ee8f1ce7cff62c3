#pragma once

#include "config/LogFunction.h"
#include "dispatch/FalhaCacheRelatada.h"
#include "dispatch/Relogio.h"
#include "dispatch/TentativasEnvio.h"

#include <QFuture>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class ConexaoCacheIDs;
class QSqlDatabase;

// The journal of hand-overs: before the component is called, the WhatsApp identifier chosen for the
// message is written to table DIARIO_ENVIOS of DravolenCache.db, keyed like the attempt counts (data
// source, table, record or drop file), with its destination and time, and committed to disk. When the
// program dies, or a confirmation cannot be written, before a record is settled, WhatsApp can then be
// asked whether that message got there, instead of sending it a second time. Costs no connection to
// the data source.
//
// A record's newest hand-over replaces its entry; entries older than ValidadeMs are dropped. Any
// thread (each call uses a connection of its own, or the caller's); calls are serialised. An entry that cannot be
// written leaves the hand-over without that protection, as before the journal existed: told once for
// a run of such failures.
class DiarioEnvios
{
public:
    using Chave = TentativasEnvio::Chave;
    struct Entrada
    {
        QString mensagemId; // "true_5511999998888@c.us_3EB0..."
        QString destino; // the address the message went to
        QString conteudo; // drop files: a digest of the file as it was handed over; empty for records
        qint64 registradoMs = 0; // set by Registrar
    };

    // A week: a program stopped over a long holiday still finds what it had in flight.
    static constexpr qint64 ValidadeMs = 7LL * 24 * 60 * 60 * 1000;

    // `caminhoCache` empty: the data folder's DravolenCache.db, found at the first use.
    explicit DiarioEnvios(QString caminhoCache = {});
    // Waits for a write still under way on the journal's own thread.
    ~DiarioEnvios();
    DiarioEnvios(const DiarioEnvios &) = delete;
    DiarioEnvios &operator=(const DiarioEnvios &) = delete;
    void setRelogio(const Relogio &relogio);

    // `conexao`: an open connection to the same file, of the calling thread (the pass's own), used
    // instead of opening one; null or closed: one of the call's own.
    //
    // Written and on disk when it returns true.
    bool Registrar(const Chave &chave, Entrada entrada, const LogConsoleFn &log, ConexaoCacheIDs *conexao = nullptr);
    // Registrar on the journal's own thread, which keeps its connection to the file open: the caller
    // goes on with other work (the pass claims the record) while the entry goes to disk, and takes
    // Registrar's result from the future. Entries given while the thread writes others go to disk
    // together, in one commit, in the order given. Cancelled, with nothing written, once the journal
    // is being destroyed.
    QFuture<bool> RegistrarAoLado(const Chave &chave, const Entrada &entrada, const LogConsoleFn &log);
    std::optional<Entrada> Ler(const Chave &chave, const LogConsoleFn &log, ConexaoCacheIDs *conexao = nullptr);
    // Every entry of one table of a data source, by record.
    QHash<QString, Entrada> LerTabela(const QString &fonte, const QString &tabela, const LogConsoleFn &log);
    void Apagar(const Chave &chave, const LogConsoleFn &log, ConexaoCacheIDs *conexao = nullptr);
    void ApagarRegistros(const QString &fonte, const QString &tabela, const QStringList &registros,
        const LogConsoleFn &log, ConexaoCacheIDs *conexao = nullptr);

    // A digest of a drop file's bytes, for Entrada::conteudo.
    static QString Resumo(const QByteArray &conteudo);

private:
    // With m_mutex held. `consulta`: runs on an open connection with the table in place.
    bool usar(const std::function<bool(QSqlDatabase &db, QString &erro)> &consulta, const LogConsoleFn &log,
        ConexaoCacheIDs *conexao);

    // With m_mutex held: the entries in one commit, all written or none.
    bool registrarVarios(
        const QList<std::pair<Chave, Entrada>> &entradas, const LogConsoleFn &log, ConexaoCacheIDs *conexao);

    struct Escritor;
    // On the journal's thread: the entries queued by RegistrarAoLado.
    void gravarFila(Escritor &escritor);

    // With m_mutex held: the file, found at the first use when not given.
    const QString &caminho();

    QMutex m_escritorMutex;
    std::unique_ptr<Escritor> m_escritor; // created at the first RegistrarAoLado

    QString m_caminho;
    Relogio m_relogio;
    QMutex m_mutex;
    qint64 m_proximaPodaMs = 0; // old entries are dropped at the first use and then every few hours
    FalhaCacheRelatada m_falha { QStringLiteral("o diário de envios no cache local"),
        QStringLiteral("Os envios seguem, mas sem a consulta ao WhatsApp que evita mensagens em dobro.") };
};
