#pragma once

#include <QString>
#include <QStringList>

// What bridge.js uses of the wa-js library, in one table: the blank-page check of a bundle, the
// bridge's own check at its start (the table goes into the page ahead of it) and the tests read it.
// A change to what the bridge calls or listens to belongs here too.
namespace LibraryNames {

// Paths below WPP of the functions the bridge calls ("chat.sendTextMessage").
QStringList functions();

// Those it calls only when the library has them, and does without otherwise: never a reason to refuse
// a bundle.
QStringList optionalFunctions();

// The events the bridge listens to ("conn.authenticated"). wa-js keeps no list of them at run time,
// so a bundle is checked by its text naming each one as a string.
QStringList events();

// The table as a script for the page: `var libraryNames = {functions: [...], events: [...]};`.
QString pageTable();

} // namespace LibraryNames
