#pragma once

#include <QString>

// A wa-js bundle the engines may put into WhatsApp Web: the one built into the program, or a newer one
// an administrator left in the data folder's wa-js subfolder (WaJsFolder).
struct WaJsBundle
{
    QString source; // the script
    QString version; // empty until the page says it (a bare file)
    QString fileName; // its file in the data folder; empty: the built-in one

    bool builtIn() const { return fileName.isEmpty(); }
    // As the versions line says it: "4.7.0 da pasta de dados", "4.6.0 embutido".
    QString description() const;

    static WaJsBundle embedded(); // the pinned bundle compiled into the program
    static QString embeddedVersion();

    // Dotted numbers compared part by part (a missing part counts as 0), then a pre-release
    // ("-beta.1") below its release. Negative, zero or positive, as a is below, equal to or above b.
    static int compareVersions(const QString &a, const QString &b);
    static bool validVersion(const QString &version); // "4.7.0", "4.7.0-beta.1"
};
