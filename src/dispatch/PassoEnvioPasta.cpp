#include "PassoEnvio.h"

#include "DravolenError.h"
#include "IniFile.h"
#include "RegrasEnvio.h"
#include "TWPPConnect.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>

void PassoEnvio::ModoPastaINI()
{
    const QString pasta = m_config.Database;
    if (pasta.trimmed().isEmpty() || !QFileInfo(pasta).isDir())
        return;
    const QDir dir(pasta);
    // Listed once; letters of the pattern compare without regard to case, hidden files included.
    const QStringList nomes
        = dir.entryList({ QStringLiteral("*.ini") }, QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    const QString secao = QStringLiteral("ENVIO");
    for (const QString &nome : nomes) {
        if (!AguardarAntiBan())
            return;
        const QString caminho = dir.filePath(nome);
        QString destino, texto, sPathfile;
        {
            const IniFile ini(caminho, IniFile::Decodificacao::SistemaOuWindows1252);
            destino = ini.ReadString(secao, QStringLiteral("DESTINO"), QString());
            texto = ini.ReadString(secao, QStringLiteral("TEXTO"), QString());
            sPathfile = ini.ReadString(secao, QStringLiteral("ARQUIVO"), QString());
        }
        const QString digitos = SomenteDigitos(destino);
        texto = ExpandirQuebrasLinha(texto);
        if (digitos.isEmpty())
            continue;
        const QString endereco = EnderecoWhatsApp(destino, m_config.Add55);
        log(QStringLiteral(">>> Processando Arquivo: ") + nome + QStringLiteral(" Destino: ") + digitos);
        DecidirConsulta(digitos, endereco);
        try {
            // A folder is no attachment: the text goes alone rather than being refused with the file.
            if (!sPathfile.trimmed().isEmpty() && QFileInfo(sPathfile).isFile()) {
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
}
