#include "config_ui/VerificacaoFonteDados.h"

#include "config/DataFolder.h"
#include "config/MessageBoxes.h"
#include "database/TFDConnection.h"
#include "platform/DravolenError.h"

#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QtMath>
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

void VerificacaoFonteDados::DefinirNovaTentativaAutomatica(std::chrono::milliseconds intervalo)
{
    m_novaTentativa = intervalo;
}

void VerificacaoFonteDados::TestarConexaoInicial()
{
    m_log(QStringLiteral("Testando conexão com a fonte de dados..."), false);
    QString ultimoErro;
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

        if (m_novaTentativa) {
            if (!AguardarNovaTentativa(erro, ultimoErro))
                return;
            continue;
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

bool VerificacaoFonteDados::AguardarNovaTentativa(const QString &erro, QString &ultimoErro)
{
    // Said again only when the reason changes: the line already says that the check keeps trying.
    if (erro != ultimoErro) {
        m_log(QStringLiteral("Falha na conexão: ") + erro, true);
        QString config = QStringLiteral("Config.ini");
        try {
            config = QDir::toNativeSeparators(ObterCaminhoConfig());
        } catch (const DravolenError &) {
            // The data folder itself is the failure just said.
        }
        m_log(QStringLiteral("Configure a fonte de dados em %1. Nova tentativa em %2 s.")
                  .arg(config)
                  .arg(qCeil(double(m_novaTentativa->count()) / 1000.0)),
            false);
        ultimoErro = erro;
    }
    QEventLoop espera;
    QTimer::singleShot(*m_novaTentativa, &espera, [&espera] { espera.exit(1); });
    // Anything else ending the wait is the application being asked to quit (a signal).
    return espera.exec() == 1;
}

void VerificacaoFonteDados::btnConfigBancoClick()
{
    if (!m_executarDialogo())
        return;
    m_log(QString(50, QLatin1Char('-')), false);
    m_log(QStringLiteral("Configurações alteradas pelo usuário."), false);
    TestarConexaoInicial();
}
