#include "dispatch/PassoEnvio.h"

#include "config/DataFolder.h"
#include "database/FonteConfigurada.h"
#include "database/PoolConexoes.h"
#include "dispatch/ConfirmacaoEnvio.h"
#include "dispatch/ExclusaoAnexos.h"
#include "dispatch/FalhasEnvio.h"
#include "dispatch/LinhasPendentes.h"
#include "dispatch/RegrasEnvio.h"
#include "platform/DravolenError.h"
#include "platform/PastaCompartilhada.h"
#include "whatsapp/TWPPConnect.h"

#include <QDir>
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

// An attachment as the pass hands it over: the bytes it wrote or read itself, and the file they are in.
struct AnexoLido
{
    AnexoNaPasta arquivo;
    QByteArray conteudo;
};

// Free variants of a name taken in the folder: "boleto (2).pdf", "boleto (3).pdf" ...
constexpr int VariantesNome = 100;

QString varianteNome(const QString &nome, int n)
{
    const qsizetype ponto = nome.lastIndexOf(u'.');
    const qsizetype corte = ponto > 0 ? ponto : nome.size();
    return nome.left(corte) + QStringLiteral(" (%1)").arg(n) + nome.mid(corte);
}

DravolenError pastaNaoAberta(const QString &caminho, const platform::PastaCompartilhada &pasta)
{
    return DravolenError(QStringLiteral("Não foi possível abrir a pasta \"%1\": %2").arg(caminho, pasta.erro()));
}

// The BLOB in a file of its own, created new: under the row's name, or under a free variant of it when
// anything has that name already (a file of the business system, one of an earlier send, a link), which
// is neither followed nor replaced. WhatsApp gets the row's name either way.
AnexoLido gravarAnexo(const QString &caminhoPasta, const QString &nome, const QByteArray &bytes)
{
    platform::PastaCompartilhada pasta(caminhoPasta);
    if (!pasta.aberta())
        throw pastaNaoAberta(caminhoPasta, pasta);
    QString erro;
    QString tentado;
    for (int n = 1; n <= VariantesNome; ++n) {
        tentado = n == 1 ? nome : varianteNome(nome, n);
        bool ocupado = false;
        if (const auto identidade = pasta.criar(tentado, bytes, ocupado, erro))
            return { { caminhoPasta, tentado, *identidade }, bytes };
        if (!ocupado)
            break;
    }
    throw DravolenError(QStringLiteral("Não foi possível criar o arquivo \"%1\": %2")
                            .arg(caminhoPasta + QDir::separator() + tentado, erro));
}

// The file the business system put in the folder for the row, read without following a link: a link
// there could lead anywhere the program may read. Nothing when no regular file has the name.
std::optional<AnexoLido> lerAnexo(const QString &caminhoPasta, const QString &nome)
{
    platform::PastaCompartilhada pasta(caminhoPasta);
    if (!pasta.aberta()) {
        if (pasta.ausente())
            return std::nullopt;
        throw pastaNaoAberta(caminhoPasta, pasta);
    }
    AnexoLido lido { { caminhoPasta, nome, {} }, {} };
    QString erro;
    switch (pasta.ler(nome, lido.conteudo, lido.arquivo.identidade, erro)) {
    case platform::PastaCompartilhada::Leitura::Lido:
        return lido;
    case platform::PastaCompartilhada::Leitura::Ausente:
        return std::nullopt;
    case platform::PastaCompartilhada::Leitura::Link:
        throw DravolenError(QStringLiteral("O anexo \"%1\" na pasta Anexos é um link e não foi lido").arg(nome));
    case platform::PastaCompartilhada::Leitura::Erro:
        break;
    }
    throw DravolenError(QStringLiteral("Não foi possível ler o anexo \"%1\": %2").arg(nome, erro));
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
    // Claims left without an answer are settled before anything is listed, also while nothing may be
    // handed over; while the server does not answer, that is the pass's one line.
    ReivindicacoesIncertas &incertas = m_ctx.reivindicacoesIncertas;
    if (!incertas.vazia()
        && !incertas.Liquidar(m_status, m_ctx.dep.confirmacao, m_ctx.relogio.msMonotonico(), m_ctx.dep.LogConsole))
        return;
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
    // What the row's destination leads to; a null one is passed over in silence.
    const auto decisaoDaLinha = [&](int linha) {
        const QVariant destino = linhas->valor(linha, mapa.CampoDestino);
        return destino.isNull() ? DecisaoDestino {} : DecidirDestino(destino.toString());
    };
    // The destination of a row the pass sends to.
    const auto destinoDaLinha = [&](int linha) -> std::optional<QString> {
        if (decisaoDaLinha(linha).tipo != DecisaoDestino::Tipo::Enviar)
            return std::nullopt;
        return linhas->valor(linha, mapa.CampoDestino).toString();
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
            const DecisaoDestino decisao = decisaoDaLinha(i);
            if (decisao.tipo == DecisaoDestino::Tipo::Ignorar)
                continue;
            const QString textoDestino = linhas->valor(i, mapa.CampoDestino).toString();
            // Cut or rounded, the identifier would send this text as another row and mark that row.
            // The row stays as it is, so later passes meet it again: told once a run.
            const std::optional<qint64> id = linhas->identificador(i, mapa.CampoID);
            if (!id) {
                const QString idLido = linhas->valor(i, mapa.CampoID).toString();
                const QString chave = chaveRecusa(idLido, {});
                if (!m_ctx.recusasRelatadas.contains(chave)) {
                    m_ctx.recusasRelatadas.insert(chave);
                    log(QStringLiteral("ID ") + idLido
                            + QStringLiteral(" não é um número inteiro de 64 bits. Envio ignorado."),
                        true);
                }
                continue;
            }
            if (decisao.tipo == DecisaoDestino::Tipo::Recusar) {
                recusarDestino(*id, textoDestino, decisao.motivo);
                continue;
            }
            // The anti-ban wait may have run into the quiet window.
            if (!EnvioPermitido())
                return;
            const QString digitos = SomenteDigitos(textoDestino);
            const QString endereco = EnderecoWhatsApp(textoDestino, m_config.Add55);
            const QString texto = linhas->valor(i, mapa.CampoTexto).toString();
            log(QStringLiteral(">>> Enviando (DB) para ") + digitos + QStringLiteral("..."));

            DecidirConsulta(digitos, endereco);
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
            StatusRegistro::Resultado reivindicacao;
            try {
                reivindicacao = m_status.AtualizarStatus(idAtual, 2, 0);
            } catch (const std::exception &e) {
                // Refused by the server: nothing was claimed, and the next rows' claims would fail alike.
                log(QStringLiteral("Erro no envio ID ") + QString::number(idAtual) + QStringLiteral(": ")
                        + textoExcecao(e),
                    true);
                return;
            }
            switch (reivindicacao) {
            case StatusRegistro::Resultado::Alterado:
                incertas.Reivindicado(*fonte, idAtual);
                break;
            case StatusRegistro::Resultado::Inalterado:
                log(QStringLiteral("ID ") + QString::number(idAtual)
                    + QStringLiteral(" não estava mais pendente. Envio ignorado."));
                continue;
            case StatusRegistro::Resultado::Incerto:
                incertas.Registrar(fonte, idAtual);
                [[fallthrough]];
            case StatusRegistro::Resultado::SemConexao:
                // Logged by the operation. The server is not answering: the pass ends.
                return;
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
                const QString pasta = CaminhoAplicacao() + QStringLiteral("Anexos");
                const QByteArray bytes = linhas->LerArquivo(idAtual);
                ExclusaoAnexos *exclusao = m_ctx.dep.exclusaoAnexos;
                std::optional<AnexoLido> anexo;
                if (!bytes.isEmpty()) {
                    anexo = gravarAnexo(pasta, nome, bytes);
                    if (exclusao)
                        exclusao->Agendar(anexo->arquivo);
                } else {
                    anexo = lerAnexo(pasta, nome);
                }
                if (anexo) {
                    // The bytes in hand, not the file again: what is sent is what was written or checked.
                    recusa = wpp->SendFileMessageEx(endereco, pasta + QDir::separator() + nome, anexo->conteudo,
                        idTexto, texto, false, modoLimpeza, {}, {}, mensagemId);
                    if (!recusa)
                        log(QStringLiteral("Arquivo encaminhado ao WhatsApp: ") + nome);
                    // Without a BLOB the file is the only copy: a failed send needs it again.
                    if (exclusao && bytes.isEmpty() && !recusa)
                        exclusao->ManterAteConcluir(idAtual, anexo->arquivo);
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

QString PassoEnvio::chaveRecusa(const QString &registro, const QString &valor) const
{
    const FonteConfigurada &fonte = *m_config.fonte;
    return QString::fromLatin1(fonte.chaveConexao.toHex()) + u'\n' + fonte.mapeamento.Tabela + u'\n' + registro + u'\n'
        + valor;
}

void PassoEnvio::recusarDestino(qint64 id, const QString &destino, const QString &motivo)
{
    const QString chave = chaveRecusa(QString::number(id), destino);
    // Without a give-up the row waits with its reason until the business system changes it.
    if (!FalhasEnvio::AbandonoEmVigor(m_config.fonte->geral) && m_ctx.recusasRelatadas.contains(chave))
        return;
    // Recorded on the row as it waits, only while it is still at 0 (as a claim would take it), not
    // claimed first: no moment at 2 for a crash or a lost connection to leave behind.
    FalhasEnvio::Desfecho desfecho;
    if (ConfirmacaoEnvio *confirmacao = m_ctx.dep.confirmacao) {
        desfecho = confirmacao->falhas().Registrar(
            { .id = id, .motivo = motivo, .doRegistro = true, .fonte = m_config.fonte, .statusEsperado = 0 });
    }
    if (desfecho.tentativa == 0 && desfecho.resultado != StatusRegistro::Resultado::SemConexao)
        m_ctx.recusasRelatadas.insert(chave);
    if (!desfecho.abandonado) {
        log(FalhasEnvio::ComTentativa(QStringLiteral("ID ") + QString::number(id) + QStringLiteral(" não enviado: ")
                    + motivo + QStringLiteral(". Registro mantido na fila."),
                desfecho.tentativa, desfecho.maximo),
            true);
    }
}
