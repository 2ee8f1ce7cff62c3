#include "dispatch/PassoEnvio.h"

#include "config/IniFile.h"
#include "dispatch/ConfirmacaoEnvio.h"
#include "dispatch/EstadoDespacho.h"
#include "dispatch/FalhasEnvio.h"
#include "dispatch/OrigemAnexo.h"
#include "dispatch/RegrasEnvio.h"
#include "dispatch/RetornoEnvio.h"
#include "platform/ArquivoRegular.h"
#include "platform/DravolenError.h"
#include "whatsapp/TWPPConnect.h"
#include "whatsapp/WPPEnvio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <exception>
#include <optional>

namespace {

// What a drop file asks to send, and what the reading rules left out of it, to be said once the file
// is taken.
struct PedidoINI
{
    QString destino;
    QString texto;
    QString arquivo; // ARQUIVO as given
    QStringList avisos;
};

PedidoINI lerPedido(const QString &caminho, const QString &nome, const QByteArray &conteudo)
{
    const QString secao = QStringLiteral("ENVIO");
    const QStringList chaves { QStringLiteral("DESTINO"), QStringLiteral("TEXTO"), QStringLiteral("ARQUIVO") };
    const IniFile ini(caminho, conteudo, IniFile::Decodificacao::SistemaOuWindows1252);
    PedidoINI pedido;
    pedido.destino = ini.ReadString(secao, chaves[0], QString());
    pedido.texto = ini.ReadString(secao, chaves[1], QString());
    pedido.arquivo = ini.ReadString(secao, chaves[2], QString());
    for (const QString &chave : chaves) {
        if (ini.ValueTruncated(secao, chave))
            pedido.avisos.append(QStringLiteral("Arquivo INI ") + nome + QStringLiteral(": valor de ") + chave
                + QStringLiteral(" cortado em ") + QString::number(IniFile::MaxValueLength)
                + QStringLiteral(" caracteres."));
    }
    if (ini.SectionCount(secao) > 1)
        pedido.avisos.append(QStringLiteral("Arquivo INI ") + nome
            + QStringLiteral(" tem mais de uma seção [ENVIO]: enviada a primeira, o restante foi ignorado."));
    return pedido;
}

} // namespace

// A drop file checked and about to be handed over.
struct PassoEnvio::ArquivoAEnviar
{
    QDir pasta;
    QString nome;
    QString endereco; // WhatsApp's address
    QString texto;
    QString arquivo; // ARQUIVO as given
    OrigemAnexo::Anexo anexo;
    DiarioEnvios::Chave chave;
    QString resumo; // of the file's bytes, as the journal keeps it
};

void PassoEnvio::ModoPastaINI()
{
    const QString pasta = m_config.Database;
    const QFileInfo infoPasta(pasta);
    // A folder that cannot be listed is a data source that does not answer.
    if (pasta.trimmed().isEmpty() || !infoPasta.isDir() || !infoPasta.isReadable() || !infoPasta.isExecutable()) {
        definirFonte(false);
        return;
    }
    // Stopped before the listing: what is known of the folder stays as the last pass left it.
    if (!EnvioPermitido())
        return;
    const QDir dir(pasta);
    // Listed once; letters of the pattern compare without regard to case, hidden files included. Only
    // regular files (or links to one) are drop files: a FIFO, socket or device is never opened.
    const QFileInfoList entradas
        = dir.entryInfoList({ QStringLiteral("*.ini") }, QDir::Files | QDir::Hidden, QDir::Unsorted);
    QFileInfoList arquivos;
    for (const QFileInfo &entrada : entradas) {
        if (entrada.isFile())
            arquivos.append(entrada);
    }
    definirFonte(true, arquivos.size());
    QSet<QString> listados;
    const OrigemAnexo origem = OrigemAnexo::DoPrograma(pasta, m_config.PastasAnexos);
    for (const QFileInfo &entrada : std::as_const(arquivos)) {
        listados.insert(dir.filePath(entrada.fileName()));
        if (!EnvioPermitido() || !AguardarAntiBan() || !AguardarVagaNaFila())
            return;
        if (EntregarArquivo(dir, entrada.fileName(), origem) == Rumo::Encerrar)
            return;
    }
    m_ctx.arquivosEstaveis.Manter(listados);
}

PassoEnvio::Rumo PassoEnvio::EntregarArquivo(const QDir &dir, const QString &nome, const OrigemAnexo &origem)
{
    const QString caminho = dir.filePath(nome);
    const std::optional<platform::ArquivoLido> lido = LerQuandoEstavel(caminho);
    if (!lido)
        return Rumo::Proximo;
    const PedidoINI pedido = lerPedido(caminho, nome, lido->conteudo);
    const QString digitos = SomenteDigitos(pedido.destino);
    const DecisaoDestino decisao = DecidirDestino(pedido.destino);
    if (decisao.tipo == DecisaoDestino::Tipo::Ignorar)
        return Rumo::Proximo;
    if (decisao.tipo == DecisaoDestino::Tipo::Recusar) {
        falhaArquivo(dir, nome, decisao.motivo, true);
        return Rumo::Proximo;
    }
    // The anti-ban wait may have run into the quiet window.
    if (!EnvioPermitido())
        return Rumo::Encerrar;
    ArquivoAEnviar envio { dir, nome, EnderecoWhatsApp(pedido.destino, m_config.Add55),
        ExpandirQuebrasLinha(pedido.texto), pedido.arquivo, {}, TentativasEnvio::DoArquivo(m_config.Database, nome),
        DiarioEnvios::Resumo(lido->conteudo) };
    log(QStringLiteral(">>> Processando Arquivo: ") + nome + QStringLiteral(" Destino: ") + digitos);
    for (const QString &aviso : pedido.avisos)
        log(aviso, true);
    envio.anexo = origem.Ler(envio.arquivo);
    if (envio.anexo.situacao == OrigemAnexo::Anexo::Situacao::Recusado) {
        falhaArquivo(dir, nome, envio.anexo.motivo, true);
        return Rumo::Proximo;
    }
    // A folder is no attachment: the text goes alone rather than being refused with the file.
    if (envio.anexo.situacao != OrigemAnexo::Anexo::Situacao::Lido && envio.texto.trimmed().isEmpty()) {
        // The component would refuse it.
        falhaArquivo(dir, nome, QStringLiteral("texto em branco e nenhum anexo"), true);
        return Rumo::Proximo;
    }
    // Handed over before and never deleted (the program died, the file could not be deleted):
    // sent again only when WhatsApp does not have that message.
    switch (ConsultarEnvioAnterior(caminho, *lido, envio.chave, envio.resumo)) {
    case ArquivoJaEnviado::Aguardar:
        return Rumo::Proximo;
    case ArquivoJaEnviado::Entregue:
        // A file that could not be deleted is met and asked about again: counted once it is gone.
        if (QFile::remove(caminho)) {
            m_ctx.confirmacao.diario().Apagar(envio.chave, m_ctx.dep.LogConsole, m_cache);
            m_ctx.confirmacao.falhas().ArquivoConcluido(m_config.Database, nome);
            if (EstadoDespacho *estado = m_ctx.dep.estado)
                estado->ContarReenvioEvitado();
        }
        return Rumo::Proximo;
    case ArquivoJaEnviado::Nao:
        break;
    }
    DecidirConsulta(digitos, envio.endereco);
    EnviarArquivo(envio);
    return Rumo::Proximo;
}

std::optional<platform::ArquivoLido> PassoEnvio::LerQuandoEstavel(const QString &caminho)
{
    // Read without blocking, and only once the business system has stopped writing it: a file
    // taken half-written would go out cut, or be refused and deleted.
    std::optional<platform::ArquivoLido> lido = platform::lerArquivoRegular(caminho);
    if (!lido)
        return std::nullopt;
    const qint64 agora = m_ctx.relogio.msDesdeEpoca();
    if (lido->alteradoDuranteLeitura) {
        m_ctx.arquivosEstaveis.Alterado(caminho, lido->tamanho, lido->modificadoMs, agora);
        return std::nullopt;
    }
    if (!m_ctx.arquivosEstaveis.Estavel(caminho, lido->tamanho, lido->modificadoMs, agora))
        return std::nullopt;
    return lido;
}

void PassoEnvio::EnviarArquivo(const ArquivoAEnviar &envio)
{
    const QString caminho = envio.pasta.filePath(envio.nome);
    DiarioEnvios &diario = m_ctx.confirmacao.diario();
    QString erro;
    try {
        TWPPConnect *wpp = m_ctx.dep.WPPConnect1;
        const QString enderecoFinal = wpp->EnderecoEnvio(envio.endereco);
        const QString mensagemId = enderecoFinal.isEmpty() ? QString() : NovoIdMensagem(enderecoFinal);
        const bool registrado = !mensagemId.isEmpty()
            && diario.Registrar(
                envio.chave, { mensagemId, enderecoFinal, envio.resumo, 0 }, m_ctx.dep.LogConsole, m_cache);
        std::optional<TWPPRecusa> recusa;
        if (envio.anexo.situacao == OrigemAnexo::Anexo::Situacao::Lido) {
            // Sent under the name ARQUIVO gives, as before; the bytes are those of the file checked.
            recusa = wpp->SendFile(envio.endereco, envio.arquivo, envio.anexo.conteudo, envio.texto, mensagemId);
            if (!recusa)
                log(QStringLiteral("Arquivo enviado com anexo."));
        } else {
            recusa = wpp->Send(envio.endereco, envio.texto, QString(), mensagemId);
            if (!recusa && envio.anexo.situacao == OrigemAnexo::Anexo::Situacao::Ausente)
                log(QStringLiteral("Anexo ") + QDir::toNativeSeparators(envio.arquivo)
                        + QStringLiteral(" não encontrado: texto enviado sem anexo."),
                    true);
            if (!recusa)
                log(QStringLiteral("Texto enviado."));
        }
        if (recusa) {
            falhaArquivo(envio.pasta, envio.nome, recusa->texto(), true);
            return;
        }
        const bool excluido = QFile::remove(caminho);
        log(QStringLiteral("Arquivo INI processado e excluído."));
        marcarEnvio();
        // A file that could not be deleted keeps its entry, so the next pass asks WhatsApp first.
        if (registrado && excluido)
            diario.Apagar(envio.chave, m_ctx.dep.LogConsole, m_cache);
        m_ctx.confirmacao.falhas().ArquivoConcluido(m_config.Database, envio.nome);
    } catch (const DravolenError &e) {
        erro = e.message();
    } catch (const std::exception &e) {
        erro = QString::fromLocal8Bit(e.what());
    }
    if (erro.isEmpty())
        return;
    const QString linha = QStringLiteral("Erro ao enviar INI ") + envio.nome + QStringLiteral(": ") + erro;
    // The file stays (unless it was already deleted) and is taken again at the next pass.
    if (QFileInfo::exists(caminho))
        falhaArquivo(envio.pasta, envio.nome, erro, false, linha);
    else
        log(linha, true);
}

PassoEnvio::ArquivoJaEnviado PassoEnvio::ConsultarEnvioAnterior(
    const QString &caminho, const platform::ArquivoLido &lido, const DiarioEnvios::Chave &chave, const QString &resumo)
{
    const std::optional<DiarioEnvios::Entrada> entrada
        = m_ctx.confirmacao.diario().Ler(chave, m_ctx.dep.LogConsole, m_cache);
    // The same bytes, not written since the hand-over: a file the business system wrote again under
    // the same name is another message.
    if (!entrada || entrada->conteudo != resumo || lido.modificadoMs > entrada->registradoMs) {
        m_ctx.esperasArquivos.remove(caminho);
        return ArquivoJaEnviado::Nao;
    }
    const QString nome = QFileInfo(caminho).fileName();
    const TWPPEstadoMensagem estado = m_ctx.dep.WPPConnect1->ConsultarMensagem(entrada->mensagemId);
    switch (estado.situacao) {
    case TWPPEstadoMensagem::Situacao::Encontrada:
        if (estado.Ack < 0)
            break;
        // Also a message WhatsApp still holds (ack 0): it goes out from there, not from here again.
        m_ctx.esperasArquivos.remove(caminho);
        log(QStringLiteral("Arquivo INI ") + nome + QStringLiteral(" já havia sido entregue ao WhatsApp (ACK ")
            + AckComoTexto(estado.Ack) + QStringLiteral(", mensagem ") + entrada->mensagemId
            + QStringLiteral("): excluído sem novo envio."));
        return ArquivoJaEnviado::Entregue;
    case TWPPEstadoMensagem::Situacao::NaoEncontrada:
        break;
    case TWPPEstadoMensagem::Situacao::Indisponivel: {
        const int esperas = ++m_ctx.esperasArquivos[caminho];
        if (esperas > EsperasMaximasArquivo)
            break;
        log(QStringLiteral("Arquivo INI ") + nome
            + QStringLiteral(" aguardando: não foi possível consultar o WhatsApp (") + estado.erro
            + QStringLiteral("). Fica na pasta para nova consulta (") + QString::number(esperas)
            + QStringLiteral(" de ") + QString::number(EsperasMaximasArquivo) + QStringLiteral(")."));
        return ArquivoJaEnviado::Aguardar;
    }
    }
    m_ctx.esperasArquivos.remove(caminho);
    return ArquivoJaEnviado::Nao;
}

void PassoEnvio::falhaArquivo(
    const QDir &pasta, const QString &nome, const QString &motivo, bool excluir, const QString &linha)
{
    contarFalhaPropria();
    const QString caminho = pasta.filePath(nome);
    const FalhasEnvio::DesfechoArquivo desfecho = m_ctx.confirmacao.falhas().RegistrarArquivo(pasta.path(), nome);
    if (desfecho.maximo <= 0) {
        // No give-up in force: what cannot be sent is not kept either.
        if (excluir) {
            QFile::remove(caminho);
            log(QStringLiteral("Arquivo INI ") + nome + QStringLiteral(" excluído sem envio: ") + motivo + u'.', true);
        } else if (!linha.isEmpty()) {
            log(linha, true);
        }
        return;
    }
    if (!desfecho.abandonar) {
        log(FalhasEnvio::ComTentativa(linha.isEmpty()
                    ? QStringLiteral("Arquivo INI ") + nome + QStringLiteral(" não enviado: ") + motivo
                        + QStringLiteral(". Fica na pasta para nova tentativa.")
                    : linha,
                desfecho.tentativa, desfecho.maximo),
            true);
        return;
    }
    // Set aside under a name the listing does not take, never deleted: the business system finds it,
    // with the reason in its section FALHA.
    QString separado;
    for (int n = 1; n < 1000 && separado.isEmpty(); ++n) {
        const QString candidato
            = nome + (n == 1 ? QString() : QStringLiteral(".") + QString::number(n)) + QStringLiteral(".falha");
        if (!QFileInfo::exists(pasta.filePath(candidato)))
            separado = candidato;
    }
    QFile arquivo(caminho);
    if (separado.isEmpty() || !arquivo.rename(pasta.filePath(separado))) {
        // Met again by the next pass, which tries once more.
        log(QStringLiteral("Arquivo INI ") + nome + QStringLiteral(" abandonado após ")
                + QString::number(desfecho.tentativa) + QStringLiteral(" falhas (") + motivo
                + QStringLiteral("), mas não pôde ser renomeado: ")
                + (separado.isEmpty() ? QStringLiteral("nomes .falha esgotados") : arquivo.errorString()) + u'.',
            true);
        return;
    }
    m_ctx.confirmacao.falhas().ArquivoConcluido(pasta.path(), nome);
    if (EstadoDespacho *estado = m_ctx.dep.estado)
        estado->ContarAbandonado();
    try {
        IniFile ini(pasta.filePath(separado), IniFile::Decodificacao::SistemaOuWindows1252);
        ini.WriteString(QStringLiteral("FALHA"), QStringLiteral("MOTIVO"), motivo);
        ini.WriteInteger(QStringLiteral("FALHA"), QStringLiteral("TENTATIVAS"), desfecho.tentativa);
    } catch (const DravolenError &) {
        // The file is aside already; the line below still tells the reason.
    }
    log(QStringLiteral("Arquivo INI ") + nome + QStringLiteral(" abandonado após ")
            + QString::number(desfecho.tentativa) + QStringLiteral(" falhas: ") + motivo
            + QStringLiteral(". Renomeado para ") + separado + u'.',
        true);
}
