#pragma once

#include "AgendaTimeouts.h"
#include "LogFunction.h"
#include "RetornoEnvio.h"
#include "StatusRegistro.h"

#include <QObject>
#include <memory>

class TWPPConnect;
struct TResponsesendTextMessage;
struct TErrorResponseClass;

// Settles records handed to WhatsApp: a confirmed result marks the record processed (or deletes it
// under the cleanup mode sent with it), an unconfirmed result or an error returns it to the queue, and
// a time-out per hand-over returns it when nothing came back in time.
//
// Create it on the main thread (its time-out timer lives there). The handlers run on whatever thread
// the component raises its events on and do their database work there; the database work of a fired
// time-out runs on the thread pool.
class ConfirmacaoEnvio : public QObject
{
    Q_OBJECT
public:
    static constexpr int DuracaoTimeoutPadrao = 90000;

    explicit ConfirmacaoEnvio(LogConsoleFn log, QObject *parent = nullptr);
    ~ConfirmacaoEnvio() override;

    // The time-out length, its clock and its pool, for tests and tuning.
    AgendaTimeouts &agenda();

    // Binds the result and error handlers to the component's events (direct: the result objects are
    // only valid during the call).
    void Conectar(TWPPConnect *wpp);

    // After every hand-over in database mode; any thread; returns at once.
    void AgendarTimeoutConfirmacao(int RegistroId);

    void ProcessarRetornoEnvio(const TResponsesendTextMessage *RespMensagem, const QString &Tipo);
    void WPPConnect1Get_sendTextMessageEx(const TResponsesendTextMessage *RespMensagem);
    void WPPConnect1Get_sendFileMessageEx(const TResponsesendTextMessage *RespMensagem);
    void WPPConnect1Get_ErrorResponse(const TErrorResponseClass *Response);

    // The program is ending: pending time-outs are dropped and fired ones change nothing.
    void Encerrar();

private:
    struct Estado;
    void executar(const DecisaoRetorno &decisao);

    std::shared_ptr<Estado> m_estado;
    AgendaTimeouts *m_agenda;
};
