#include "config_ui/VerificacaoFonteDados.h"

#include "config/MessageBoxes.h"
#include "database/TFDConnection.h"
#include "platform/DravolenError.h"

#include <memory>
#include <utility>

VerificacaoFonteDados::VerificacaoFonteDados(LogConsoleFn log, MessageBoxes &boxes, ExecutarDialogoFn executarDialogo,
    TerminarFn terminar, ConfigurarConexaoFn configurar)
    : m_log(std::move(log))
    , m_boxes(boxes)
    , m_executarDialogo(std::move(executarDialogo))
    , m_terminar(std::move(terminar))
    , m_configurar(configurar ? std::move(configurar) : ConfigurarConexaoFn(&ConfigurarConexao))
{ }

void VerificacaoFonteDados::TestarConexaoInicial()
{
    m_log(QStringLiteral("Testando conexão com a fonte de dados..."), false);
    for (;;) {
        QString erro;
        bool conectado = false;
        {
            const auto conexao = std::make_unique<TFDConnection>();
            try {
                conectado = m_configurar(conexao.get(), erro);
            } catch (const DravolenError &e) {
                // The data folder could not be created: the same failure path as an unusable source.
                erro = e.message();
            }
        }
        if (conectado) {
            m_log(QStringLiteral("Conexão OK! Sistema Operacional."), false);
            return;
        }

        m_log(QStringLiteral("Falha na conexão: ") + erro, true);
        // Nothing was tried when no source is configured: there is no connection to call failed.
        const QString pergunta = erro == QString::fromUtf8(TextoSemFonteDados)
            ? QString(erro + QStringLiteral(" Deseja configurar agora?"))
            : QString(QStringLiteral("Não foi possível conectar!\r\nErro: ") + erro
                + QStringLiteral("\r\nDeseja configurar agora?"));
        if (!m_boxes.errorQuestion(pergunta)) {
            m_terminar();
            return;
        }
        // A save in the dialog runs a check of its own; this one then tests once more.
        btnConfigBancoClick();
    }
}

void VerificacaoFonteDados::btnConfigBancoClick()
{
    if (!m_executarDialogo())
        return;
    m_log(QString(50, QLatin1Char('-')), false);
    m_log(QStringLiteral("Configurações alteradas pelo usuário."), false);
    TestarConexaoInicial();
}
