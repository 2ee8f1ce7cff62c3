#pragma once

#include "database/ThreadBanco.h"
#include "dispatch/AprendizadoIDs.h"
#include "dispatch/CicloEnvio.h"
#include "dispatch/ConfirmacaoEnvio.h"
#include "dispatch/EstadoDespacho.h"
#include "dispatch/ExclusaoAnexos.h"
#include "whatsapp/SimuladorConfig.h"
#include "whatsapp/SimuladorEngine.h"
#include "whatsapp/TWPPConnect.h"

#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <memory>
#include <optional>

// Console lines from any thread, as "I: text" or "E: text".
class LinhasLog
{
public:
    LogConsoleFn fn();
    QStringList linhas() const;
    bool contem(const QString &linha) const { return linhas().contains(linha); }
    int contar(const QString &inicio) const;
    void limpar();
    // Runs on the logging thread before the line is stored (lets a test act at a given point of a pass).
    std::function<void(const QString &)> aoRegistrar;

private:
    mutable QMutex m_mutex;
    QStringList m_linhas;
};

// A data folder and a program folder of their own, the sandbox WhatsApp account linked with no
// delays, the confirmation, the ID learning, the attachment deletion and the dispatch cycle wired as
// the console wires them, and a pass that takes no anti-ban wait unless a test asks for one.
class Bancada
{
public:
    // Thread::Criadora: the sandbox raises its events on the creating thread, as the browser engine
    // raises them on the main thread.
    explicit Bancada(SimuladorConfig simulador = {}, SimuladorEngine::Thread thread = SimuladorEngine::Thread::Propria);
    ~Bancada();

    QString pastaDados() const { return m_dados.path(); }
    QString pastaAnexos() const;
    QString caminhoConfig() const;
    bool valida() const { return m_dados.isValid() && m_programa.isValid(); }

    // A cycle as a restarted program has it, on the same data folder (the first is made by the constructor).
    void novoCiclo();
    // The whole dispatch as a restarted program has it: a new confirmation (with its pause and its
    // counts of failed attempts, read again from the cache) and a new cycle, on the same data folder.
    void reiniciar();
    // The clock of the cycle, the pause after account failures and the counts; kept across reiniciar().
    void usarRelogio(const Relogio &relogio);
    bool conectar();
    // Runs one pass and waits for its end.
    bool passo(int prazoMs = 60000);
    // The sandbox's hand-overs so far.
    QList<QJsonObject> saidas() const;
    QList<bool> timer() const;

    LinhasLog log;
    std::atomic<qint64> FHoraUltimoEnvio { 0 };
    // What the dispatch tells those who watch it; outlives the worker, kept across reiniciar().
    std::unique_ptr<EstadoDespacho> estado;
    std::unique_ptr<TWPPConnect> wpp;
    SimuladorEngine *motor = nullptr;
    std::unique_ptr<ThreadBanco> trabalhador; // the database worker
    std::unique_ptr<ConfirmacaoEnvio> confirmacao;
    std::unique_ptr<AprendizadoIDs> aprendizado;
    std::unique_ptr<ExclusaoAnexos> exclusao;
    std::unique_ptr<CicloEnvio> ciclo;

private:
    void montarConfirmacao();

    std::optional<Relogio> m_relogio;
    QTemporaryDir m_dados;
    QTemporaryDir m_programa;
    QString m_saida;
    mutable QMutex m_mutexTimer;
    QList<bool> m_timer;
};
