#include "config/DataFolder.h"

#include "config/IniFile.h"
#include "config/Mapeamento.h"
#include "platform/CommonAppData.h"
#include "platform/DravolenError.h"
#include "platform/PermissoesDados.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QReadWriteLock>
#include <filesystem>
#include <system_error>

Q_LOGGING_CATEGORY(lcDataFolder, "dravolen.config.folder", QtInfoMsg)

namespace {

// Written once at start, read by every thread that resolves the legacy file or an attachment.
QReadWriteLock g_caminhoLock;
QString g_caminhoAplicacao;

bool endsWithSeparator(const QString &path)
{
    if (path.endsWith(u'/'))
        return true;
#ifdef Q_OS_WIN
    return path.endsWith(u'\\');
#else
    return false;
#endif
}

std::filesystem::path toFsPath(const QString &path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// Copies the legacy file into the data folder and renames it to Config.ini.bak. Neither step ever
// replaces an existing file, so a migration racing another one only fails; failures are silent and
// an unfinished copy is tried again by the next call.
void MigrarConfigLegado(const QString &configPath)
{
    const QString programFolder = CaminhoAplicacao();
    if (programFolder.isEmpty())
        return; // program folder not recorded: there is no legacy location to look at
    const QString legacy = programFolder + QStringLiteral("Config.ini");
    if (!QFileInfo(legacy).isFile() || QFileInfo::exists(configPath))
        return;
    // QFile::copy refuses an existing target and fills a temporary file that it renames into place,
    // so no reader meets a half-copied configuration.
    if (!QFile::copy(legacy, configPath)) {
        qCDebug(lcDataFolder) << "legacy copy failed" << legacy << configPath;
        return;
    }
    // The copy keeps the program folder's permissions, which every local user can read.
    platform::aplicarPermissoesPastaDados(
        configPath, QFileInfo(configPath).absolutePath(), platform::EntradaPastaDados::Arquivo);
    if (!QFile::rename(legacy, programFolder + QStringLiteral("Config.ini.bak")))
        qCDebug(lcDataFolder) << "legacy rename failed" << legacy;
}

} // namespace

QString CaminhoAplicacao()
{
    QReadLocker lock(&g_caminhoLock);
    return g_caminhoAplicacao;
}

void DefinirCaminhoAplicacao(const QString &folder)
{
    QString value = folder;
    if (!value.isEmpty() && !endsWithSeparator(value))
        value += u'/';
    QWriteLocker lock(&g_caminhoLock);
    g_caminhoAplicacao = value;
}

QString ObterPastaDados()
{
    return ObterPastaDados(platform::commonAppDataFolder());
}

QString ObterPastaDados(const QString &base)
{
    QString folder;
    if (base.isEmpty())
        folder = QStringLiteral("Dravolen"); // relative to the working folder
    else if (endsWithSeparator(base))
        folder = base + QStringLiteral("Dravolen");
    else
        folder = base + QStringLiteral("/Dravolen");

    if (!QFileInfo(folder).isDir()) {
        std::error_code ec;
        std::filesystem::create_directories(toFsPath(folder), ec);
        // A folder created by another thread in the meantime is not a failure.
        if (ec && !QFileInfo(folder).isDir()) {
            throw DravolenError(QStringLiteral("Não foi possível criar a pasta \"%1\": %2")
                                    .arg(QDir::toNativeSeparators(folder), QString::fromLocal8Bit(ec.message())));
        }
        if (!ec && !QFileInfo(folder).isDir()) {
            throw DravolenError(
                QStringLiteral("Não foi possível criar a pasta \"%1\".").arg(QDir::toNativeSeparators(folder)));
        }
        if (!ec)
            platform::aplicarPermissoesPastaDados(folder, folder, platform::EntradaPastaDados::Pasta);
    }
    return folder;
}

QString ObterCaminhoConfig()
{
    const QString configPath = ObterPastaDados() + QStringLiteral("/Config.ini");
    MigrarConfigLegado(configPath);
    return configPath;
}

QString ObterCaminhoCache()
{
    return ObterPastaDados() + QStringLiteral("/DravolenCache.db");
}

QString ObterSubpastaDados(const QString &nome)
{
    const QString pasta = ObterPastaDados();
    const QString subpasta = pasta + u'/' + nome;
    if (!QFileInfo(subpasta).isDir() && !QDir().mkdir(subpasta) && !QFileInfo(subpasta).isDir()) {
        throw DravolenError(
            QStringLiteral("Não foi possível criar a pasta \"%1\".").arg(QDir::toNativeSeparators(subpasta)));
    }
    // Also a folder an earlier version made readable by everyone.
    platform::aplicarPermissoesPastaDados(subpasta, pasta, platform::EntradaPastaDados::Pasta);
    return subpasta;
}

void CompletarMapeamentoPadrao(IniFile &ini)
{
    for (const CampoMapeamento &campo : CamposMapeamento) {
        if (!ini.ValueExists(SecaoMapeamento, campo.chave))
            ini.WriteString(SecaoMapeamento, campo.chave, campo.padrao);
    }
}
