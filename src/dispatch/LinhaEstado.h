#pragma once

#include "config/LogFunction.h"
#include "dispatch/EstadoDespacho.h"

#include <QDateTime>
#include <QString>

#include <optional>

struct ConfigMonitor;
struct FonteConfigurada;

// The program's state as one row of a table in the business system's own database (Monitor,
// TabelaEstado), one row per instance, so that the business system can tell its users when messages
// stop going out. Kept by the dispatch cycle: written as each pass ends, on the pass's thread, through
// the data-source connection the pass keeps there.
//
// The state is judged as the pass ends, so a pass that could not reach the server writes nothing: the
// row says "sem_banco" only once the server answers again, and until then the business system sees its
// ATUALIZADO grow old.
class LinhaEstado
{
public:
    // The row as written; invalid times and a missing count are written as null.
    struct Valores
    {
        QString instancia;
        QString estado; // EstadoDespacho::Palavra
        QString whatsapp; // the linked number; empty while unlinked or unknown
        QDateTime ultimoPasso; // start of the latest pass
        QDateTime ultimoEnvio; // the latest hand-over to WhatsApp
        std::optional<qint64> pendentes; // found waiting by the latest listing
        QDateTime pausaAte; // while sending is stopped on purpose
        QString versao;
        QDateTime atualizado;
    };

    // `versao`: the program's version, written on the row (empty: null).
    LinhaEstado(LogConsoleFn log, QString versao);

    // The row's key: Monitor/Instancia, else the machine's name.
    static QString NomeInstancia(const ConfigMonitor &monitor);
    static Valores Compor(
        const EstadoDespacho::Retrato &retrato, qint64 agoraMs, const QString &instancia, const QString &versao);

    // Writes the state of `retrato` at `agoraMs` to the status table `fonte` names, if any: the instance's
    // row updated, or inserted when it has none yet. A failure is one line, said again only when its text
    // changes, and one line when writing works again. Never throws.
    void Atualizar(const FonteConfigurada &fonte, const EstadoDespacho::Retrato &retrato, qint64 agoraMs);
    // The same on the data source of the data folder's Config.ini as it stands.
    void Atualizar(const EstadoDespacho::Retrato &retrato, qint64 agoraMs);

    // Why the row was not written (empty texts: it was), and what tells this failure from another.
    struct Falha
    {
        QString texto;
        QString chave;
    };

private:
    static Falha gravar(const FonteConfigurada &fonte, const Valores &valores);
    void log(const QString &linha, bool erro) const;

    LogConsoleFn m_log;
    QString m_versao;
    QString m_nomeRecusado; // the refused table name last told
    bool m_pastaRelatada = false; // told that the drop folder has no table for it
    QString m_falhaRelatada; // Falha::chave of the failure last told; empty while writing works
};
