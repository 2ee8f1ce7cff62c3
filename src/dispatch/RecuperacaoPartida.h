#pragma once

#include "config/LogFunction.h"

class EntregasAbertas;
class TimeoutsConfirmacao;

// Start-up: records left at 2 go back to the queue, except those whose hand-over is journaled to the
// destination the record still has. Each of those is opened again as if it had just been handed over,
// with a time-out whose first period is shorter (PrimeiraConsultaPartidaMs: time for the link to come
// up), and is settled by what WhatsApp says of its message; one not found goes back to the queue
// without counting as a failure.
//
// On the main thread, once, before the first pass. Holds no state of its own.
class RecuperacaoPartida
{
public:
    static constexpr int PrimeiraConsultaPartidaMs = 15000;

    RecuperacaoPartida(LogConsoleFn log, EntregasAbertas &entregas, TimeoutsConfirmacao &timeouts);

    // May throw DravolenError.
    void Recuperar();

private:
    LogConsoleFn m_log;
    EntregasAbertas &m_entregas;
    TimeoutsConfirmacao &m_timeouts;
};
