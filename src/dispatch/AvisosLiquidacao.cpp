/*
 * Passes settled records and failures on to the targets attached with Ligar, and drops them when
 * none is attached. The calls are made with the mutex held, so once Desligar returns no forwarded
 * call is still running on another thread and the targets may be destroyed.
 */
#include "dispatch/AvisosLiquidacao.h"

#include "dispatch/AgendaTimeouts.h"
#include "dispatch/Disjuntor.h"

void AvisosLiquidacao::Ligar(AgendaTimeouts *agenda, Disjuntor *disjuntor, std::function<void(qint64)> concluido)
{
    QMutexLocker lock(&m_mutex);
    m_agenda = agenda;
    m_disjuntor = disjuntor;
    m_concluido = std::move(concluido);
}

void AvisosLiquidacao::Desligar()
{
    QMutexLocker lock(&m_mutex);
    m_agenda = nullptr;
    m_disjuntor = nullptr;
    m_concluido = nullptr;
}

bool AvisosLiquidacao::CancelarAnteriores(qint64 RegistroId, quint64 marco)
{
    QMutexLocker lock(&m_mutex);
    if (!m_agenda)
        return false;
    m_agenda->CancelarAnteriores(RegistroId, marco);
    return true;
}

void AvisosLiquidacao::Concluido(qint64 RegistroId)
{
    QMutexLocker lock(&m_mutex);
    if (m_concluido)
        m_concluido(RegistroId);
}

void AvisosLiquidacao::Falha(AlcanceErro alcance, const QString &motivo)
{
    QMutexLocker lock(&m_mutex);
    if (m_disjuntor)
        m_disjuntor->RegistrarFalha(alcance, motivo);
}

int AvisosLiquidacao::SegundosPorEspera(int padraoMs)
{
    QMutexLocker lock(&m_mutex);
    // Whole seconds, at least 1 when an agenda is attached: 90000 gives 90, and 500 gives 1 rather
    // than 0.
    return m_agenda ? qMax(1, m_agenda->duracao() / 1000) : padraoMs / 1000;
}
