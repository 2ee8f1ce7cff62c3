#include "dispatch/PassoEnvio.h"

#include "config/IniFile.h"
#include "dispatch/ConfirmacaoEnvio.h"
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

void PassoEnvio::ModoPastaINI()
{
    const QString pasta = m_config.Database;
    if (pasta.trimmed().isEmpty() || !QFileInfo(pasta).isDir() || !EnvioPermitido())
        return;
    const QDir dir(pasta);
    // Listed once; letters of the pattern compare without regard to case, hidden files included. Only
    // regular files (or links to one) are drop files: a FIFO, socket or device is never opened.
    const QFileInfoList entradas
        = dir.entryInfoList({ QStringLiteral("*.ini") }, QDir::Files | QDir::Hidden, QDir::Unsorted);
    QSet<QString> listados;
    const QString secao = QStringLiteral("ENVIO");
    const QStringList chaves { QStringLiteral("DESTINO"), QStringLiteral("TEXTO"), QStringLiteral("ARQUIVO") };
    const OrigemAnexo origem = OrigemAnexo::DoPrograma(pasta, m_config.PastasAnexos);
    for (const QFileInfo &entrada : entradas) {
        if (!entrada.isFile())
            continue;
        const QString nome = entrada.fileName();
        const QString caminho = dir.filePath(nome);
        listados.insert(caminho);
        if (!EnvioPermitido() || !AguardarAntiBan() || !AguardarVagaNaFila())
            return;
        // Read without blocking, and only once the business system has stopped writing it: a file
        // taken half-written would go out cut, or be refused and deleted.
        const std::optional<platform::ArquivoLido> lido = platform::lerArquivoRegular(caminho);
        if (!lido)
            continue;
        const qint64 agora = m_ctx.relogio.msDesdeEpoca();
        if (lido->alteradoDuranteLeitura) {
            m_ctx.arquivosEstaveis.Alterado(caminho, lido->tamanho, lido->modificadoMs, agora);
            continue;
        }
        if (!m_ctx.arquivosEstaveis.Estavel(caminho, lido->tamanho, lido->modificadoMs, agora))
            continue;
        QString destino, texto, sPathfile;
        // What the reading rules leave out, said once the file is taken.
        QStringList avisos;
        {
            const IniFile ini(caminho, lido->conteudo, IniFile::Decodificacao::SistemaOuWindows1252);
            destino = ini.ReadString(secao, chaves[0], QString());
            texto = ini.ReadString(secao, chaves[1], QString());
            sPathfile = ini.ReadString(secao, chaves[2], QString());
            for (const QString &chave : chaves) {
                if (ini.ValueTruncated(secao, chave))
                    avisos.append(QStringLiteral("Arquivo INI ") + nome + QStringLiteral(": valor de ") + chave
                        + QStringLiteral(" cortado em ") + QString::number(IniFile::MaxValueLength)
                        + QStringLiteral(" caracteres."));
            }
            if (ini.SectionCount(secao) > 1)
                avisos.append(QStringLiteral("Arquivo INI ") + nome
                    + QStringLiteral(" tem mais de uma seção [ENVIO]: enviada a primeira, o restante foi ignorado."));
        }
        const QString digitos = SomenteDigitos(destino);
        texto = ExpandirQuebrasLinha(texto);
        const DecisaoDestino decisao = DecidirDestino(destino);
        if (decisao.tipo == DecisaoDestino::Tipo::Ignorar)
            continue;
        if (decisao.tipo == DecisaoDestino::Tipo::Recusar) {
            falhaArquivo(dir, nome, decisao.motivo, true);
            continue;
        }
        // The anti-ban wait may have run into the quiet window.
        if (!EnvioPermitido())
            return;
        const QString endereco = EnderecoWhatsApp(destino, m_config.Add55);
        log(QStringLiteral(">>> Processando Arquivo: ") + nome + QStringLiteral(" Destino: ") + digitos);
        for (const QString &aviso : std::as_const(avisos))
            log(aviso, true);
        const OrigemAnexo::Anexo anexo = origem.Ler(sPathfile);
        if (anexo.situacao == OrigemAnexo::Anexo::Situacao::Recusado) {
            falhaArquivo(dir, nome, anexo.motivo, true);
            continue;
        }
        // A folder is no attachment: the text goes alone rather than being refused with the file.
        const bool comAnexo = anexo.situacao == OrigemAnexo::Anexo::Situacao::Lido;
        if (!comAnexo && texto.trimmed().isEmpty()) {
            // The component would refuse it.
            falhaArquivo(dir, nome, QStringLiteral("texto em branco e nenhum anexo"), true);
            continue;
        }
        // Handed over before and never deleted (the program died, the file could not be deleted):
        // sent again only when WhatsApp does not have that message.
        DiarioEnvios *diario = m_ctx.dep.confirmacao ? &m_ctx.dep.confirmacao->diario() : nullptr;
        const DiarioEnvios::Chave chave = TentativasEnvio::DoArquivo(pasta, nome);
        const QString resumo = DiarioEnvios::Resumo(lido->conteudo);
        if (diario) {
            const ArquivoJaEnviado anterior = ConsultarEnvioAnterior(caminho, *lido, chave, resumo);
            if (anterior == ArquivoJaEnviado::Aguardar)
                continue;
            if (anterior == ArquivoJaEnviado::Entregue) {
                if (QFile::remove(caminho)) {
                    diario->Apagar(chave, m_ctx.dep.LogConsole, m_cache);
                    m_ctx.dep.confirmacao->falhas().ArquivoConcluido(pasta, nome);
                }
                continue;
            }
        }
        DecidirConsulta(digitos, endereco);
        QString erro;
        try {
            TWPPConnect *wpp = m_ctx.dep.WPPConnect1;
            const QString enderecoFinal = wpp->EnderecoEnvio(endereco);
            const QString mensagemId = enderecoFinal.isEmpty() ? QString() : NovoIdMensagem(enderecoFinal);
            const bool registrado = diario && !mensagemId.isEmpty()
                && diario->Registrar(chave, { mensagemId, enderecoFinal, resumo, 0 }, m_ctx.dep.LogConsole, m_cache);
            std::optional<TWPPRecusa> recusa;
            if (comAnexo) {
                // Sent under the name ARQUIVO gives, as before; the bytes are those of the file checked.
                recusa = wpp->SendFile(endereco, sPathfile, anexo.conteudo, texto, mensagemId);
                if (!recusa)
                    log(QStringLiteral("Arquivo enviado com anexo."));
            } else {
                recusa = wpp->Send(endereco, texto, QString(), mensagemId);
                if (!recusa && anexo.situacao == OrigemAnexo::Anexo::Situacao::Ausente)
                    log(QStringLiteral("Anexo ") + QDir::toNativeSeparators(sPathfile)
                            + QStringLiteral(" não encontrado: texto enviado sem anexo."),
                        true);
                if (!recusa)
                    log(QStringLiteral("Texto enviado."));
            }
            if (recusa) {
                falhaArquivo(dir, nome, recusa->texto(), true);
                continue;
            }
            const bool excluido = QFile::remove(caminho);
            log(QStringLiteral("Arquivo INI processado e excluído."));
            marcarEnvio();
            // A file that could not be deleted keeps its entry, so the next pass asks WhatsApp first.
            if (registrado && excluido)
                diario->Apagar(chave, m_ctx.dep.LogConsole, m_cache);
            if (m_ctx.dep.confirmacao)
                m_ctx.dep.confirmacao->falhas().ArquivoConcluido(pasta, nome);
        } catch (const DravolenError &e) {
            erro = e.message();
        } catch (const std::exception &e) {
            erro = QString::fromLocal8Bit(e.what());
        }
        // The file stays (unless it was already deleted) and is taken again at the next pass.
        if (!erro.isEmpty() && QFileInfo::exists(caminho))
            falhaArquivo(
                dir, nome, erro, false, QStringLiteral("Erro ao enviar INI ") + nome + QStringLiteral(": ") + erro);
        else if (!erro.isEmpty())
            log(QStringLiteral("Erro ao enviar INI ") + nome + QStringLiteral(": ") + erro, true);
    }
    m_ctx.arquivosEstaveis.Manter(listados);
}

PassoEnvio::ArquivoJaEnviado PassoEnvio::ConsultarEnvioAnterior(
    const QString &caminho, const platform::ArquivoLido &lido, const DiarioEnvios::Chave &chave, const QString &resumo)
{
    const std::optional<DiarioEnvios::Entrada> entrada
        = m_ctx.dep.confirmacao->diario().Ler(chave, m_ctx.dep.LogConsole, m_cache);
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
    const QString caminho = pasta.filePath(nome);
    const FalhasEnvio::DesfechoArquivo desfecho = m_ctx.dep.confirmacao
        ? m_ctx.dep.confirmacao->falhas().RegistrarArquivo(pasta.path(), nome)
        : FalhasEnvio::DesfechoArquivo {};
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
    m_ctx.dep.confirmacao->falhas().ArquivoConcluido(pasta.path(), nome);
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
