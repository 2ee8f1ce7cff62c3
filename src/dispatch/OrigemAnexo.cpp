/*
 * Decides whether an attachment path may be read and, if so, reads it. The constructor resolves
 * the configured folders to canonical form; Ler resolves the attachment the same way, passes the
 * result to Recusa and reads only what that lets through. Both sides must be canonical, because
 * folders are compared as text. The outcome comes back as a situation with its reason, path and
 * content, and nothing in the object changes after construction.
 */
#include "dispatch/OrigemAnexo.h"

#include "config/DataFolder.h"
#include "platform/ArquivoRegular.h"
#include "platform/DravolenError.h"

#include <QDir>
#include <QFileInfo>

#include <optional>

namespace {

Qt::CaseSensitivity sensibilidade()
{
#ifdef Q_OS_WIN
    return Qt::CaseInsensitive;
#else
    return Qt::CaseSensitive;
#endif
}

// Whole components only: folder /a/b holds /a/b/x, not /a/bc/x.
bool dentroDe(const QString &caminho, const QString &pasta)
{
    // An empty folder is one that could not be resolved. As a prefix it would match every path, so
    // it holds nothing.
    if (pasta.isEmpty())
        return false;
    // A root such as "/" keeps its final slash in canonical form, so the prefix already ends at a
    // component boundary.
    if (pasta.endsWith(u'/'))
        return caminho.startsWith(pasta, sensibilidade());
    // Equality comes first, so a path that passes the prefix test is longer than the folder and
    // at() stays in range. For /a/bc and /a/b, the character at 4 is "c", not "/", and the path is
    // outside.
    return caminho.compare(pasta, sensibilidade()) == 0
        || (caminho.startsWith(pasta, sensibilidade()) && caminho.at(pasta.size()) == u'/');
}

QString resolvida(const QString &pasta)
{
    // canonicalFilePath gives an empty string for a path that does not exist, so a blank folder
    // and a missing one look alike to the callers.
    return pasta.trimmed().isEmpty() ? QString() : QFileInfo(pasta.trimmed()).canonicalFilePath();
}

QString descricao(const QString &arquivo, const QString &canonico)
{
    const QString escrito = QDir::toNativeSeparators(arquivo);
    const QString real = QDir::toNativeSeparators(canonico);
    if (real.isEmpty() || real == escrito)
        return QStringLiteral("anexo ") + escrito;
    return QStringLiteral("anexo ") + escrito + QStringLiteral(" (") + real + u')';
}

} // namespace

OrigemAnexo::OrigemAnexo(
    const QString &pastaDados, const QString &pastaEnvio, const QString &pastaAnexos, const QString &pastasPermitidas)
    : m_pastaDados(resolvida(pastaDados))
{
    for (const QString &pasta : pastasPermitidas.split(u';', Qt::SkipEmptyParts)) {
        if (pasta.trimmed().isEmpty())
            continue;
        // Set before the folder is resolved: a list naming only missing folders must still limit,
        // not turn the limit off.
        m_limitada = true;
        // A listed folder that does not exist admits nothing.
        if (const QString r = resolvida(pasta); !r.isEmpty())
            m_permitidas.append(r);
    }
    // Without a limit m_permitidas stays empty, and Recusa returns before looking at it.
    if (!m_limitada)
        return;
    for (const QString &pasta : { pastaEnvio, pastaAnexos }) {
        if (const QString r = resolvida(pasta); !r.isEmpty())
            m_permitidas.append(r);
    }
}

OrigemAnexo OrigemAnexo::DoPrograma(const QString &pastaEnvio, const QString &pastasPermitidas)
{
    QString dados;
    try {
        dados = ObterPastaDados();
    } catch (const DravolenError &) {
        // Left empty: Recusa then refuses every path rather than guess.
    }
    return OrigemAnexo(dados, pastaEnvio, CaminhoAplicacao() + QStringLiteral("Anexos"), pastasPermitidas);
}

QString OrigemAnexo::Recusa(const QString &canonico) const
{
    // The order matters: the data folder and the system folders are refused before the permitted
    // list is looked at, so permitting a parent of the data folder does not open the data folder.
    if (m_pastaDados.isEmpty())
        return QStringLiteral("a pasta de dados do programa não pôde ser localizada");
    if (dentroDe(canonico, m_pastaDados))
        return QStringLiteral("está na pasta de dados do programa");
#ifndef Q_OS_WIN
    for (const QString &sistema : { QStringLiteral("/proc"), QStringLiteral("/sys"), QStringLiteral("/dev") }) {
        if (dentroDe(canonico, sistema))
            return QStringLiteral("está em ") + sistema;
    }
#endif
    if (!m_limitada)
        return QString();
    for (const QString &pasta : m_permitidas) {
        if (dentroDe(canonico, pasta))
            return QString();
    }
    return QStringLiteral("fora das pastas permitidas em PastasAnexos");
}

OrigemAnexo::Anexo OrigemAnexo::Ler(const QString &arquivo) const
{
    Anexo anexo;
    if (arquivo.trimmed().isEmpty())
        return anexo;
    // Reads anexo.caminho when called, not when defined: a refusal before the path is resolved
    // names only the text as written, a later one also names where it leads.
    const auto nao = [&](const QString &oQue) {
        anexo.situacao = Anexo::Situacao::Recusado;
        anexo.motivo = descricao(arquivo, anexo.caminho) + oQue;
        return anexo;
    };
    const auto recusar = [&](const QString &motivo) { return nao(QStringLiteral(" recusado: ") + motivo); };
#ifdef Q_OS_WIN
    // Device namespaces ("\\.\PhysicalDrive0", "\\?\GLOBALROOT\..."): never a business system's file.
    const QString nativo = QDir::toNativeSeparators(arquivo.trimmed());
    if (nativo.startsWith(QLatin1StringView("\\\\.\\")) || nativo.startsWith(QLatin1StringView("\\\\?\\"))
        || nativo.startsWith(QLatin1StringView("\\??\\")))
        return recusar(QStringLiteral("é um caminho de dispositivo"));
#endif
    const QFileInfo info(arquivo);
    anexo.caminho = info.canonicalFilePath();
    // Also the case of a link whose target is gone.
    if (anexo.caminho.isEmpty()) {
        anexo.situacao = Anexo::Situacao::Ausente;
        return anexo;
    }
    // Judged on the resolved path, so a link or ".." is refused by where it ends. Coming before
    // the file test, it reports a forbidden folder as refused, not as absent.
    if (const QString motivo = Recusa(anexo.caminho); !motivo.isEmpty())
        return recusar(motivo);
    if (!QFileInfo(anexo.caminho).isFile()) {
        anexo.situacao = Anexo::Situacao::Ausente;
        return anexo;
    }
    // Opens the path that was checked, not the text of ARQUIVO. A failed read counts as Recusado
    // with a reason, unlike a missing file.
    const std::optional<platform::ArquivoLido> lido = platform::lerArquivoCanonico(anexo.caminho);
    if (!lido)
        return nao(QStringLiteral(" não pôde ser lido"));
    anexo.situacao = Anexo::Situacao::Lido;
    anexo.conteudo = lido->conteudo;
    return anexo;
}
