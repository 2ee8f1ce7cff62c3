#pragma once

#include "whatsapp/AlcanceErro.h"

#include <QMutex>
#include <QString>
#include <functional>

class AgendaTimeouts;
class Disjuntor;

// What a settlement on the database worker tells the objects of the main thread: the time-out of the
// hand-over it settled, the pause after account failures, and whoever follows concluded records. Those
// objects go with ConfirmacaoEnvio, while a task of the worker may still run after it: Desligar (its
// destructor) cuts them off, and from then on every call here does nothing.
//
// Any thread. m_mutex guards the three links; each call holds it while it reaches them, so Desligar
// returns only once no call uses them any more.
class AvisosLiquidacao
{
public:
    void Ligar(AgendaTimeouts *agenda, Disjuntor *disjuntor, std::function<void(qint64)> concluido);
    void Desligar();

    // The hand-over reserved before `marco` was settled: its time-out goes. False once cut off.
    bool CancelarAnteriores(qint64 RegistroId, quint64 marco);
    // The record was marked processed or deleted.
    void Concluido(qint64 RegistroId);
    // A failure that is not the destination's counts toward the pause.
    void Falha(AlcanceErro alcance, const QString &motivo);
    // The period between two look-ups of a message, in seconds, as the console says it.
    int SegundosPorEspera(int padraoMs);

private:
    QMutex m_mutex;
    AgendaTimeouts *m_agenda = nullptr;
    Disjuntor *m_disjuntor = nullptr;
    std::function<void(qint64)> m_concluido;
};
