#pragma once

#include "whatsapp/AlcanceErro.h"

#include <QMutex>
#include <QString>
#include <QtGlobal>

// What the program is doing, for whoever watches it unattended: the health and metrics server, the
// status row in the data source, the service's lines. The dispatch objects and the WhatsApp link feed
// it from their own threads; readers take a copy (Retrato) and judge it with Avaliar.
//
// Counters start at zero with the program, as a metrics scraper expects of a restarted process.
class EstadoDespacho
{
public:
    enum class Estado { Ok, SemWhatsApp, SemBanco, Pausado, Parado };

    struct Retrato
    {
        qint64 inicioMs = 0; // the program's start, ms since the epoch
        bool whatsappConectado = false;
        QString numero; // the linked account's number; empty while unknown or unlinked
        qint64 ultimoPassoMs = 0; // start of the latest pass; 0: none yet
        qint64 fimUltimoPassoMs = 0; // end of the latest finished pass; 0: none yet
        bool passoEmCurso = false;
        // Whether the data source answered in the latest pass that used it; unknown before one did.
        bool fonteConhecida = false;
        bool fonteRespondeu = false;
        qint64 ultimoEnvioMs = 0; // latest hand-over to WhatsApp; 0: none yet
        qint64 pausadoAteMs = 0; // sending stopped (caps, quiet hours, the pause after failures) until then
        qint64 pendentes = -1; // rows or files the latest listing found waiting; -1: not listed yet
        qint64 emVoo = 0; // handed over, WhatsApp's confirmation still awaited
        qint64 memoriaNavegadorBytes = -1; // the browser's resident memory as last read; -1: unknown

        quint64 entregues = 0; // handed over to WhatsApp
        quint64 confirmados = 0; // acknowledged by WhatsApp, row concluded
        quint64 falhasDestino = 0; // failures pointing at a destination or its message
        quint64 falhasConta = 0; // failures pointing at the account, its connection or a restriction
        quint64 abandonados = 0; // rows given up after their failures
        quint64 timeouts = 0; // confirmations not received in time
        quint64 reenviosEvitados = 0; // hand-overs found already delivered, not sent again
    };

    // `inicioMs`: the program's start, from which a program that never ran a pass is judged.
    explicit EstadoDespacho(qint64 inicioMs);

    EstadoDespacho(const EstadoDespacho &) = delete;
    EstadoDespacho &operator=(const EstadoDespacho &) = delete;

    // The state of a copy at `agoraMs`, with passes expected every `intervaloPassoMs`. In this order:
    // "parado" when no pass runs and none ended within three intervals (from the start for a program
    // that has not run one); "sem_whatsapp" while unlinked; "sem_banco" when the latest pass that used
    // the data source could not reach it; "pausado" while sending is stopped on purpose; else "ok".
    static Estado Avaliar(const Retrato &retrato, qint64 agoraMs, qint64 intervaloPassoMs);
    // The word a monitor and the status row use: "ok", "sem_whatsapp", "sem_banco", "pausado", "parado".
    static QString Palavra(Estado estado);
    // Whether a monitor should call the program healthy: doing its job, a pause included.
    static bool Saudavel(Estado estado) { return estado == Estado::Ok || estado == Estado::Pausado; }

    Retrato retrato() const;

    // Fed from any thread.
    void DefinirWhatsApp(bool conectado, const QString &numero = {});
    void InicioPasso(qint64 agoraMs);
    void FimPasso(qint64 agoraMs);
    // The data source answered (or not) in this pass; `pendentes` from its listing, -1: not listed.
    void DefinirFonte(bool respondeu, qint64 pendentes = -1);
    void DefinirPausa(qint64 ateMs); // 0: not paused
    void DefinirEmVoo(qint64 emVoo);
    void DefinirMemoriaNavegador(qint64 bytes);
    void ContarEntregue(qint64 agoraMs);
    void ContarConfirmado(quint64 quantos = 1);
    void ContarFalha(AlcanceErro alcance);
    void ContarAbandonado();
    void ContarTimeout();
    void ContarReenvioEvitado();

private:
    static constexpr int IntervalosAteParado = 3;
    mutable QMutex m_mutex;
    Retrato m_retrato;
};
