#include "whatsapp/web/WaJsCheck.h"

#include "whatsapp/web/LibraryNames.h"
#include "whatsapp/web/PageScripts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace {

QString jsonString(const QString &text)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

// wa-js keeps no list of its events at run time: a bundle that emits one names it as a string.
bool namesEvent(const QString &source, const QString &event)
{
    for (const QChar quote : { u'"', u'\'', u'`' }) {
        if (source.contains(quote + event + quote))
            return true;
    }
    return false;
}

QString missingText(const QStringList &missing)
{
    QStringList names;
    for (const QString &name : missing)
        names << QStringLiteral("WPP.") + name;
    return (names.size() == 1 ? QStringLiteral("falta ") : QStringLiteral("faltam "))
        + names.join(QStringLiteral(", "));
}

} // namespace

QString WaJsCheck::pageScript(const QString &source)
{
    // The bundle goes through an indirect eval: a syntax error in it is caught like any other
    // exception, and it runs as a script of the page's own.
    return QStringLiteral("(function () {\n"
                          "  var out = { error: '', version: '', missing: [] };\n"
                          "  try {\n")
        % WPPPageScripts::configuration() % QStringLiteral("\n    (0, eval)(") % jsonString(source)
        % QStringLiteral(");\n"
                         "  } catch (e) {\n"
                         "    out.error = e && e.name ? e.name + ': ' + e.message : String(e);\n"
                         "    return JSON.stringify(out);\n"
                         "  }\n"
                         "  var wpp = window.WPP;\n"
                         "  try {\n"
                         "    out.version = wpp && wpp.version !== undefined && wpp.version !== null ? "
                         "String(wpp.version) : '';\n"
                         "  } catch (e) {}\n"
                         "  ")
        % LibraryNames::pageTable()
        % QStringLiteral("\n  libraryNames.functions.forEach(function (path) {\n"
                         "    var value = wpp;\n"
                         "    try {\n"
                         "      path.split('.').forEach(function (part) {\n"
                         "        value = value === undefined || value === null ? undefined : value[part];\n"
                         "      });\n"
                         "    } catch (e) {\n"
                         "      value = undefined;\n"
                         "    }\n"
                         "    if (typeof value !== 'function')\n"
                         "      out.missing.push(path);\n"
                         "  });\n"
                         "  return JSON.stringify(out);\n"
                         "})()");
}

WaJsCheck::Verdict WaJsCheck::judge(const WaJsBundle &bundle, const PageResult &page)
{
    Verdict v;
    v.bundle = bundle;
    switch (page.outcome) {
    case PageResult::Outcome::Unavailable:
        v.outcome = Verdict::Outcome::Unchecked;
        v.reason = page.text;
        return v;
    case PageResult::Outcome::Broke:
        v.reason = page.text;
        return v;
    case PageResult::Outcome::Answered:
        break;
    }
    const QJsonObject report = QJsonDocument::fromJson(page.text.toUtf8()).object();
    const QString error = report.value(QStringLiteral("error")).toString();
    const QString version = report.value(QStringLiteral("version")).toString();
    QStringList missing;
    for (const QJsonValue &name : report.value(QStringLiteral("missing")).toArray())
        missing << name.toString();
    if (report.isEmpty()) {
        v.reason = QStringLiteral("a página não respondeu à verificação");
    } else if (!error.isEmpty()) {
        v.reason = QStringLiteral("exceção ao carregar: ") + error.left(200);
    } else if (version.isEmpty()) {
        v.reason = QStringLiteral("falta WPP.version");
    } else if (!WaJsBundle::validVersion(version)) {
        v.reason = QStringLiteral("versão inválida (%1)").arg(version.left(100));
    } else if (!bundle.version.isEmpty() && version != bundle.version) {
        v.reason = QStringLiteral("o pacote diz %1 e o wa-js diz %2").arg(bundle.version, version);
    } else {
        v.bundle.version = version; // from here on, lines name it by it
        if (!missing.isEmpty())
            v.reason = missingText(missing);
    }
    if (!v.reason.isEmpty())
        return v;
    for (const QString &event : LibraryNames::events()) {
        if (!namesEvent(bundle.source, event)) {
            v.reason = QStringLiteral("falta o evento ") + event;
            return v;
        }
    }
    if (WaJsBundle::compareVersions(version, WaJsBundle::embeddedVersion()) <= 0) {
        v.reason = notNewerReason();
        return v;
    }
    v.outcome = Verdict::Outcome::Usable;
    return v;
}

QString WaJsCheck::notNewerReason()
{
    return QStringLiteral("não é mais novo que o embutido (%1)").arg(WaJsBundle::embeddedVersion());
}

QString WaJsCheck::hungReason(std::chrono::milliseconds limit)
{
    return QStringLiteral("o carregamento não terminou em %1 s").arg(std::max<qint64>(1, limit.count() / 1000));
}

QString WaJsCheck::crashedReason()
{
    return QStringLiteral("a página terminou ao carregá-lo");
}

QString WaJsCheck::usingLine(const WaJsBundle &bundle)
{
    return QStringLiteral("Usando o wa-js %1 da pasta de dados (%2).").arg(bundle.version, bundle.fileName);
}

QString WaJsCheck::refusedLine(const QString &label, const QString &reason)
{
    return QStringLiteral("wa-js %1 da pasta de dados recusado: %2. Usando o wa-js embutido %3.")
        .arg(label, reason, WaJsBundle::embeddedVersion());
}

QString WaJsCheck::uncheckedLine(const QString &label, const QString &reason)
{
    return QStringLiteral("wa-js %1 da pasta de dados não verificado: %2. Usando o wa-js embutido %3.")
        .arg(label, reason, WaJsBundle::embeddedVersion());
}
