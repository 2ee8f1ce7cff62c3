#include "whatsapp/web/WaJsBundle.h"

#include "whatsapp/web/PageScripts.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QStringList>

namespace {

// Identifiers of a pre-release compare as numbers when both are, a number below a word (as npm does).
int compareIdentifiers(const QStringList &a, const QStringList &b)
{
    for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i) {
        bool numberA = false;
        bool numberB = false;
        const qulonglong na = a.at(i).toULongLong(&numberA);
        const qulonglong nb = b.at(i).toULongLong(&numberB);
        if (numberA && numberB) {
            if (na != nb)
                return na < nb ? -1 : 1;
        } else if (numberA != numberB) {
            return numberA ? -1 : 1;
        } else if (const int c = a.at(i).compare(b.at(i)); c != 0) {
            return c < 0 ? -1 : 1;
        }
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace

QString WaJsBundle::description() const
{
    return version + (builtIn() ? QStringLiteral(" embutido") : QStringLiteral(" da pasta de dados"));
}

WaJsBundle WaJsBundle::embedded()
{
    WaJsBundle bundle;
    bundle.source = QString::fromUtf8(WPPPageScripts::resource(QStringLiteral(":/dravolen/web/wppconnect-wa.js")));
    bundle.version = embeddedVersion();
    return bundle;
}

QString WaJsBundle::embeddedVersion()
{
    static const QString version = QJsonDocument::fromJson(WPPPageScripts::resource(
        QStringLiteral(":/dravolen/web/wppconnect-wa.package.json")))[QStringLiteral("version")]
                                       .toString();
    return version;
}

bool WaJsBundle::validVersion(const QString &version)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9}){0,3}(-[0-9A-Za-z.-]+)?$"));
    return version.size() <= 64 && pattern.match(version).hasMatch();
}

int WaJsBundle::compareVersions(const QString &a, const QString &b)
{
    const auto split = [](const QString &version) {
        const qsizetype dash = version.indexOf(u'-');
        return std::make_pair(version.left(dash < 0 ? version.size() : dash).split(u'.'),
            dash < 0 ? QStringList() : version.mid(dash + 1).split(u'.'));
    };
    const auto [releaseA, preA] = split(a);
    const auto [releaseB, preB] = split(b);
    for (qsizetype i = 0; i < std::max(releaseA.size(), releaseB.size()); ++i) {
        const qulonglong na = releaseA.value(i).toULongLong();
        const qulonglong nb = releaseB.value(i).toULongLong();
        if (na != nb)
            return na < nb ? -1 : 1;
    }
    if (preA.isEmpty() || preB.isEmpty())
        return preA.isEmpty() == preB.isEmpty() ? 0 : (preA.isEmpty() ? 1 : -1);
    return compareIdentifiers(preA, preB);
}
