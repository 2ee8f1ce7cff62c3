/*
 * Decides whether a file has stopped changing, from its age or, failing that, from what earlier
 * calls recorded about it in m_vistos.
 */
#include "dispatch/ArquivosEstaveis.h"

bool ArquivosEstaveis::Estavel(const QString &caminho, qint64 tamanho, qint64 modificadoMs, qint64 agora)
{
    const qint64 idade = agora - modificadoMs;
    if (idade >= JanelaMs) {
        m_vistos.remove(caminho);
        return true;
    }
    const auto visto = m_vistos.constFind(caminho);
    // A file dated ahead of the clock has a negative age and ends up here: first seen at 10000 and
    // unchanged, it is refused at 11500 and accepted at 12000.
    if (visto != m_vistos.cend() && visto->tamanho == tamanho && visto->modificadoMs == modificadoMs)
        return agora - visto->desde >= JanelaMs;
    m_vistos.insert(caminho, { tamanho, modificadoMs, agora });
    return false;
}

void ArquivosEstaveis::Alterado(const QString &caminho, qint64 tamanho, qint64 modificadoMs, qint64 agora)
{
    m_vistos.insert(caminho, { tamanho, modificadoMs, agora });
}

void ArquivosEstaveis::Manter(const QSet<QString> &caminhos)
{
    m_vistos.removeIf([&caminhos](const QHash<QString, Visto>::iterator &it) { return !caminhos.contains(it.key()); });
}
