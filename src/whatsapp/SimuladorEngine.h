#pragma once

#include "whatsapp/SimuladorConfig.h"
#include "whatsapp/TWPPEngine.h"

#include <QFile>
#include <QSet>
#include <QThread>
#include <functional>
#include <memory>

class QTimer;

// Engine SIMULADOR: a sandbox WhatsApp account for integration tests, demonstrations and business
// systems that want to try their integration without a phone. It shows a QR code of its own and
// "scans" it itself after ConectarAposMs, takes DuracaoEnvioMs over each send (its thread busy, as
// with a large file on a slow link), acknowledges followed-up sends after AckAposMs with the
// level Ack, answers errors for DestinosComErro (for every send with the account-level code ErroConta)
// and appends every hand-over to Saida as one JSON object a line. A send keeps the message identifier
// its caller chose; a look-up finds every message it took, also in earlier runs (read back from Saida),
// with the level Ack. It lives on a thread of its own, created with it and
// stopped when it is destroyed, or on the creating thread, which then raises its events as the browser engine does
// (tests and benchmarks of what runs on the window's thread).
class SimuladorEngine : public TWPPEngine
{
    Q_OBJECT
public:
    enum class Thread { Propria, Criadora };
    explicit SimuladorEngine(const SimuladorConfig &config, Thread thread = Thread::Propria);
    ~SimuladorEngine() override;

    void start() override;
    void requestQrCode() override;
    void logout() override;
    void getMe() override;
    void getPnLidEntry(const QString &address) override;
    void send(const TWPPSendRequest &request) override;
    void lookUpMessage(const QString &messageId) override;
    void stop() override;

    // Test aid, callable from any thread: the phone removes the link, as if the user unlinked the
    // device on the phone.
    void simularRemocaoPeloAparelho();

private:
    void escanear();
    void depois(int ms, std::function<void()> acao); // on this thread, dropped by stop()
    void gravarSaida(const TWPPSendRequest &pedido, const QString &mensagemId, const QString &erro);
    bool destinoComErro(const QString &address) const;
    // What the sandbox "sent" in earlier runs, read back from Saida once, so it knows its messages
    // across restarts as WhatsApp does.
    void carregarEnviadas();

    SimuladorConfig m_config;
    std::unique_ptr<QThread> m_thread; // null: on the creating thread
    QTimer *m_escaneamento = nullptr;
    std::unique_ptr<QFile> m_saida; // opened at the first hand-over, on the engine's thread
    // Digests of the identifiers of the messages it took, this run and the earlier ones: one number a
    // message, so that a sandbox left sending for days does not grow by whole identifiers.
    QSet<size_t> m_enviadas;
    static size_t resumoId(const QString &mensagemId) { return qHash(mensagemId, 0); }
    bool m_enviadasCarregadas = false;
    bool m_logado = false;
    bool m_parado = false;
    bool m_qrVisivel = false;
    int m_geracao = 0; // a logout or stop drops the acknowledgements still pending
    int m_qrNumero = 0;
};

// The sandbox engine with the settings of section Simulador of Config.ini (data folder), already
// running on its own thread.
std::unique_ptr<TWPPEngine> CriarMotorSimulador();

// Whether section WhatsApp of Config.ini chooses the sandbox (Motor=SIMULADOR, any case); WEB or no
// value chooses the browser engine.
bool MotorSimuladorEscolhido();
