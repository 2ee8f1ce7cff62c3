#pragma once

#include <functional>

class QSqlDriver;
class QVariant;

// How the watchdog breaks off a blocked call of the driver's client library from another thread,
// built on the connection's own thread from its native handles (QSqlDriver::handle(), and for ODBC
// the statement's handle):
// - PostgreSQL and MariaDB: shutdown() of the connection's socket (PQcancel and KILL QUERY would
//   themselves wait on a server that does not answer);
// - Firebird: fb_cancel_operation with fb_cancel_abort;
// - ODBC: SQLCancel on the statement, when there is one.
// The symbols are resolved from the client library the driver has already loaded. Empty when the
// driver has no such primitive (SQLite) or the handle is not open. The function must only be called
// while the handle is alive.
std::function<void()> InterrupcaoNativa(const QSqlDriver *driver, const QVariant &instrucao);
