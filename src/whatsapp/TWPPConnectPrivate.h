#pragma once

#include "whatsapp/TWPPConnect.h"

#include <QMultiHash>
#include <QMutex>
#include <QTimer>
#include <QWaitCondition>
#include <deque>
#include <functional>

// The component's inside, shared by its files: the operations and the component's state
// (TWPPConnect.cpp), the queue to the engine's thread (TWPPConnectFila.cpp), the message look-ups
// (TWPPConnectConsultas.cpp) and the engine's signals turned into the component's events
// (TWPPConnectEventos.cpp).
struct TWPPConnect::Private
{
    explicit Private(TWPPConnect *owner)
        : q(owner)
    { }

    // One look-up's answer, handed from the engine's thread to the caller waiting for it.
    struct Consulta
    {
        QMutex mutex;
        QWaitCondition pronta;
        bool respondida = false;
        TWPPEstadoMensagem estado;

        void responder(const TWPPEstadoMensagem &e);
    };

    struct Operacao
    {
        Operacao() = default;
        Operacao(bool carriedOut, std::function<void()> acao)
            : executada(carriedOut)
            , executar(std::move(acao))
        { }

        bool executada = true; // carried out, so preceded by the random wait; false for refusals
        std::function<void()> executar;
        // A send: it holds a place in the queue until the engine takes it, and one followed up may be
        // withdrawn until then. Its attachment's room (reservarBytes) goes with it.
        std::optional<TWPPSendRequest> envio;
        std::shared_ptr<void> reservaBytes;
    };

    // The component's own messages that more than one of its files gives.
    static QString txtNaoAutenticado();
    static QString txtSemMotor();
    static QString txtConsultasEncerradas();

    TWPPConnect *q;
    std::unique_ptr<TWPPEngine> engine;
    // Lives on the engine's thread: receives the engine's signals and runs the queue there.
    QObject *contexto = nullptr;
    QTimer *espera = nullptr;

    // Attachments waiting in the queue are held in memory. A caller that outruns the engine (a pass
    // with no pacing, an engine thread busy with result handlers) waits for room, so a long queue of
    // large files never piles up; a single file larger than the budget still goes through.
    static constexpr qint64 LimiteBytesNaFila = 4 * 1024 * 1024;
    QMutex bytesMutex;
    QWaitCondition bytesLiberados;
    qint64 bytesNaFila = 0;
    bool filaFechada = false;

    // The queue, the operation in its random wait (emEspera) and the count of sends not yet taken by
    // the engine: a send is either withdrawn or taken, under this lock.
    QMutex filaMutex;
    QWaitCondition vagaLiberada;
    std::deque<Operacao> fila;
    Operacao emEspera;
    int enviosNaFila = 0;
    bool filaEncerrada = false;

    // Look-ups waiting for the engine's answer, by message identifier; any thread.
    QMutex consultasMutex;
    QMultiHash<QString, std::shared_ptr<Consulta>> consultas;
    bool consultasEncerradas = false;

    // Touched on the engine's thread only.
    bool aguardando = false;
    bool encerrado = false;
    bool motorIniciado = false;

    std::atomic<bool> authenticated { false };
    std::atomic<TStatusType> status { TStatusType::Server_Disconnected };
    std::atomic<TFormQrCodeType> formQrCodeType { TFormQrCodeType::Ft_Http };
    std::atomic<bool> formQrCodeShowing { false };
    mutable QMutex numeroMutex;
    QString myNumber;

    // The queue (TWPPConnectFila.cpp).
    void enfileirar(Operacao op);
    TWPPRecusa recusar(const QString &erro, const QString &valor);
    void tomarEnvio();
    void processarFila();
    void esperaTerminada();
    void executar(Operacao &op);
    void executarEnvio(const TWPPSendRequest &pedido);
    void garantirIniciado();
    std::shared_ptr<void> reservarBytes(qint64 bytes);
    void fecharFila();
    void enviar(TWPPSendRequest pedido);
    void recusarEnvioSemLogin(const TWPPSendRequest &pedido);
    void encerrar();

    // Attachments (TWPPConnect.cpp).
    std::optional<TWPPRecusa> lerAnexo(const QString &caminho, QByteArray &conteudo);
    std::optional<TWPPRecusa> anexar(const QString &caminho, const QByteArray &conteudo, TWPPSendRequest &pedido);

    // Look-ups (TWPPConnectConsultas.cpp).
    void responderConsultas(const QString &mensagemId, const TWPPEstadoMensagem &estado);
    void encerrarConsultas(const QString &motivo);

    // The engine's signals (TWPPConnectEventos.cpp).
    void definirStatus(TStatusType novo) { status.store(novo); }
    void aoDesconectar();
    void conectarMotor();
};
