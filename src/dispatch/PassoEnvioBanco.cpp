#include "dispatch/PassoEnvio.h"

#include "config/DataFolder.h"
#include "database/FonteConfigurada.h"
#include "database/PoolConexoes.h"
#include "dispatch/ConfirmacaoEnvio.h"
#include "dispatch/ExclusaoAnexos.h"
#include "dispatch/FalhasEnvio.h"
#include "dispatch/JanelaEntregas.h"
#include "dispatch/LinhasPendentes.h"
#include "dispatch/RegrasEnvio.h"
#include "platform/DravolenError.h"
#include "platform/PastaCompartilhada.h"
#include "whatsapp/TWPPConnect.h"

#include <QDir>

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

// The row's attachment as the pass hands it over.
struct AnexoDaLinha
{
    QString nome; // the plain name the row gives, under which WhatsApp gets the file
    QString caminho; // that name in "Anexos"
    AnexoLido lido;
    bool gravado; // written by the pass from the row's BLOB
};

// A row's BLOB is written to a file of its own in "Anexos", deleted once WhatsApp no longer needs it;
// without one, the file the business system put there under the row's name is read. Nothing when the
// row names none, or no file has that name.
std::optional<AnexoDaLinha> anexoDaLinha(
    const LinhasPendentes &linhas, const MapeamentoCampos &mapa, int linha, qint64 id, ExclusaoAnexos *exclusao)
{
    const QString valorNome
        = linhas.temColuna(mapa.CampoNomeArq) ? linhas.valor(linha, mapa.CampoNomeArq).toString() : QString();
    // Only the plain name counts, so nothing a row holds can lead outside the attachment folder.
    const QString nome = valorNome.isEmpty() ? QString() : NomeArquivoAnexo(valorNome);
    if (nome.isEmpty())
        return std::nullopt;
    const QString pasta = CaminhoAplicacao() + QStringLiteral("Anexos");
    const QByteArray bytes = linhas.LerArquivo(id);
    std::optional<AnexoLido> anexo;
    if (!bytes.isEmpty()) {
        anexo = gravarAnexo(pasta, nome, bytes);
        if (exclusao)
            exclusao->Agendar(anexo->arquivo);
    } else {
        anexo = lerAnexo(pasta, nome);
    }
    if (!anexo)
        return std::nullopt;
    return AnexoDaLinha { nome, pasta + QDir::separator() + nome, std::move(*anexo), !bytes.isEmpty() };
}

// What the row's destination leads to; a null one is passed over in silence.
DecisaoDestino decisaoDaLinha(const LinhasPendentes &linhas, const MapeamentoCampos &mapa, int linha)
{
    const QVariant destino = linhas.valor(linha, mapa.CampoDestino);
    return destino.isNull() ? DecisaoDestino {} : DecidirDestino(destino.toString());
}

// Whom the pass hands the row over to; nothing for a row it will not send (no destination, an ID that
// is not a usable integer).
std::optional<JanelaEntregas::Destino> destinoDaLinha(
    const LinhasPendentes &linhas, const MapeamentoCampos &mapa, bool add55, int linha)
{
    if (decisaoDaLinha(linhas, mapa, linha).tipo != DecisaoDestino::Tipo::Enviar)
        return std::nullopt;
    const std::optional<qint64> id = linhas.identificador(linha, mapa.CampoID);
    if (!id)
        return std::nullopt;
    return JanelaEntregas::Destino { *id, EnderecoWhatsApp(linhas.valor(linha, mapa.CampoDestino).toString(), add55) };
}

} // namespace

// The rows a database pass walks, through the connection that listed them (which also reads each row's
// attachment), and the hand-overs begun ahead of the row in hand.
struct PassoEnvio::ListagemBanco
{
    ConexaoFonte &conexao;
    const LinhasPendentes &linhas;
    const MapeamentoCampos &mapa;
    JanelaEntregas janela;
};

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
        && !incertas.Liquidar(m_status, m_ctx.confirmacao, m_ctx.relogio.msMonotonico(), m_ctx.dep.LogConsole)) {
        definirFonte(false);
        return;
    }
    // Stopped before the listing: what is known of the data source stays as the last pass left it.
    if (!EnvioPermitido())
        return;

    // The listing's connection also reads each row's attachment, for the whole pass; the status
    // changes take connections of their own.
    QString erroConexao;
    ConexaoFonte conexao = PoolConexoes::Obter(*fonte, erroConexao);
    if (!conexao) {
        definirFonte(false);
        log(QStringLiteral("Erro Thread: Falha ao conectar no banco."), true);
        return;
    }

    std::optional<LinhasPendentes> linhas;
    try {
        linhas.emplace(*conexao, mapa);
    } catch (const std::exception &e) {
        conexao.Descartar();
        definirFonte(false);
        log(QStringLiteral("Erro ao consultar tabela: ") + textoExcecao(e), true);
        return;
    }
    definirFonte(true, linhas->quantidade());
    if (linhas->quantidade() == 0)
        return;
    log(QStringLiteral("Encontradas ") + QString::number(linhas->quantidade())
        + QStringLiteral(" mensagens no Banco."));

    ListagemBanco listagem { conexao, *linhas, mapa,
        JanelaEntregas(m_ctx.confirmacao, fonte, linhas->quantidade(),
            [&](int linha) { return destinoDaLinha(*linhas, mapa, m_config.Add55, linha); }) };
    for (int i = 0; i < linhas->quantidade(); ++i) {
        // Before the wait too, which would be spent for nothing.
        if (!EnvioPermitido() || !AguardarAntiBan() || !AguardarVagaNaFila())
            return;
        if (EntregarLinha(listagem, i) == Rumo::Encerrar)
            return;
    }
}

PassoEnvio::Rumo PassoEnvio::EntregarLinha(ListagemBanco &listagem, int linha)
{
    const LinhasPendentes &linhas = listagem.linhas;
    const MapeamentoCampos &mapa = listagem.mapa;
    qint64 idAtual = 0;
    AgendaTimeouts::Reserva timeout;
    bool entregue = false; // the component has the message: only its engine's outcome settles the row
    try {
        const std::optional<qint64> id = RegistroDaLinha(listagem, linha);
        if (!id)
            return Rumo::Proximo;
        // The anti-ban wait may have run into the quiet window.
        if (!EnvioPermitido())
            return Rumo::Encerrar;
        const QString textoDestino = linhas.valor(linha, mapa.CampoDestino).toString();
        const QString digitos = SomenteDigitos(textoDestino);
        const QString endereco = EnderecoWhatsApp(textoDestino, m_config.Add55);
        const QString texto = linhas.valor(linha, mapa.CampoTexto).toString();
        log(QStringLiteral(">>> Enviando (DB) para ") + digitos + QStringLiteral("..."));

        DecidirConsulta(digitos, endereco);
        idAtual = *id;
        // Journaled before the component has it, while the record is claimed (or already begun
        // ahead): after a crash WhatsApp is asked about this message rather than sent it again.
        const std::unique_ptr<ConfirmacaoEnvio::EntregaEmCurso> entrega
            = listagem.janela.Tomar(linha, idAtual, endereco);
        if (const Rumo rumo = Reivindicar(idAtual); rumo != Rumo::Seguir)
            return rumo;
        timeout = m_ctx.confirmacao.ReservarTimeoutConfirmacao(idAtual);
        const QString mensagemId = RegistrarNoDiario(listagem.janela, linha, timeout, *entrega);
        if (const std::optional<TWPPRecusa> recusa
            = EnviarLinha(listagem, linha, idAtual, endereco, texto, mensagemId)) {
            DevolverRecusa(idAtual, *recusa, timeout);
            return Rumo::Proximo;
        }
        entregue = true;

        log(QStringLiteral("ID ") + QString::number(idAtual)
            + QStringLiteral(" aguardando confirmação do WhatsApp..."));
        marcarEnvio();
    } catch (const std::exception &e) {
        // The attachment's read may have failed on a connection the server dropped.
        listagem.conexao.Descartar();
        const QString erro = textoExcecao(e);
        const QString linhaErro = QStringLiteral("Erro no envio ID ") + linhas.valor(linha, mapa.CampoID).toString()
            + QStringLiteral(": ") + erro;
        // Not guarded if it throws: the pass ends.
        if (idAtual > 0 && !entregue)
            falhaNoPasso(idAtual, erro, linhaErro, timeout);
        else
            log(linhaErro, true);
    }
    return Rumo::Proximo;
}

std::optional<qint64> PassoEnvio::RegistroDaLinha(const ListagemBanco &listagem, int linha)
{
    const LinhasPendentes &linhas = listagem.linhas;
    const MapeamentoCampos &mapa = listagem.mapa;
    const DecisaoDestino decisao = decisaoDaLinha(linhas, mapa, linha);
    if (decisao.tipo == DecisaoDestino::Tipo::Ignorar)
        return std::nullopt;
    const QString textoDestino = linhas.valor(linha, mapa.CampoDestino).toString();
    // Cut or rounded, the identifier would send this text as another row and mark that row.
    // The row stays as it is, so later passes meet it again: told once a run.
    const std::optional<qint64> id = linhas.identificador(linha, mapa.CampoID);
    if (!id) {
        const QString idLido = linhas.valor(linha, mapa.CampoID).toString();
        const QString chave = chaveRecusa(idLido, {});
        if (!m_ctx.recusasRelatadas.contains(chave)) {
            m_ctx.recusasRelatadas.insert(chave);
            log(QStringLiteral("ID ") + idLido + QStringLiteral(" não é um número inteiro de 64 bits. Envio ignorado."),
                true);
        }
        return std::nullopt;
    }
    if (decisao.tipo == DecisaoDestino::Tipo::Recusar) {
        recusarDestino(*id, textoDestino, decisao.motivo);
        return std::nullopt;
    }
    return id;
}

PassoEnvio::Rumo PassoEnvio::Reivindicar(qint64 id)
{
    StatusRegistro::Resultado reivindicacao;
    try {
        reivindicacao = m_status.AtualizarStatus(id, 2, 0);
    } catch (const std::exception &e) {
        // Refused by the server: nothing was claimed, and the next rows' claims would fail alike.
        log(QStringLiteral("Erro no envio ID ") + QString::number(id) + QStringLiteral(": ") + textoExcecao(e), true);
        return Rumo::Encerrar;
    }
    ReivindicacoesIncertas &incertas = m_ctx.reivindicacoesIncertas;
    switch (reivindicacao) {
    case StatusRegistro::Resultado::Alterado:
        incertas.Reivindicado(*m_config.fonte, id);
        break;
    case StatusRegistro::Resultado::Inalterado:
        log(QStringLiteral("ID ") + QString::number(id) + QStringLiteral(" não estava mais pendente. Envio ignorado."));
        return Rumo::Proximo;
    case StatusRegistro::Resultado::Incerto:
        incertas.Registrar(m_config.fonte, id);
        [[fallthrough]];
    case StatusRegistro::Resultado::SemConexao:
        // Logged by the operation. The server is not answering: the pass ends.
        definirFonte(false);
        return Rumo::Encerrar;
    }
    return Rumo::Seguir;
}

QString PassoEnvio::RegistrarNoDiario(JanelaEntregas &janela, int linha, const AgendaTimeouts::Reserva &timeout,
    ConfirmacaoEnvio::EntregaEmCurso &entrega)
{
    ConfirmacaoEnvio &confirmacao = m_ctx.confirmacao;
    const QString mensagemId = confirmacao.RegistrarEntrega(timeout, entrega);
    confirmacao.AgendarTimeoutAoTomar(timeout, mensagemId);
    janela.Antecipar(linha, entrega.registro());
    return mensagemId;
}

std::optional<TWPPRecusa> PassoEnvio::EnviarLinha(const ListagemBanco &listagem, int linha, qint64 id,
    const QString &endereco, const QString &texto, const QString &mensagemId)
{
    TWPPConnect *wpp = m_ctx.dep.WPPConnect1;
    const QString idTexto = QString::number(id);
    const QString modoLimpeza = QString::number(m_config.CleanMode);
    ExclusaoAnexos *exclusao = m_ctx.dep.exclusaoAnexos;
    const std::optional<AnexoDaLinha> anexo = anexoDaLinha(listagem.linhas, listagem.mapa, linha, id, exclusao);
    if (!anexo)
        return wpp->SendTextMessageEx(
            endereco, texto, QStringLiteral("createChat: true"), idTexto, modoLimpeza, {}, {}, mensagemId);
    // The bytes in hand, not the file again: what is sent is what was written or checked.
    std::optional<TWPPRecusa> recusa = wpp->SendFileMessageEx(
        endereco, anexo->caminho, anexo->lido.conteudo, idTexto, texto, false, modoLimpeza, {}, {}, mensagemId);
    if (!recusa)
        log(QStringLiteral("Arquivo encaminhado ao WhatsApp: ") + anexo->nome);
    // Without a BLOB the file is the only copy: a failed send needs it again.
    if (exclusao && !anexo->gravado && !recusa)
        exclusao->ManterAteConcluir(id, anexo->lido.arquivo);
    return recusa;
}

void PassoEnvio::DevolverRecusa(qint64 id, const TWPPRecusa &recusa, const AgendaTimeouts::Reserva &timeout)
{
    // Nothing reached WhatsApp and no result will come: settled now, not after the time-out.
    falhaNoPasso(id, recusa.texto(),
        QStringLiteral("ID ") + QString::number(id) + QStringLiteral(" recusado pelo componente do WhatsApp: ")
            + recusa.texto() + QStringLiteral(". Registro devolvido para a fila."),
        timeout);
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
    const FalhasEnvio::Desfecho desfecho = m_ctx.confirmacao.falhas().Registrar(
        { .id = id, .motivo = motivo, .doRegistro = true, .fonte = m_config.fonte, .statusEsperado = 0 });
    contarFalhaPropria();
    if (desfecho.tentativa == 0 && desfecho.resultado != StatusRegistro::Resultado::SemConexao)
        m_ctx.recusasRelatadas.insert(chave);
    if (!desfecho.abandonado) {
        log(FalhasEnvio::ComTentativa(QStringLiteral("ID ") + QString::number(id) + QStringLiteral(" não enviado: ")
                    + motivo + QStringLiteral(". Registro mantido na fila."),
                desfecho.tentativa, desfecho.maximo),
            true);
    }
}
