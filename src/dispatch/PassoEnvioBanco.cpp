#include "dispatch/PassoEnvio.h"

#include "config/DataFolder.h"
#include "config/FonteConfigurada.h"
#include "config/PoolConexoes.h"
#include "dispatch/ConfirmacaoEnvio.h"
#include "dispatch/ExclusaoAnexos.h"
#include "dispatch/LinhasPendentes.h"
#include "dispatch/RegrasEnvio.h"
#include "platform/DravolenError.h"
#include "whatsapp/TWPPConnect.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <deque>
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
    // Claims, settlings and the cleanup keep to the source the pass lists, even if Config.ini changes
    // meanwhile.
    const std::shared_ptr<const FonteConfigurada> &fonte = m_config.fonte;
    m_status.setFonte(fonte);
    const MapeamentoCampos &mapa = fonte->mapeamento;
    if (m_config.CleanMode == 2)
        m_status.LimparProcessadosAntigos(m_config.CleanDays);
    if (!EnvioPermitido())
        return;

    // The listing's connection also reads each row's attachment, for the whole pass; the status
    // changes take connections of their own.
    QString erroConexao;
    ConexaoFonte conexao = PoolConexoes::Obter(*fonte, erroConexao);
    if (!conexao) {
        log(QStringLiteral("Erro Thread: Falha ao conectar no banco."), true);
        return;
    }

    std::optional<LinhasPendentes> linhas;
    try {
        linhas.emplace(*conexao, mapa);
    } catch (const std::exception &e) {
        conexao.Descartar();
        log(QStringLiteral("Erro ao consultar tabela: ") + textoExcecao(e), true);
        return;
    }
    if (linhas->quantidade() == 0)
        return;
    log(QStringLiteral("Encontradas ") + QString::number(linhas->quantidade())
        + QStringLiteral(" mensagens no Banco."));

    TWPPConnect *wpp = m_ctx.dep.WPPConnect1;
    ConfirmacaoEnvio *confirmacao = m_ctx.dep.confirmacao;
    const QString modoLimpeza = QString::number(m_config.CleanMode);
    // A row without a destination is passed over in silence.
    const auto destinoDaLinha = [&](int linha) -> std::optional<QString> {
        const QVariant destino = linhas->valor(linha, mapa.CampoDestino);
        if (destino.isNull() || SomenteDigitos(destino.toString()).isEmpty())
            return std::nullopt;
        return destino.toString();
    };
    // Hand-overs of the rows ahead, begun once the current one's entry is on disk: their journal entries
    // go to disk together, in one commit, while the pass claims and hands over the rows before them and
    // the anti-ban waits pass. Refilled when half used; given up unused when the pass ends first.
    struct Antecipada
    {
        int linha;
        std::unique_ptr<ConfirmacaoEnvio::EntregaEmCurso> entrega;
    };
    std::deque<Antecipada> adiante;
    int consideradaAte = -1; // the last row looked at for it
    // As many as the component's queue holds.
    constexpr std::size_t EntregasAdiante = TWPPConnect::MaximoEnviosNaFila;
    const auto anteciparDepois = [&](int atual, qint64 idAtual) {
        if (adiante.size() > EntregasAdiante / 2)
            return;
        // A repeat of a record the pass has begun or handed over is left to the pass: that entry must
        // stay until the repeat's claim finds the record taken.
        QSet<qint64> registros { idAtual };
        for (const Antecipada &a : adiante)
            registros.insert(a.entrega->registro());
        for (int j = qMax(atual, consideradaAte) + 1; j < linhas->quantidade() && adiante.size() < EntregasAdiante;
             ++j) {
            consideradaAte = j;
            const std::optional<QString> destino = destinoDaLinha(j);
            // A row the pass will not hand over (no destination, an ID that is not a usable integer) too.
            const std::optional<qint64> id = destino ? linhas->identificador(j, mapa.CampoID) : std::nullopt;
            if (!id || registros.contains(*id))
                continue;
            registros.insert(*id);
            if (auto entrega = confirmacao->AnteciparEntrega(fonte, *id, EnderecoWhatsApp(*destino, m_config.Add55)))
                adiante.push_back({ j, std::move(entrega) });
        }
    };
    for (int i = 0; i < linhas->quantidade(); ++i) {
        qint64 idAtual = 0;
        AgendaTimeouts::Reserva timeout;
        // Before the wait too, which would be spent for nothing.
        if (!EnvioPermitido() || !AguardarAntiBan() || !AguardarVagaNaFila())
            return;
        bool entregue = false; // the component has the message: only its engine's outcome settles the row
        try {
            const std::optional<QString> destino = destinoDaLinha(i);
            if (!destino)
                continue;
            // The anti-ban wait may have run into the quiet window.
            if (!EnvioPermitido())
                return;
            const QString &textoDestino = *destino;
            const QString digitos = SomenteDigitos(textoDestino);
            const QString endereco = EnderecoWhatsApp(textoDestino, m_config.Add55);
            const QString texto = linhas->valor(i, mapa.CampoTexto).toString();
            log(QStringLiteral(">>> Enviando (DB) para ") + digitos + QStringLiteral("..."));

            DecidirConsulta(digitos, endereco);

            // Cut or rounded, the identifier would send this text as another row and mark that row.
            const std::optional<qint64> id = linhas->identificador(i, mapa.CampoID);
            if (!id) {
                log(QStringLiteral("ID ") + linhas->valor(i, mapa.CampoID).toString()
                        + QStringLiteral(" não é um número inteiro de 64 bits. Envio ignorado."),
                    true);
                continue;
            }
            idAtual = *id;
            // Journaled before the component has it, while the record is claimed (or already begun
            // ahead): after a crash WhatsApp is asked about this message rather than sent it again.
            std::unique_ptr<ConfirmacaoEnvio::EntregaEmCurso> entrega;
            // Rows begun ahead and then passed over (an error before their claim) are given up here.
            for (; !adiante.empty() && adiante.front().linha <= i; adiante.pop_front())
                if (adiante.front().linha == i)
                    entrega = std::move(adiante.front().entrega);
            if (confirmacao && (!entrega || entrega->registro() != idAtual || entrega->endereco() != endereco))
                entrega = std::make_unique<ConfirmacaoEnvio::EntregaEmCurso>(*confirmacao, fonte, idAtual, endereco);
            if (!m_status.AtualizarStatusRegistro(idAtual, 2, 0)) {
                log(QStringLiteral("ID ") + QString::number(idAtual)
                    + QStringLiteral(" não estava mais pendente. Envio ignorado."));
                continue;
            }
            if (confirmacao)
                timeout = confirmacao->ReservarTimeoutConfirmacao(idAtual);

            const QString idTexto = QString::number(idAtual);
            const QString mensagemId = entrega ? confirmacao->RegistrarEntrega(timeout, *entrega) : QString();
            if (confirmacao) {
                confirmacao->AgendarTimeoutAoTomar(timeout, mensagemId);
                anteciparDepois(i, idAtual);
            }
            bool comAnexo = false;
            std::optional<TWPPRecusa> recusa;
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
                    recusa = wpp->SendFileMessageEx(
                        endereco, sPathfile, idTexto, texto, false, modoLimpeza, {}, {}, mensagemId);
                    if (!recusa)
                        log(QStringLiteral("Arquivo encaminhado ao WhatsApp: ") + nome);
                    if (m_ctx.dep.exclusaoAnexos) {
                        // Without a BLOB the file is the only copy: a failed send needs it again.
                        if (bytes.isEmpty() && !recusa)
                            m_ctx.dep.exclusaoAnexos->ManterAteConcluir(idAtual, sPathfile);
                        else if (!bytes.isEmpty())
                            m_ctx.dep.exclusaoAnexos->Agendar(sPathfile);
                    }
                    comAnexo = true;
                }
            }
            if (!comAnexo)
                recusa = wpp->SendTextMessageEx(
                    endereco, texto, QStringLiteral("createChat: true"), idTexto, modoLimpeza, {}, {}, mensagemId);
            if (recusa) {
                // Nothing reached WhatsApp and no result will come: settled now, not after the time-out.
                falhaNoPasso(idAtual, recusa->texto(),
                    QStringLiteral("ID ") + idTexto + QStringLiteral(" recusado pelo componente do WhatsApp: ")
                        + recusa->texto() + QStringLiteral(". Registro devolvido para a fila."),
                    timeout);
                continue;
            }
            entregue = true;

            log(QStringLiteral("ID ") + idTexto + QStringLiteral(" aguardando confirmação do WhatsApp..."));
            marcarEnvio();
        } catch (const std::exception &e) {
            // The attachment's read may have failed on a connection the server dropped.
            conexao.Descartar();
            const QString erro = textoExcecao(e);
            const QString linha = QStringLiteral("Erro no envio ID ") + linhas->valor(i, mapa.CampoID).toString()
                + QStringLiteral(": ") + erro;
            // Not guarded if it throws: the pass ends.
            if (idAtual > 0 && !entregue)
                falhaNoPasso(idAtual, erro, linha, timeout);
            else
                log(linha, true);
        }
    }
}
