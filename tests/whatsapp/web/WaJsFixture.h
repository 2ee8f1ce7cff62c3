#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// wa-js bundles and npm tarballs for the tests, made here from the pinned bundle and the stand-in's
// script: no network.
namespace WaJsFixture {

// The pinned bundle, saying `version` as WPP.version (the rest is the pinned library).
QByteArray pinned(const QString &version);
// The pinned bundle as version, without the function at path below WPP ("chat.find").
QByteArray withoutFunction(const QString &version, const QString &path);
// The pinned bundle as version, its text no longer naming event.
QByteArray withoutEvent(const QString &version, const QString &event);
// The stand-in's WPP as a library saying version: injected into a blank page on the stand-in's origin it
// is WhatsApp Web with that library, getting ready as the address's "ready"/"unready" say.
QByteArray standin(const QString &version);

QByteArray packageJson(const QString &name, const QString &version);
// A gzip-compressed tar of the entries (path, contents), as npm pack writes one.
QByteArray tarball(const QList<QPair<QString, QByteArray>> &entries);
// An npm package of @wppconnect/wa-js at version with bundle as package/dist/wppconnect-wa.js.
QByteArray package(const QString &version, const QByteArray &bundle);

bool write(const QString &path, const QByteArray &contents);

} // namespace WaJsFixture
