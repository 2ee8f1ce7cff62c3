/*
 * Subscribes to an engine's signals and turns them into lists a test can compare. Most signals
 * append one text to events, so their relative order can be checked; results, errors, pn/lid
 * entries and look-ups also keep their full structure in a list of their own. Recording starts at
 * construction, so anything emitted earlier is absent.
 */
#include "whatsapp/web/EngineRecorder.h"

namespace {

QString kindName(TWPPSendRequest::Kind kind)
{
    switch (kind) {
    case TWPPSendRequest::Kind::TextEx:
        return QStringLiteral("TextEx");
    case TWPPSendRequest::Kind::FileEx:
        return QStringLiteral("FileEx");
    case TWPPSendRequest::Kind::Text:
        return QStringLiteral("Text");
    case TWPPSendRequest::Kind::File:
        return QStringLiteral("File");
    }
    return {};
}

} // namespace

EngineRecorder::EngineRecorder(TWPPEngine *engine, QObject *parent)
    : QObject(parent)
{
    connect(engine, &TWPPEngine::initializing, this, [this] { events << QStringLiteral("initializing"); });
    connect(engine, &TWPPEngine::qrCodeChanged, this, [this](const QString &code) { events << "qr:" + code; });
    connect(engine, &TWPPEngine::loggedIn, this, [this] { events << QStringLiteral("loggedIn"); });
    connect(engine, &TWPPEngine::connected, this, [this] { events << QStringLiteral("connected"); });
    connect(engine, &TWPPEngine::disconnected, this, [this] { events << QStringLiteral("disconnected"); });
    connect(engine, &TWPPEngine::loggedOutByPhone, this, [this] { events << QStringLiteral("loggedOutByPhone"); });
    // The status is written as its enum number, so renumbering TStatusType changes the texts that
    // tests expect.
    connect(engine, &TWPPEngine::statusHint, this,
        [this](TStatusType status) { events << "status:" + QString::number(int(status)); });
    connect(engine, &TWPPEngine::myUserId, this, [this](const QString &id) { events << "me:" + id; });
    connect(
        engine, &TWPPEngine::sendResult, this, [this](TWPPSendRequest::Kind kind, const TResponsesendTextMessage &r) {
            results << r;
            events << QStringLiteral("result:%1:%2:%3:%4").arg(kindName(kind), r.SeuID).arg(r.Ack).arg(r.ID);
        });
    connect(engine, &TWPPEngine::sendError, this, [this](const TErrorResponseClass &e) {
        errors << e;
        // Only Seuid goes into the text, as in "error:42"; the other fields are read from errors.
        events << "error:" + e.Seuid;
    });
    connect(engine, &TWPPEngine::pnLidEntry, this, [this](const TPnLidEntryResponseClass &entry) {
        entries << entry;
        events << QStringLiteral("pnlid");
    });
    connect(engine, &TWPPEngine::messageLookedUp, this, [this](const QString &id, const TWPPEstadoMensagem &state) {
        lookUps << state;
        events << "lookup:" + id;
    });
    connect(engine, &TWPPEngine::warning, this,
        [this](const QString &error, const QString &info) { events << "warning:" + error + "|" + info; });
    connect(engine, &TWPPEngine::linkNotice, this, [this](const QString &text) { events << "notice:" + text; });
    // Not added to events, so exact comparisons of that list are unaffected by notices.
    connect(engine, &TWPPEngine::notice, this, [this](const QString &text) { notices << text; });
}

int EngineRecorder::countPrefix(const QString &prefix) const
{
    // Longer words match too: "result:Text" also counts "result:TextEx:...", so end the prefix
    // with a colon to count a single kind.
    return int(std::count_if(events.cbegin(), events.cend(), [&](const QString &e) { return e.startsWith(prefix); }));
}

void EngineRecorder::clear()
{
    // The connections stay, so recording goes on after this; clearing the lists together keeps the
    // structured ones in step with events.
    events.clear();
    results.clear();
    errors.clear();
    entries.clear();
    lookUps.clear();
    notices.clear();
}
