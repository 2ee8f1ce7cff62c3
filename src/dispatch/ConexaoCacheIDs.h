#pragma once

#include "config/LogFunction.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>
#include <memory>

class QSqlQuery;

// One connection to the ID cache file DravolenCache.db (SQLite), uniquely named, owned by the thread
// that creates it and removed on every path when destroyed. Never shared with the business data
// source. Normal locking with a busy wait and the file's write-ahead log, so that the pass's reader and
// the recordings' writers share the file.
class ConexaoCacheIDs
{
public:
    enum class Modo {
        Criar, // a missing file is created (UTF-8 text)
        LeituraEscrita, // a missing file is an error: nothing is created
    };

    ConexaoCacheIDs(const QString &caminhoCache, Modo modo);
    ~ConexaoCacheIDs();
    ConexaoCacheIDs(const ConexaoCacheIDs &) = delete;
    ConexaoCacheIDs &operator=(const ConexaoCacheIDs &) = delete;

    bool aberta() const { return m_aberta; }
    QString erro() const { return m_erro; }
    QSqlDatabase db() const;

    // The table as the recordings create it (four columns), as the pass creates it (same columns,
    // no upgrade), as the dialog listing creates it (the earlier three-column layout), and the upgrade
    // that adds NOME_PERFIL to that layout. Each returns whether the statement ran.
    bool CriarTabelaCompleta();
    bool CriarTabelaPasso();
    bool CriarTabelaTresColunas();
    bool AtualizarEstrutura();

    // L2 look-up: whether the phone is a key of the table. Exact text comparison; an error is a miss.
    bool TelefoneConhecido(const QString &telefone);

    // Prepares `sql` on `q` (a query on db()), binds `valores` in order and runs it, each step bounded;
    // false with the error's text in `erro`. For the other tables the program keeps in the file.
    static bool Executar(QSqlQuery &q, const QString &sql, const QVariantList &valores, QString &erro);
    // The same on a query of its own on `db`.
    static bool Executar(const QSqlDatabase &db, const QString &sql, const QVariantList &valores, QString &erro);
    // Runs `sql` once for each list of values, in one transaction when there is more than one (one
    // sync of the file, not one a row). False with the error when one failed; the transaction is then
    // rolled back. `feitas`, when given: how many ran and stayed (without a transaction, those before
    // the failure).
    static bool ExecutarCada(const QSqlDatabase &db, const QString &sql, const QList<QVariantList> &valores,
        QString &erro, qsizetype *feitas = nullptr);

    // At start-up, before anything opens the cache: a file that is not a database at all would fail
    // every statement of the journal, the counts and the caps for good. It is moved aside, with its
    // -wal and -shm, as "<file>.corrompido-<agora>", a new one is created, and one line says so.
    // True when the file was replaced.
    static bool SubstituirSeInvalido(
        const QString &caminhoCache, const LogConsoleFn &log, const QDateTime &agora = QDateTime::currentDateTime());

    // Milliseconds a connection waits for the file's lock before giving up.
    static constexpr int EsperaBloqueioMs = 10000;

private:
    bool executar(const QString &sql);

    QString m_nome;
    QString m_erro;
    bool m_aberta = false;
    std::unique_ptr<QSqlQuery> m_telefone; // TelefoneConhecido's statement, prepared once
};
