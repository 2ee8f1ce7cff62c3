#include "dispatch/EntregasAbertas.h"

#include "database/FonteConfigurada.h"

EntregasAbertas::EntregasAbertas(LogConsoleFn log)
    : m_log(std::move(log))
{ }

void EntregasAbertas::Abrir(qint64 RegistroId, const Entrega &entrega)
{
    QMutexLocker lock(&m_mutex);
    m_entregas.insert(RegistroId, entrega);
}

void EntregasAbertas::Remover(qint64 RegistroId)
{
    QMutexLocker lock(&m_mutex);
    m_entregas.remove(RegistroId);
}

void EntregasAbertas::Fechar(qint64 RegistroId, quint64 antesDe)
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_entregas.find(RegistroId);
    if (it != m_entregas.end() && it->numero < antesDe)
        m_entregas.erase(it);
}

std::optional<EntregasAbertas::Entrega> EntregasAbertas::Ler(qint64 RegistroId) const
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_entregas.constFind(RegistroId);
    if (it == m_entregas.cend())
        return std::nullopt;
    return *it;
}

bool EntregasAbertas::EmAndamento(qint64 RegistroId) const
{
    QMutexLocker lock(&m_mutex);
    return m_entregas.contains(RegistroId);
}

std::shared_ptr<const FonteConfigurada> EntregasAbertas::FonteDe(qint64 RegistroId) const
{
    std::shared_ptr<const FonteConfigurada> fonte;
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_entregas.constFind(RegistroId);
        if (it != m_entregas.cend())
            fonte = it->fonte;
    }
    return FonteConfigurada::FixadaOuAtual(fonte);
}

int EntregasAbertas::ContarEspera(qint64 RegistroId, quint64 numero)
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_entregas.find(RegistroId);
    if (it == m_entregas.end() || it->numero != numero)
        return 0;
    return ++it->esperas;
}

bool EntregasAbertas::Vencer(qint64 RegistroId)
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_entregas.find(RegistroId);
    if (it == m_entregas.end() || it->daPartida || it->vencida)
        return false;
    it->vencida = true;
    return true;
}

std::shared_ptr<const FonteConfigurada> EntregasAbertas::Retirar(qint64 RegistroId, const QString &mensagemId)
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_entregas.constFind(RegistroId);
    if (it == m_entregas.cend() || it->mensagemId != mensagemId)
        return nullptr;
    auto fonte = it->fonte;
    m_entregas.erase(it);
    return fonte;
}
