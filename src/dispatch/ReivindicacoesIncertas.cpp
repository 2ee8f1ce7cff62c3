#include "dispatch/ReivindicacoesIncertas.h"

#include "database/FonteConfigurada.h"
#include "dispatch/ConfirmacaoEnvio.h"
#include "dispatch/StatusRegistro.h"
#include "dispatch/TentativasEnvio.h"
#include "platform/DravolenError.h"

QString ReivindicacoesIncertas::tabelaDe(const FonteConfigurada &fonte)
{
    return TentativasEnvio::ChaveFonte(fonte.banco) + u'|' + fonte.mapeamento.Tabela;
}

void ReivindicacoesIncertas::Registrar(const std::shared_ptr<const FonteConfigurada> &fonte, qint64 id)
{
    const QString tabela = tabelaDe(*fonte);
    for (Entrada &e : m_entradas) {
        if (e.id == id && e.tabela == tabela) {
            e.inalteradaDesde = -1;
            return;
        }
    }
    m_entradas.append({ fonte, tabela, id, -1 });
}

void ReivindicacoesIncertas::Reivindicado(const FonteConfigurada &fonte, qint64 id)
{
    if (m_entradas.isEmpty())
        return;
    const QString tabela = tabelaDe(fonte);
    m_entradas.removeIf([&](const Entrada &e) { return e.id == id && e.tabela == tabela; });
}

bool ReivindicacoesIncertas::Liquidar(
    const StatusRegistro &status, const ConfirmacaoEnvio &confirmacao, qint64 agoraMs, const LogConsoleFn &log)
{
    const auto logar = [&](const QString &linha, bool erro) {
        if (log)
            log(linha, erro);
    };
    QList<Entrada> entradas;
    entradas.swap(m_entradas);
    bool respondeu = true;
    for (Entrada &e : entradas) {
        if (!respondeu) {
            m_entradas.append(e);
            continue;
        }
        if (confirmacao.EntregaEmAndamento(e.id))
            continue;
        StatusRegistro::Resultado resultado;
        try {
            resultado = status.naFonte(e.fonte).AtualizarStatus(e.id, 0, 2);
        } catch (const DravolenError &erro) {
            logar(QStringLiteral("Falha ao atualizar status do ID ") + QString::number(e.id) + QStringLiteral(": ")
                    + erro.message(),
                true);
            resultado = StatusRegistro::Resultado::SemConexao;
        }
        switch (resultado) {
        case StatusRegistro::Resultado::Alterado:
            logar(QStringLiteral("ID ") + QString::number(e.id)
                    + QStringLiteral(
                        " ficou reservado sem resposta do banco e não foi enviado. Registro devolvido para "
                        "a fila."),
                false);
            break;
        case StatusRegistro::Resultado::Inalterado:
            if (e.inalteradaDesde < 0)
                e.inalteradaDesde = agoraMs;
            if (agoraMs - e.inalteradaDesde < 2000LL * e.fonte->banco.TempoLimiteSegundos)
                m_entradas.append(e);
            break;
        case StatusRegistro::Resultado::SemConexao:
        case StatusRegistro::Resultado::Incerto:
            respondeu = false;
            m_entradas.append(e);
            break;
        }
    }
    return respondeu;
}
