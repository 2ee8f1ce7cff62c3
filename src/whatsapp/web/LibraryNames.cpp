/*
 * Keeps the names of library functions and events as fixed lists and turns two of them into a
 * script line for the page. pageTable() calls functions() and events() afresh, so a name added to
 * either reaches the page with no further change.
 */
#include "whatsapp/web/LibraryNames.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

QStringList LibraryNames::functions()
{
    return { QStringLiteral("on"), QStringLiteral("loader.onReady"), QStringLiteral("conn.isAuthenticated"),
        QStringLiteral("conn.isMainReady"), QStringLiteral("conn.getAuthCode"), QStringLiteral("conn.getMyUserId"),
        QStringLiteral("conn.logout"), QStringLiteral("conn.refreshQR"), QStringLiteral("chat.sendTextMessage"),
        QStringLiteral("chat.sendFileMessage"), QStringLiteral("chat.find"), QStringLiteral("chat.getMessageById"),
        QStringLiteral("contact.getPnLidEntry") };
}

QStringList LibraryNames::optionalFunctions()
{
    // These stay out of pageTable(): moving a name from here to functions() makes it one the
    // page's table lists as needed.
    return { QStringLiteral("conn.setKeepAlive"), QStringLiteral("conn.getBuildConstants") };
}

QStringList LibraryNames::events()
{
    return { QStringLiteral("conn.auth_code_change"), QStringLiteral("conn.authenticated"),
        QStringLiteral("conn.main_ready"), QStringLiteral("conn.logout"), QStringLiteral("conn.logout_reason"),
        QStringLiteral("conn.online"), QStringLiteral("conn.stream_info_changed"),
        QStringLiteral("conn.stream_mode_changed"), QStringLiteral("conn.qrcode_idle"),
        QStringLiteral("chat.msg_ack_change") };
}

QString LibraryNames::pageTable()
{
    const QJsonObject table { { QStringLiteral("functions"), QJsonArray::fromStringList(functions()) },
        { QStringLiteral("events"), QJsonArray::fromStringList(events()) } };
    // Compact JSON is also a valid JavaScript literal, so the text is assigned as it stands, with
    // no parsing in the page.
    return QStringLiteral("var libraryNames = ")
        + QString::fromUtf8(QJsonDocument(table).toJson(QJsonDocument::Compact)) + QStringLiteral(";");
}
