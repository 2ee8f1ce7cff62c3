#pragma once

#include "whatsapp/web/WaJsBundle.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The data folder's wa-js subfolder, where an administrator leaves a bundle newer than the built-in
// one: a bare `wppconnect-wa.js`, or npm package tarballs `wppconnect-wa-js-<version>.tgz` as `npm
// pack` writes them. Others may write there: only regular files are read, never through a link, and
// none larger than maxBytes; whatever cannot be used is refused with a reason, never trusted.
namespace WaJsFolder {

constexpr qint64 maxBytes = 64 * 1024 * 1024;
inline const QString bareName = QStringLiteral("wppconnect-wa.js");
inline const QString asideSuffix = QStringLiteral(".recusado");

// One file of the folder, or given to the install command, as read.
struct Candidate
{
    QString fileName;
    WaJsBundle bundle; // source, and the version a tarball says; fileName set
    QString refusal; // why it cannot be used; empty: it can go to the page's check
    QByteArray bytes; // the file as it was read (readFile only): what the install command copies

    // Its version, else its file name: how a line names it.
    QString label() const { return bundle.version.isEmpty() ? fileName : bundle.version; }
};

bool isTarballName(const QString &fileName);

// The candidates in folder (a missing folder has none), tarballs in no particular order.
QList<Candidate> read(const QString &folder);

// A file given by path, by the name it will have in the folder: a tarball under its package's
// version, anything else as the bare bundle.
Candidate readFile(const QString &path);

// What a tarball or bare file holds (fileName decides which it is).
Candidate parse(const QString &fileName, const QByteArray &bytes);

// Renames fileName to fileName + asideSuffix, replacing an older one; false with the system's
// reason when it cannot.
bool putAside(const QString &folder, const QString &fileName, QString *error);

} // namespace WaJsFolder
