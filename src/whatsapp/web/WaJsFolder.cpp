/*
 * Turns files into candidates that carry either a source to check or a refusal. read() goes
 * through the shared folder and readFile() takes one path; both look at the entry, read it, test
 * the size again and give the bytes to parse(), which unpacks a tarball with libarchive or takes a
 * bare file whole as UTF-8. A failure becomes text in the candidate's refusal, so one bad file
 * does not stop the others. putAside() then takes a refused file out of the next listing by
 * renaming it.
 */
#include "whatsapp/web/WaJsFolder.h"

#include "platform/ArquivoRegular.h"
#include "platform/PastaCompartilhada.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <memory>
#include <system_error>

namespace {

// Both paths are compared whole with the entry's, so one written as ./package/package.json is
// passed over.
const QString kPackageJson = QStringLiteral("package/package.json");
const QString kPackageBundle = QStringLiteral("package/dist/wppconnect-wa.js");
const QString kPackageName = QStringLiteral("@wppconnect/wa-js");
constexpr qint64 kMaxPackageJson = 1024 * 1024;

QString tooLarge()
{
    return QStringLiteral("maior que %1 MB").arg(WaJsFolder::maxBytes / (1024 * 1024));
}

// Lets the unique_ptr free the reader on every early return of parseTarball().
struct ArchiveFree
{
    void operator()(archive *a) const { archive_read_free(a); }
};

// The entry's data, up to limit bytes; nothing (with the reason) past it or on a read error.
bool readEntry(archive *a, qint64 limit, QByteArray &data, QString &error)
{
    char block[65536];
    for (;;) {
        const la_ssize_t n = archive_read_data(a, block, sizeof block);
        // Any negative count ends the read, libarchive's warnings included, so an entry read in
        // part is never used.
        if (n < 0) {
            error = QStringLiteral("pacote ilegível: %1").arg(QString::fromLocal8Bit(archive_error_string(a)));
            return false;
        }
        if (n == 0)
            return true;
        // Tested before the append, so data never grows past limit, however far the gzip expands.
        // With 67108000 bytes held and a block of 65536, the sum 67173536 is above the bundle's
        // limit of 67108864 and the block is dropped.
        if (data.size() + n > limit) {
            error = QStringLiteral("pacote com arquivo %1").arg(tooLarge());
            return false;
        }
        data.append(block, qsizetype(n));
    }
}

// An npm package tarball: gzip over tar, the bundle and package.json under package/.
void parseTarball(const QByteArray &bytes, WaJsFolder::Candidate &c)
{
    // The filter and the format have to be enabled before the archive is opened. libarchive reads
    // straight from bytes without a copy, so bytes must outlive the reader.
    std::unique_ptr<archive, ArchiveFree> a(archive_read_new());
    archive_read_support_filter_gzip(a.get());
    archive_read_support_format_tar(a.get());
    if (archive_read_open_memory(a.get(), bytes.constData(), size_t(bytes.size())) != ARCHIVE_OK) {
        c.refusal
            = QStringLiteral("não é um pacote npm (%1)").arg(QString::fromLocal8Bit(archive_error_string(a.get())));
        return;
    }
    QByteArray packageJson;
    QByteArray bundle;
    bool hasPackageJson = false;
    bool hasBundle = false;
    archive_entry *entry = nullptr;
    int status = ARCHIVE_OK;
    // The two files may come in either order, so what is missing is judged only after the loop.
    // The first entry of each path counts and a repeat is ignored; data left unread is skipped by
    // the next header call.
    while ((status = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK) {
        const QString path = QString::fromUtf8(archive_entry_pathname(entry));
        const bool regular = archive_entry_filetype(entry) == AE_IFREG;
        if (regular && path == kPackageJson && !hasPackageJson) {
            hasPackageJson = true;
            if (!readEntry(a.get(), kMaxPackageJson, packageJson, c.refusal))
                return;
        } else if (regular && path == kPackageBundle && !hasBundle) {
            hasBundle = true;
            if (!readEntry(a.get(), WaJsFolder::maxBytes, bundle, c.refusal))
                return;
        }
    }
    // Only ARCHIVE_EOF is a good end. A damaged header or a mere warning also leaves the loop, and
    // refuses the package even if both files were already read.
    if (status != ARCHIVE_EOF) {
        c.refusal = QStringLiteral("pacote ilegível: %1").arg(QString::fromLocal8Bit(archive_error_string(a.get())));
        return;
    }
    if (!hasPackageJson) {
        c.refusal = QStringLiteral("pacote sem %1").arg(kPackageJson);
        return;
    }
    // Text that is not JSON gives an empty object, hence an empty name, and is refused by the name
    // test.
    const QJsonObject package = QJsonDocument::fromJson(packageJson).object();
    const QString name = package.value(QStringLiteral("name")).toString();
    const QString version = package.value(QStringLiteral("version")).toString();
    if (name != kPackageName) {
        // The name comes from the package and can be of any length, so the line shows its first
        // 100 characters.
        c.refusal = QStringLiteral("pacote não é o %1 (%2)").arg(kPackageName, name.left(100));
        return;
    }
    if (!WaJsBundle::validVersion(version)) {
        c.refusal = QStringLiteral("versão inválida no pacote (%1)").arg(version.left(100));
        return;
    }
    // Set before the test for the bundle, so that the refusal of a package without one is labelled
    // with its version and not its file name.
    c.bundle.version = version;
    if (!hasBundle) {
        c.refusal = QStringLiteral("pacote sem %1").arg(kPackageBundle);
        return;
    }
    c.bundle.source = QString::fromUtf8(bundle);
}

// Why the entry at path cannot be read as a candidate, looked at without following a link.
QString oddEntry(const QFileInfo &info)
{
    // The link test has to come first: isFile() follows a link and is true for one that leads to a
    // regular file.
    if (info.isSymLink())
        return QStringLiteral("é um link simbólico");
    if (!info.isFile())
        return QStringLiteral("não é um arquivo comum");
    if (info.size() > WaJsFolder::maxBytes)
        return tooLarge();
    return {};
}

// Windows takes wide characters, the other systems bytes in the encoding Qt uses for file names;
// this way accented names reach the rename intact.
std::filesystem::path nativePath(const QString &path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

} // namespace

bool WaJsFolder::isTarballName(const QString &fileName)
{
    return fileName.endsWith(QLatin1String(".tgz"), Qt::CaseInsensitive)
        || fileName.endsWith(QLatin1String(".tar.gz"), Qt::CaseInsensitive);
}

WaJsFolder::Candidate WaJsFolder::parse(const QString &fileName, const QByteArray &bytes)
{
    Candidate c;
    c.fileName = fileName;
    c.bundle.fileName = fileName;
    // A bare file leaves with an empty version, the sign by which WaJsChoice knows it has to ask
    // the page.
    if (isTarballName(fileName))
        parseTarball(bytes, c);
    else
        c.bundle.source = QString::fromUtf8(bytes);
    return c;
}

QList<WaJsFolder::Candidate> WaJsFolder::read(const QString &folder)
{
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return {};
    // Directories, hidden entries and, through QDir::System, broken links are listed too, so that
    // something odd under an expected name is refused with a reason instead of going unseen.
    // Neither pattern matches a name ending in .recusado, which keeps refused files out.
    const QStringList names = dir.entryList({ bareName, QStringLiteral("wppconnect-wa-js-*.tgz") },
        QDir::Files | QDir::Dirs | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    QList<Candidate> found;
    if (names.isEmpty())
        return found;
    // Opened once for all the names. If that fails, those that passed oddEntry() are refused with
    // the folder's error.
    platform::PastaCompartilhada pasta(folder);
    for (const QString &name : names) {
        Candidate c;
        c.fileName = name;
        c.bundle.fileName = name;
        c.refusal = oddEntry(QFileInfo(dir.filePath(name)));
        if (c.refusal.isEmpty() && !pasta.aberta())
            c.refusal = QStringLiteral("pasta ilegível: %1").arg(pasta.erro());
        if (!c.refusal.isEmpty()) {
            found.append(c);
            continue;
        }
        QByteArray bytes;
        platform::IdentidadeArquivo identity;
        QString error;
        // The entry can be swapped after oddEntry() looked at it, so the read reports a link or an
        // absence again.
        switch (pasta.ler(name, bytes, identity, error)) {
        case platform::PastaCompartilhada::Leitura::Lido:
            // It may have grown since it was looked at.
            c = bytes.size() > maxBytes ? c : parse(name, bytes);
            if (bytes.size() > maxBytes)
                c.refusal = tooLarge();
            break;
        case platform::PastaCompartilhada::Leitura::Link:
            c.refusal = QStringLiteral("é um link simbólico");
            break;
        // This continue belongs to the for loop and skips the append below, which the break of the
        // other cases reaches.
        case platform::PastaCompartilhada::Leitura::Ausente:
            continue; // gone, or no longer a file: nothing to refuse
        case platform::PastaCompartilhada::Leitura::Erro:
            c.refusal = QStringLiteral("não pôde ser lido: %1").arg(error);
            break;
        }
        found.append(c);
    }
    return found;
}

WaJsFolder::Candidate WaJsFolder::readFile(const QString &path)
{
    const QFileInfo info(path);
    const bool tarball = isTarballName(info.fileName());
    Candidate c;
    c.fileName = tarball ? info.fileName() : bareName;
    c.bundle.fileName = c.fileName;
    if (!info.exists()) {
        c.refusal = QStringLiteral("arquivo não encontrado");
        return c;
    }
    if (!info.isFile()) {
        c.refusal = QStringLiteral("não é um arquivo comum");
        return c;
    }
    if (info.size() > maxBytes) {
        c.refusal = tooLarge();
        return c;
    }
    const std::optional<platform::ArquivoLido> file = platform::lerArquivoRegular(path);
    if (!file) {
        c.refusal = QStringLiteral("não pôde ser lido");
        return c;
    }
    if (file->conteudo.size() > maxBytes) {
        c.refusal = tooLarge();
        return c;
    }
    // parse() returns a fresh candidate that replaces c, so bytes can be filled only afterwards. A
    // tarball given as my.tgz whose package says 4.7.1 then becomes wppconnect-wa-js-4.7.1.tgz.
    c = parse(c.fileName, file->conteudo);
    c.bytes = file->conteudo;
    // In the folder a tarball goes under the name npm gives it, which the program looks for.
    if (tarball && !c.bundle.version.isEmpty())
        c.fileName = c.bundle.fileName = QStringLiteral("wppconnect-wa-js-%1.tgz").arg(c.bundle.version);
    return c;
}

bool WaJsFolder::putAside(const QString &folder, const QString &fileName, QString *error)
{
    // rename replaces an older one and, like the listing, never follows a link at either name.
    std::error_code code;
    const QDir dir(folder);
    // The error_code form reports a failure instead of throwing. Both names are in the same
    // folder, so nothing has to be copied between volumes.
    std::filesystem::rename(nativePath(dir.filePath(fileName)), nativePath(dir.filePath(fileName + asideSuffix)), code);
    if (code && error)
        *error = QString::fromLocal8Bit(code.message());
    return !code;
}
