#include "whatsapp/web/WaJsFixture.h"

#include "whatsapp/web/LibraryNames.h"
#include "whatsapp/web/WaJsBundle.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace {

QString jsonString(const QString &text)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

// The library's namespaces have getters only: the page's WPP becomes a copy that says another version.
QByteArray asVersion(const QByteArray &source, const QString &version)
{
    return source + "\n;self.WPP = Object.assign({}, self.WPP, { version: " + jsonString(version).toUtf8() + " });\n";
}

} // namespace

QByteArray WaJsFixture::pinned(const QString &version)
{
    return asVersion(WaJsBundle::embedded().source.toUtf8(), version);
}

QByteArray WaJsFixture::withoutFunction(const QString &version, const QString &path)
{
    // Each namespace on the way is copied, so the one function goes from the page's WPP alone.
    return pinned(version)
        + "(function (path) {\n"
          "  var parts = path.split('.'), o = self.WPP;\n"
          "  for (var i = 0; i < parts.length - 1; ++i)\n"
          "    o = o[parts[i]] = Object.assign({}, o[parts[i]]);\n"
          "  delete o[parts[parts.length - 1]];\n"
          "})("
        + jsonString(path).toUtf8() + ");\n";
}

QByteArray WaJsFixture::withoutEvent(const QString &version, const QString &event)
{
    QByteArray source = pinned(version);
    for (const char quote : { '"', '\'', '`' }) {
        const QByteArray name = quote + event.toUtf8() + quote;
        source.replace(name, QByteArray(name).insert(name.size() - 1, "_renamed"));
    }
    return source;
}

QByteArray WaJsFixture::standin(const QString &version)
{
    QFile file(QStringLiteral(":/standin/standin.js"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray script = file.readAll();
    script.replace(
        QByteArray("version: 'standin-1.0'"), QByteArray(QByteArray("version: ") + jsonString(version).toUtf8()));
    // The check's blank page has no storage of its own, where the stand-in keeps its state; and the
    // library names every event the bridge listens to, also those the stand-in never emits.
    QByteArray events;
    for (const QString &event : LibraryNames::events())
        events += " \"" + event.toUtf8() + '"';
    return "(function (localStorage) {\n" + script
        + "\n})((function () {\n"
          "  try {\n"
          "    return window.localStorage;\n"
          "  } catch (e) {\n"
          "    var items = {};\n"
          "    return {\n"
          "      getItem: function (k) { return k in items ? items[k] : null; },\n"
          "      setItem: function (k, v) { items[k] = String(v); },\n"
          "      removeItem: function (k) { delete items[k]; },\n"
          "    };\n"
          "  }\n"
          "})());\n/* events:"
        + events + " */\n";
}

QByteArray WaJsFixture::packageJson(const QString &name, const QString &version)
{
    return QJsonDocument(QJsonObject { { QStringLiteral("name"), name }, { QStringLiteral("version"), version },
                             { QStringLiteral("main"), QStringLiteral("dist/index.js") } })
        .toJson();
}

QByteArray WaJsFixture::tarball(const QList<QPair<QString, QByteArray>> &entries)
{
    struct Free
    {
        void operator()(archive *a) const { archive_write_free(a); }
    };
    std::unique_ptr<archive, Free> a(archive_write_new());
    archive_write_add_filter_gzip(a.get());
    archive_write_set_format_pax_restricted(a.get());
    QByteArray out;
    const auto append = [](archive *, void *client, const void *data, size_t size) -> la_ssize_t {
        static_cast<QByteArray *>(client)->append(static_cast<const char *>(data), qsizetype(size));
        return la_ssize_t(size);
    };
    if (archive_write_open(a.get(), &out, nullptr, append, nullptr) != ARCHIVE_OK)
        return {};
    for (const auto &[path, contents] : entries) {
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, path.toUtf8().constData());
        archive_entry_set_size(entry, contents.size());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_write_header(a.get(), entry);
        archive_write_data(a.get(), contents.constData(), size_t(contents.size()));
        archive_entry_free(entry);
    }
    archive_write_close(a.get());
    return out;
}

QByteArray WaJsFixture::package(const QString &version, const QByteArray &bundle)
{
    return tarball(
        { { QStringLiteral("package/package.json"), packageJson(QStringLiteral("@wppconnect/wa-js"), version) },
            { QStringLiteral("package/dist/wppconnect-wa.js"), bundle } });
}

bool WaJsFixture::write(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}
