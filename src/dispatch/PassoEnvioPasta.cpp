#include "dispatch/PassoEnvio.h"

#include "config/IniFile.h"
#include "dispatch/RegrasEnvio.h"
#include "platform/ArquivoRegular.h"
#include "platform/DravolenError.h"
#include "whatsapp/TWPPConnect.h"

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
    for (const QFileInfo &entrada : entradas) {
        if (!entrada.isFile())
            continue;
        const QString nome = entrada.fileName();
        const QString caminho = dir.filePath(nome);
        listados.insert(caminho);
        if (!EnvioPermitido() || !AguardarAntiBan())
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
        {
            const IniFile ini(caminho, lido->conteudo, IniFile::Decodificacao::SistemaOuWindows1252);
            destino = ini.ReadString(secao, QStringLiteral("DESTINO"), QString());
            texto = ini.ReadString(secao, QStringLiteral("TEXTO"), QString());
            sPathfile = ini.ReadString(secao, QStringLiteral("ARQUIVO"), QString());
        }
        const QString digitos = SomenteDigitos(destino);
        texto = ExpandirQuebrasLinha(texto);
        if (digitos.isEmpty())
            continue;
        // The anti-ban wait may have run into the quiet window.
        if (!EnvioPermitido())
            return;
        const QString endereco = EnderecoWhatsApp(destino, m_config.Add55);
        log(QStringLiteral(">>> Processando Arquivo: ") + nome + QStringLiteral(" Destino: ") + digitos);
        // A folder is no attachment: the text goes alone rather than being refused with the file.
        const bool comAnexo = !sPathfile.trimmed().isEmpty() && QFileInfo(sPathfile).isFile();
        if (!comAnexo && texto.trimmed().isEmpty()) {
            // The component would refuse it: the file is deleted all the same, and its loss is told here.
            QFile::remove(caminho);
            log(QStringLiteral("Arquivo INI ") + nome
                    + QStringLiteral(" excluído sem envio: texto em branco e nenhum anexo."),
                true);
            continue;
        }
        DecidirConsulta(digitos, endereco);
        try {
            if (comAnexo) {
                m_ctx.dep.WPPConnect1->SendFile(endereco, sPathfile, texto);
                log(QStringLiteral("Arquivo enviado com anexo."));
            } else {
                m_ctx.dep.WPPConnect1->Send(endereco, texto, QString());
                log(QStringLiteral("Texto enviado."));
            }
            QFile::remove(caminho);
            log(QStringLiteral("Arquivo INI processado e excluído."));
            marcarEnvio();
        } catch (const DravolenError &e) {
            log(QStringLiteral("Erro ao enviar INI ") + nome + QStringLiteral(": ") + e.message(), true);
        } catch (const std::exception &e) {
            log(QStringLiteral("Erro ao enviar INI ") + nome + QStringLiteral(": ") + QString::fromLocal8Bit(e.what()),
                true);
        }
    }
    m_ctx.arquivosEstaveis.Manter(listados);
}
