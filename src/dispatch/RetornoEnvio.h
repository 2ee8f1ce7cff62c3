#pragma once

#include <QString>

struct TResponsesendTextMessage;
struct TErrorResponseClass;

// What a WhatsApp result means for its record: the status operation to run and the console line that
// follows it. Kept apart from the database so the reading of results can be checked on its own.
struct DecisaoRetorno
{
    enum class Acao { Nenhuma, MarcarProcessado, ApagarRegistro, DevolverParaFila };
    Acao acao = Acao::Nenhuma;
    qint64 id = 0;
    QString linha; // logged after the action
    bool linhaErro = false;
    // The line tells the action was done: when it failed, linhaFalha (an error line) is logged instead,
    // or nothing when that is empty.
    bool linhaAfirmaAcao = false;
    QString linhaFalha;
};

// A correlation text as the cleanup mode: trimmed, a whole number, else 0.
int LerInteiroCorrelacao(const QString &texto);

// The acknowledgement level as the console shows it: whole values without a decimal part.
QString AckComoTexto(double ack);

// Result of a text or file send; Tipo ("texto", "arquivo") only names the kind in the lines.
DecisaoRetorno InterpretarRetornoEnvio(const TResponsesendTextMessage &resp, const QString &Tipo);

// An error that WhatsApp returned for a request.
DecisaoRetorno InterpretarErroResposta(const TErrorResponseClass &resp);
