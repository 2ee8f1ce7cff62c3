#pragma once

#include "config/LogFunction.h"
#include "dispatch/StatusRegistro.h"
#include "dispatch/TentativasEnvio.h"

#include <QString>
#include <QVariantList>
#include <atomic>
#include <limits>

class EstadoDespacho;
struct ConfigBanco;
struct ConfigGeral;

// What a failed hand-over does to its record, on the thread that learned of it: the database worker
// (WhatsApp's answers, the time-outs) or the pass's thread (what the pass itself saw fail). The reason
// goes to the mapping's error column; a failure of the record itself (its destination or its content,
// not the account) is counted, and at MaxTentativas such failures the record gets StatusFalha instead
// of going back to the queue, with one line saying so. Either change is made only while the record
// still awaits confirmation (status 2), or still waits in the queue for a record refused before its
// claim. Drop files are counted alike (RegistrarArquivo).
class FalhasEnvio
{
public:
    // `estado`, told of each record given up, may be null.
    FalhasEnvio(LogConsoleFn log, TentativasEnvio &tentativas, EstadoDespacho *estado = nullptr);

    struct Falha
    {
        qint64 id = 0;
        QString motivo; // for the error column and the give-up line
        bool doRegistro = false; // the record's own failure: counted toward the give-up
        // The source the record was handed over from; null: Config.ini's current one.
        std::shared_ptr<const FonteConfigurada> fonte = {};
        // The status the record must still have: 2 for a hand-over; 0 for a record the pass refused
        // without claiming it, which then stays in the queue unless it is given up.
        int statusEsperado = 2;
    };
    struct Desfecho
    {
        StatusRegistro::Resultado resultado = StatusRegistro::Resultado::Inalterado;
        bool abandonado = false; // the record now has StatusFalha
        int tentativa = 0; // which counted failure this was; 0: not counted
        int maximo = 0; // MaxTentativas in force; 0: no give-up
    };
    // Throws DravolenError when the statement fails, as StatusRegistro::AtualizarStatus. The give-up
    // line is logged here; the caller logs its own line for a record that went back to the queue
    // (ComTentativa adds the count to it).
    Desfecho Registrar(const Falha &falha);
    // The record was confirmed (marked processed or deleted): its count goes. `fonte` as in Falha.
    void Concluido(qint64 id, const std::shared_ptr<const FonteConfigurada> &fonte = {});
    // Records the history put back in the queue, in the table and data source they were listed from.
    void Reenviados(const ConfigBanco &banco, const QString &tabela, const QVariantList &ids);

    // A drop file that could not be handed over: its count now, and whether it is to be set aside (its
    // count then goes with ArquivoConcluido, once it is).
    struct DesfechoArquivo
    {
        int tentativa = 0; // 0: not counted (no give-up in force)
        int maximo = 0;
        bool abandonar = false;
    };
    DesfechoArquivo RegistrarArquivo(const QString &pasta, const QString &nome);
    void ArquivoConcluido(const QString &pasta, const QString &nome);

    // Whether these rules give a record up at MaxTentativas failures of its own.
    static bool AbandonoEmVigor(const ConfigGeral &geral);
    // "... devolvido para a fila (falha 2 de 3)." for a counted failure; the line as it is otherwise.
    static QString ComTentativa(const QString &linha, int tentativa, int maximo);
    static QString LinhaAbandono(qint64 id, int falhas, const QString &motivo, int statusFalha);

private:
    // MaxTentativas when the give-up is in force: a StatusFalha of the protocol's own is told once and
    // switches it off.
    int maximoEmVigor(const ConfigGeral &geral);
    void log(const QString &linha, bool erro) const;

    LogConsoleFn m_log;
    TentativasEnvio &m_tentativas;
    EstadoDespacho *m_estado;
    StatusRegistro m_status;
    std::atomic<qint64> m_statusInvalidoRelatado { std::numeric_limits<qint64>::min() }; // the value last told
};
