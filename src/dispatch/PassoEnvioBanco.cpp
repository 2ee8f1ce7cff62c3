#include "PassoEnvio.h"

#include "Conexao.h"
#include "DataFolder.h"
#include "DravolenError.h"
#include "ExclusaoAnexos.h"
#include "LinhasPendentes.h"
#include "RegrasEnvio.h"
#include "TWPPConnect.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <exception>
#include <optional>

namespace {

QString textoExcecao(const std::exception &e)
{
    if (const auto *d = dynamic_cast<const DravolenError *>(&e))
        return d->message();
    return QString::fromLocal8Bit(e.what());
}

void gravarArquivo(const QString &caminho, const QByteArray &bytes)
{
    QSaveFile arquivo(caminho);
    if (!arquivo.open(QIODevice::WriteOnly) || arquivo.write(bytes) != bytes.size() || !arquivo.commit()) {
        throw DravolenError(
            QStringLiteral("Não foi possível criar o arquivo \"%1\": %2").arg(caminho, arquivo.errorString()));
    }
}

} // namespace

void PassoEnvio::ModoBanco()
{
    const MapeamentoCampos &mapa = m_config.mapeamento;
    if (m_config.CleanMode == 2)
        m_status.LimparProcessadosAntigos(m_config.CleanDays);

    TFDConnection conexao;
    QString erroConexao;
    if (!ConfigurarConexao(&conexao, erroConexao)) {
        log(QStringLiteral("Erro Thread: Falha ao conectar no banco."), true);
        return;
    }

    std::optional<LinhasPendentes> linhas;
    try {
        linhas.emplace(conexao, mapa);
    } catch (const std::exception &e) {
        log(QStringLiteral("Erro ao consultar tabela: ") + textoExcecao(e), true);
        return;
    }
    if (linhas->quantidade() == 0)
        return;
    log(QStringLiteral("Encontradas ") + QString::number(linhas->quantidade())
        + QStringLiteral(" mensagens no Banco."));

    TWPPConnect *wpp = m_ctx.dep.WPPConnect1;
    const QString modoLimpeza = QString::number(m_config.CleanMode);
    for (int i = 0; i < linhas->quantidade(); ++i) {
        int idAtual = 0;
        if (!AguardarAntiBan())
            return;
        try {
            const QVariant destino = linhas->valor(i, mapa.CampoDestino);
            if (destino.isNull() || SomenteDigitos(destino.toString()).isEmpty())
                continue;
            const QString textoDestino = destino.toString();
            const QString digitos = SomenteDigitos(textoDestino);
            const QString endereco = EnderecoWhatsApp(textoDestino, m_config.Add55);
            const QString texto = linhas->valor(i, mapa.CampoTexto).toString();
            log(QStringLiteral(">>> Enviando (DB) para ") + digitos + QStringLiteral("..."));

            DecidirConsulta(digitos, endereco);

            idAtual = linhas->inteiro(i, mapa.CampoID);
            if (!m_status.AtualizarStatusRegistro(idAtual, 2, 0)) {
                log(QStringLiteral("ID ") + QString::number(idAtual)
                    + QStringLiteral(" não estava mais pendente. Envio ignorado."));
                continue;
            }

            const QString id = QString::number(idAtual);
            bool comAnexo = false;
            const QString valorNome
                = linhas->temColuna(mapa.CampoNomeArq) ? linhas->valor(i, mapa.CampoNomeArq).toString() : QString();
            // Only the plain name counts, so nothing a row holds can lead outside the attachment folder.
            const QString nome = valorNome.isEmpty() ? QString() : NomeArquivoAnexo(valorNome);
            if (!nome.isEmpty()) {
                const QString sPathfile = CaminhoAplicacao() + QStringLiteral("Anexos") + QDir::separator() + nome;
                const QByteArray bytes = linhas->LerArquivo(idAtual);
                if (!bytes.isEmpty())
                    gravarArquivo(sPathfile, bytes);
                if (QFileInfo(sPathfile).isFile()) {
                    wpp->SendFileMessageEx(endereco, sPathfile, id, texto, false, modoLimpeza);
                    log(QStringLiteral("Arquivo encaminhado ao WhatsApp: ") + nome);
                    if (m_ctx.dep.exclusaoAnexos)
                        m_ctx.dep.exclusaoAnexos->Agendar(sPathfile);
                    comAnexo = true;
                }
            }
            if (!comAnexo)
                wpp->SendTextMessageEx(endereco, texto, QStringLiteral("createChat: true"), id, modoLimpeza);

            log(QStringLiteral("ID ") + id + QStringLiteral(" aguardando confirmação do WhatsApp..."));
            marcarEnvio();
            if (m_ctx.dep.AgendarTimeoutConfirmacao)
                m_ctx.dep.AgendarTimeoutConfirmacao(idAtual);
        } catch (const std::exception &e) {
            const QString erro = textoExcecao(e);
            // Not guarded: an error here (the return itself, or the identifier column) ends the pass.
            if (idAtual > 0)
                m_status.AtualizarStatusRegistro(idAtual, 0, 2);
            log(QStringLiteral("Erro no envio ID ") + linhas->valor(i, mapa.CampoID).toString() + QStringLiteral(": ")
                    + erro,
                true);
        }
    }
}
