// Over 500 lines on purpose: every case runs on both browser engines against the stand-in page, which
// this program serves once for all of them.

#include "whatsapp/web/TestWebEngine.h"

#include "platform/MemoriaProcesso.h"
#include "whatsapp/navegador/DevToolsChannel.h"
#include "whatsapp/navegador/TWPPNavegadorEngine.h"
#include "whatsapp/web/EnginePage.h"
#include "whatsapp/web/EngineRecorder.h"
#include "whatsapp/web/EngineRows.h"
#include "whatsapp/web/LibraryNames.h"
#include "whatsapp/web/TWPPWebEngine.h"
#include "whatsapp/web/WaJsBundle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <qtwebenginecoreglobal.h>
#include <qtwebenginecoreversion.h>

#include <array>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <signal.h>
#endif

using namespace std::chrono_literals;

// Page loads in a shared, busy machine can take a while; nothing here waits on a fixed time.
#define WAIT_FOR(cond) QTRY_VERIFY_WITH_TIMEOUT(cond, 60000)

using standin::kUser;
using standin::sessionQuery;

// Starts a page engine on a local test page, makes it do something and checks what it reported,
// which a recorder attached to it keeps as event strings, results and errors. A case typically
// waits for an event, changes the page's behaviour with script through js(), calls the engine and
// compares the records. init() gives the case an empty profile folder, and cleanup() destroys
// recorder and engine before deleting it. The global value navegador decides which engine class
// makeEngine() builds and how the helpers reach its page or process. js(), roundTrip() and login()
// use the current engine, so it has to be started first.
TestWebEngine::TestWebEngine() = default;
TestWebEngine::~TestWebEngine() = default;

// Fills QtTest's global table, and QtTest then runs a test function once per global row, times the
// rows of its own _data function. navegador() reads a bool column of that name from it, so the
// column has to keep both name and type.
void TestWebEngine::initTestCase_data()
{
    engineRows();
}

// The macro declares a local variable named after the column, which hides this method inside its
// own body. It works only while a test runs, since that is when QtTest has a current global row.
bool TestWebEngine::navegador() const
{
    QFETCH_GLOBAL(bool, navegador);
    return navegador;
}

QString TestWebEngine::browserExecutable()
{
    return TWPPNavegadorEngine::findBrowser(QString());
}

// QtTest runs this once before the test functions and executes none of them if it fails, so a
// server that cannot listen stops the whole run here. The server then stays up between cases,
// which is why counts taken from it must be compared with an earlier reading.
void TestWebEngine::initTestCase()
{
    registerWPPMetaTypes();
    QVERIFY(m_server.listen());
}

// Runs before every data row, so a login stored by one case cannot make the next one come up
// connected. A case that restarts its engine keeps the same folder, as
// restartOnTheSameProfileKeepsTheLogin() needs.
void TestWebEngine::init()
{
    m_profile = std::make_unique<QTemporaryDir>();
    QVERIFY(m_profile->isValid());
}

// QtTest calls this after a failed or skipped row as well, when a case may have left before making
// an engine; resetting an empty pointer does nothing.
void TestWebEngine::cleanup()
{
    // The recorder was built on a plain pointer to the engine, so it goes first. The engine must
    // be gone before the folder is removed, because its browser keeps files open and writes there.
    m_recorder.reset();
    m_engine.reset();
    // The browser still writes into the profile for a moment after its page and profile are gone.
    const QString folder = m_profile->path();
    // Removal can fail halfway, or the browser can create a file again just after it, so both the
    // removal and the absence of the folder are tried again until they hold, for up to 30 s.
    QTRY_VERIFY_WITH_TIMEOUT(QDir(folder).removeRecursively() && !QDir(folder).exists(), 30000);
    m_profile.reset();
}

// Builds the options for the common case and hands them to the other overload. The first limit is
// how long a queued call waits for a ready page, the second how long a send is followed for its
// acknowledgement, and maxQueued how many calls may wait at once.
void TestWebEngine::startEngine(const QString &pathAndQuery, std::chrono::milliseconds readyTimeout,
    std::chrono::milliseconds followUpTimeout, int maxQueued, bool injectLibrary)
{
    TWPPPageEngine::Options options = standinOptions(pathAndQuery);
    options.injectLibrary = injectLibrary;
    options.readyTimeout = readyTimeout;
    options.followUpTimeout = followUpTimeout;
    options.maxQueued = maxQueued;
    startEngine(options);
}

// Everything the page reported before this call has arrived once the answer to getMe has: the
// channel keeps its messages in order.
void TestWebEngine::roundTrip()
{
    // Answers to earlier calls are still on record, so the wait is for one more than there were:
    // with 1 counted here it ends at 2. The prefix also matches the empty number that a page
    // without a login answers with.
    const int before = m_recorder->countPrefix(QStringLiteral("me:"));
    m_engine->getMe();
    WAIT_FOR(m_recorder->countPrefix(QStringLiteral("me:")) > before);
}

// The script's value comes back as a QVariant, so a page object can be read with toMap() and a
// number with toInt(). It runs in whatever page is loaded at that moment, which matters right
// after a reload.
QVariant TestWebEngine::js(const QString &script)
{
    return evaluateInPage(m_engine.get(), script);
}

// Causes a load the engine did not start itself, through the browser's reload action or the page's
// own script. It returns before the new page is there, so callers wait for a new event or for
// Standin.loads() to grow.
void TestWebEngine::reloadPage()
{
    if (!navegador()) {
        static_cast<TWPPWebEngine *>(m_engine.get())->page()->triggerAction(QWebEnginePage::Reload);
        return;
    }
    js(QStringLiteral("location.reload()"));
}

void TestWebEngine::loadPage(const QUrl &address)
{
    if (!navegador()) {
        static_cast<TWPPWebEngine *>(m_engine.get())->page()->load(address);
        return;
    }
    js(QStringLiteral("location.href = %1")
            .arg(QString::fromUtf8(QJsonDocument(QJsonArray { address.toString() }).toJson(QJsonDocument::Compact))
                     .mid(1)
                     .chopped(1)));
}

// The two engines give different processes: the embedded one the page's renderer, the other the
// browser process behind its channel. Without a channel the answer is -1, which must not reach
// kill(), where it means every process the user may signal.
qint64 TestWebEngine::rendererPid() const
{
    if (!navegador())
        return static_cast<TWPPWebEngine *>(m_engine.get())->page()->renderProcessPid();
    DevToolsChannel *channel = static_cast<TWPPNavegadorEngine *>(m_engine.get())->channel();
    return channel ? channel->pid() : -1;
}

QVariant TestWebEngine::jsIn(QWebEnginePage *page, const QString &script)
{
    return evaluateInPage(page, script);
}

// Waits for the ready page, then scans, and ends at the number, which is the last report of a
// login: loggedIn and connected are on record by then. A failed wait returns only from this
// helper, so callers check QTest::currentTestFailed() before going on.
void TestWebEngine::login(const QString &user)
{
    WAIT_FOR(m_engine->isPageReady());
    js(QStringLiteral("Standin.scan('%1')").arg(user));
    WAIT_FOR(m_recorder->events.contains("me:" + user));
}

// TextEx is a kind the engine follows until it is acknowledged, and seuID comes back in the result
// or error, so a case can tell its sends apart. The options are the inside of a JavaScript object
// literal, not JSON: the key has no quotes.
TWPPSendRequest TestWebEngine::textRequest(const QString &seuID)
{
    TWPPSendRequest r;
    r.kind = TWPPSendRequest::Kind::TextEx;
    r.address = kUser;
    r.text = QStringLiteral("Pedido 42 faturado");
    r.options = QStringLiteral("createChat: true");
    r.seuID = seuID;
    r.seuID2 = QStringLiteral("0");
    return r;
}

// With ready=manual the page loads but is not ready until Standin.becomeReady() is called, which
// opens a gap in which a send can be seen waiting. The send must then go out once, without being
// asked for again.
void TestWebEngine::callsWaitForTheReadyPage()
{
    startEngine(sessionQuery(QStringLiteral("&ready=manual")));
    m_engine->send(textRequest(QStringLiteral("7")));
    QVERIFY(!m_engine->isPageReady());

    // The page is loaded and the library defined, but not ready: nothing has been sent yet.
    WAIT_FOR(js(QStringLiteral("typeof Standin")).toString() == QLatin1String("object"));
    QCOMPARE(js(QStringLiteral("Standin.sentCount()")).toInt(), 0);
    QCOMPARE(m_recorder->countPrefix(QStringLiteral("result:")), 0);

    js(QStringLiteral("Standin.becomeReady()"));
    WAIT_FOR(m_recorder->countPrefix(QStringLiteral("result:")) == 1);
    // A result is recorded as kind, seuID, acknowledgement and message id, joined by colons. Here
    // that is TextEx, 7, 1 and an id starting with true_ and the chat; the rest of the id is left
    // unchecked.
    QVERIFY(m_recorder->events.last().startsWith(QStringLiteral("result:TextEx:7:1:true_") + kUser));
    QCOMPARE(js(QStringLiteral("Standin.sentCount()")).toInt(), 1);
    QVERIFY(m_recorder->errors.isEmpty());
}

// Two ways for a waiting call to fail, told apart by their order: the call that finds the queue
// full fails first, and the one that got the place fails when its waiting time ends.
void TestWebEngine::callsFailWhenThePageNeverGetsReady()
{
    // Ready limit 1.5 s, follow-up 60 s, room for one call. Send 7 takes the place, so 8 is turned
    // away with status 503 while 7 is still waiting, and 7 follows after its 1.5 s.
    startEngine(sessionQuery(QStringLiteral("&ready=manual")), 1500ms, 60s, 1);
    m_engine->send(textRequest(QStringLiteral("7")));
    m_engine->send(textRequest(QStringLiteral("8"))); // the queue holds one call

    WAIT_FOR(m_recorder->errors.size() == 1);
    QCOMPARE(m_recorder->errors.at(0).Seuid, QStringLiteral("8"));
    QCOMPARE(m_recorder->errors.at(0).statusCode, 503);

    WAIT_FOR(m_recorder->errors.size() == 2);
    const TErrorResponseClass &late = m_recorder->errors.at(1);
    QCOMPARE(late.Seuid, QStringLiteral("7"));
    QCOMPARE(late.Seuid2, QStringLiteral("0"));
    QCOMPARE(late.RetEvent, QStringLiteral("sendTextMessageEx"));
    QVERIFY(late.Error.contains(QStringLiteral("pronto")));
    QCOMPARE(m_engine->pendingCalls(), 0);

    // A page that gets ready afterwards is not sent what was already given up. The calls gave up on
    // a clock of their own: the page may still be loading.
    WAIT_FOR(js(QStringLiteral("typeof Standin")).toString() == QLatin1String("object"));
    js(QStringLiteral("Standin.becomeReady()"));
    WAIT_FOR(m_engine->isPageReady());
    roundTrip();
    QCOMPARE(js(QStringLiteral("Standin.sentCount()")).toInt(), 0);
    QCOMPARE(m_recorder->countPrefix(QStringLiteral("result:")), 0);
}

// Follows a link from the first code to the connection. A new code replaces the one on show, and a
// request for it reports the current one again, hence two entries for qr-2.
void TestWebEngine::linkByQrCode()
{
    startEngine(QStringLiteral("/"));
    WAIT_FOR(m_recorder->events.contains(QStringLiteral("qr:qr-1")));
    QCOMPARE(m_recorder->events.first(), QStringLiteral("initializing"));
    QCOMPARE(m_recorder->count(QStringLiteral("connected")), 0);

    js(QStringLiteral("Standin.showQr('qr-2')"));
    WAIT_FOR(m_recorder->events.contains(QStringLiteral("qr:qr-2")));
    m_engine->requestQrCode(); // asks again for the code on show
    WAIT_FOR(m_recorder->count(QStringLiteral("qr:qr-2")) == 2);

    // Drops the codes recorded so far, so the list compared below holds just the reports of the
    // scan. It begins with an empty code, which takes the old one off the screen before the login
    // is reported.
    m_recorder->clear();
    js(QStringLiteral("Standin.scan('%1')").arg(kUser));
    WAIT_FOR(m_recorder->events.contains("me:" + kUser));
    const QStringList expected { QStringLiteral("qr:"), QStringLiteral("loggedIn"), QStringLiteral("connected"),
        "me:" + kUser };
    QCOMPARE(m_recorder->events, expected);

    // Once linked, asking for a code changes nothing.
    m_engine->requestQrCode();
    roundTrip();
    // The one entry is the empty code from the scan, recorded since the clear above. A second
    // would be an answer to the request just made, and roundTrip() has ensured that it would have
    // arrived.
    QCOMPARE(m_recorder->countPrefix(QStringLiteral("qr:")), 1);
}

void TestWebEngine::sendComesBackWithCorrelation_data()
{
    QTest::addColumn<bool>("file");
    QTest::newRow("text") << false;
    QTest::newRow("file") << true;
}

// Follows one send both ways: the caller's three identifiers must return unchanged with the
// result, and the text or file must reach the page byte for byte. Text and file share the checks
// on the result and differ in what the page received.
void TestWebEngine::sendComesBackWithCorrelation()
{
    QFETCH(bool, file);
    startEngine(sessionQuery());
    WAIT_FOR(m_recorder->events.contains(QStringLiteral("connected")));

    // A record identifier above 2^53: it must never become a JavaScript number on the way.
    TWPPSendRequest r = textRequest(QStringLiteral("9007199254740993"));
    r.seuID2 = QStringLiteral("1");
    r.seuID3 = QStringLiteral("x3");
    // Double and single quotes, the end of a call, a comment mark, a backslash and characters
    // outside ASCII: pasted into a script without escaping, this text would end the string early
    // or arrive changed.
    r.text = QStringLiteral("Olá \"cliente\" ');alert(1);// \\ ✓");
    if (file) {
        r.kind = TWPPSendRequest::Kind::FileEx;
        r.fileName = QStringLiteral("boleto 'março'.pdf");
        r.mimeType = QStringLiteral("application/pdf");
        // The length is given because the data holds a zero byte, at which a plain C string would
        // end. It counts 9 bytes for the header with its line break, 2 for the binary bytes and 7
        // for " binary", 18 in all; it has to follow any change of the text.
        r.fileData = QByteArray("%PDF-1.4\n\x00\xff binary", 18);
    }
    m_engine->send(r);
    WAIT_FOR(m_recorder->results.size() == 1);

    // A file send is answered without "to": the chat is the one the send was made to.
    const TResponsesendTextMessage &result = m_recorder->results.at(0);
    // A JavaScript number cannot hold this value: 9007199254740993 would be rounded to
    // 9007199254740992. The comparison therefore fails if the identifier is handled as a number
    // anywhere on the way.
    QCOMPARE(result.SeuID, QStringLiteral("9007199254740993"));
    QCOMPARE(result.Seuid2, QStringLiteral("1"));
    QCOMPARE(result.Seuid3, QStringLiteral("x3"));
    QCOMPARE(result.Ack, 1.0);
    QCOMPARE(result.ID, QStringLiteral("true_%1_MSG1").arg(kUser));
    QCOMPARE(result.chatid, kUser);
    QCOMPARE(result.Telefone, QStringLiteral("5511999998888"));
    QVERIFY(m_recorder->events.last().startsWith(file ? QStringLiteral("result:FileEx:9007199254740993:1:")
                                                      : QStringLiteral("result:TextEx:9007199254740993:1:")));

    // What reached the page is the data itself, quotes and all.
    const QVariantMap sent = js(QStringLiteral("Standin.lastSent()")).toMap();
    QCOMPARE(sent.value(QStringLiteral("to")).toString(), kUser);
    const QVariantMap options = sent.value(QStringLiteral("options")).toMap();
    if (file) {
        QCOMPARE(sent.value(QStringLiteral("kind")).toString(), QStringLiteral("file"));
        // The file travels as a data URL, its MIME type in front and its bytes in base64, so the
        // zero byte and the 0xff survive a channel made for text. Name and type are repeated in
        // the options, and the message text becomes the caption.
        QCOMPARE(sent.value(QStringLiteral("content")).toString(),
            QStringLiteral("data:application/pdf;base64,") + QString::fromLatin1(r.fileData.toBase64()));
        QCOMPARE(options.value(QStringLiteral("filename")).toString(), r.fileName);
        QCOMPARE(options.value(QStringLiteral("mimetype")).toString(), r.mimeType);
        QCOMPARE(options.value(QStringLiteral("caption")).toString(), r.text);
    } else {
        QCOMPARE(sent.value(QStringLiteral("kind")).toString(), QStringLiteral("text"));
        QCOMPARE(sent.value(QStringLiteral("content")).toString(), r.text);
        QCOMPARE(options.value(QStringLiteral("createChat")).toBool(), true);
    }
    QCOMPARE(m_engine->pendingCalls(), 0);
}

void TestWebEngine::ackZeroSettlesOnce_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QList<int>>("acks"); // acknowledgement changes the page reports, in order
    QTest::addColumn<int>("settlingAck");

    QTest::newRow("ack 2 settles, ack 3 after it raises nothing") << "ack0" << QList<int> { 2, 3 } << 2;
    // WhatsApp Web reports no change to 0 (nor a failure: see failedSendIsFoundByTheLookUp).
    QTest::newRow("0 is no event, 1 settles, 2 after it raises nothing") << "ack0" << QList<int> { 0, 1, 2 } << 1;
    // In this mode the acknowledgement comes before the answer to the send, so the send settles at
    // 1. The 2 reported afterwards must not raise another result, which is why the expected value
    // is 1 and not 2.
    QTest::newRow("ack overtaking the answer") << "early" << QList<int> { 2 } << 1;
}

// A send answered with acknowledgement 0 is not yet a result; the first change above 0 makes it
// one, and later changes add nothing. With 0, 1, 2 the recorded result has acknowledgement 1 and
// stays the only one.
void TestWebEngine::ackZeroSettlesOnce()
{
    QFETCH(QString, mode);
    QFETCH(QList<int>, acks);
    QFETCH(int, settlingAck);

    startEngine(sessionQuery());
    WAIT_FOR(m_recorder->events.contains(QStringLiteral("connected")));
    js(QStringLiteral("Standin.setSendMode('%1')").arg(mode));
    m_engine->send(textRequest(QStringLiteral("42")));
    WAIT_FOR(js(QStringLiteral("Standin.sentCount()")).toInt() == 1);
    roundTrip(); // the send's own answer is in

    const QString id = QStringLiteral("true_%1_MSG1").arg(kUser);
    // Checked for this mode alone: in the early mode the result may already be on record here. An
    // answer with 0 must still be waiting.
    if (mode == QLatin1String("ack0"))
        QCOMPARE(m_recorder->results.size(), 0);
    for (int ack : std::as_const(acks))
        js(QStringLiteral("Standin.ack('%1', %2)").arg(id).arg(ack));
    // A missing second result cannot be waited for. The round trip puts a later message behind the
    // acknowledgements, so once it is answered, whatever they caused has been recorded.
    roundTrip();

    QCOMPARE(m_recorder->results.size(), 1);
    QCOMPARE(m_recorder->results.at(0).Ack, double(settlingAck));
    QCOMPARE(m_recorder->results.at(0).SeuID, QStringLiteral("42"));
    QCOMPARE(m_recorder->results.at(0).ID, id);
    QCOMPARE(m_engine->followedSends(), 0);
    QVERIFY(m_recorder->errors.isEmpty());
}

// The rows run from a known code to none at all. A known code gets a sentence with the code in
// parentheses, an unknown one is shown next to the library's own message, and an error without a
// code gives just its message.
void TestWebEngine::refusedSend_data()
{
    QTest::addColumn<QString>("setup"); // script that makes the stand-in refuse
    QTest::addColumn<QString>("error"); // the error response's text, also the console's
    QTest::addColumn<QString>("reason"); // WhatsApp's own code, kept for the dispatch

    QTest::newRow("rejected, known code")
        << "Standin.setSendMode('reject'); Standin.setRejection('chat_not_found', 'Chat not found')"
        << "Conversa não encontrada: o número não tem WhatsApp ou não pôde ser localizado (chat_not_found)"
        << "chat_not_found";
    QTest::newRow("rejected, code unknown to us")
        << "Standin.setSendMode('reject'); Standin.setRejection('brand_new_code', 'Something new')"
        << "Erro do WhatsApp Web: brand_new_code - Something new"
        << "brand_new_code";
    QTest::newRow("rejected by a plain error")
        << "Standin.setSendMode('reject'); Standin.setRejection(null, 'x is undefined')"
        << "Erro do WhatsApp Web: x is undefined"
        << "";
    // The library's chat look-up fails so, without a code, when it can neither find nor make the chat.
    QTest::newRow("no chat for the address, plain error")
        << QStringLiteral("Standin.setUnreachable('%1')").arg(kUser)
        << "Conversa não encontrada: o número não tem WhatsApp ou não pôde ser localizado (chat_not_found)"
        << "chat_not_found";
    // Answered, not rejected, and still not sent: the send result carries the error.
    QTest::newRow("send result ERROR_NETWORK") << "Standin.setSendMode('ack0'); Standin.setSendResult('ERROR_NETWORK')"
                                               << "Falha de rede ao enviar a mensagem (ERROR_NETWORK)"
                                               << "ERROR_NETWORK";
    QTest::newRow("send result unknown to us") << "Standin.setSendResult('ERROR_SOMETHING_NEW')"
                                               << "O WhatsApp Web não enviou a mensagem (ERROR_SOMETHING_NEW)"
                                               << "ERROR_SOMETHING_NEW";
}

// Sends the same refused message twice, first as a kind that is followed and then as one that is
// not. The first must give an error response with the caller's identifiers, the second a warning
// with the same text.
void TestWebEngine::refusedSend()
{
    QFETCH(QString, setup);
    QFETCH(QString, error);
    QFETCH(QString, reason);
    startEngine(sessionQuery());
    WAIT_FOR(m_recorder->events.contains(QStringLiteral("connected")));
    js(setup);

    TWPPSendRequest r = textRequest(QStringLiteral("42"));
    r.kind = TWPPSendRequest::Kind::FileEx;
    r.fileName = QStringLiteral("a.txt");
    r.mimeType = QStringLiteral("text/plain");
    r.fileData = "x";
    m_engine->send(r);
    WAIT_FOR(m_recorder->errors.size() == 1);
    const TErrorResponseClass &e = m_recorder->errors.at(0);
    QCOMPARE(e.Seuid, QStringLiteral("42"));
    QCOMPARE(e.Seuid2, QStringLiteral("0"));
    QCOMPARE(e.RetEvent, QStringLiteral("sendFileMessageEx"));
    QCOMPARE(e.chatid, kUser);
    QCOMPARE(e.Error, error);
    QCOMPARE(e.Motivo, reason);
    // 400 marks a send that WhatsApp Web itself refused. Calls that could not be carried out,
    // because the queue was full or the page was lost, come back with 503 in the other cases.
    QCOMPARE(e.statusCode, 400);
    QVERIFY(m_recorder->results.isEmpty());
    // In the rows where the send was answered with a bad send result, it could still be followed
    // for an acknowledgement. Nothing may be left, or a timeout warning would come after the
    // error.
    QCOMPARE(m_engine->followedSends(), 0);

    // A send that is not followed up has no correlation to return: its refusal is a warning.
    r.kind = TWPPSendRequest::Kind::Text;
    m_engine->send(r);
    WAIT_FOR(m_recorder->countPrefix(QStringLiteral("warning:")) == 1);
    // Warnings are recorded as text, a bar and a detail. For a send without correlation the detail
    // is the chat, the one thing left by which to recognise it.
    QCOMPARE(m_recorder->events.last(), QStringLiteral("warning:") + error + u'|' + kUser);
    QCOMPARE(m_recorder->errors.size(), 1);
    QVERIFY(m_recorder->results.isEmpty());
}

void TestWebEngine::sendThatNeverSettles_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("answer never comes") << "never";
    QTest::newRow("ack stays at 0") << "ack0";
}

// Reaches the follow-up limit in two ways: the page does not answer the send at all, or it answers
// with 0 and reports no change. Both must end in the same warning and the same empty bookkeeping.
void TestWebEngine::sendThatNeverSettles()
{
    QFETCH(QString, mode);
    // The follow-up limit is cut to 1.5 s and the ready limit left at 60 s, so the timeout seen
    // below belongs to the follow-up and not to the wait for the page.
    startEngine(sessionQuery(), 60s, 1500ms);
    WAIT_FOR(m_recorder->events.contains(QStringLiteral("connected")));
    js(QStringLiteral("Standin.setSendMode('%1')").arg(mode));
    m_engine->send(textRequest(QStringLiteral("42")));

    // Followed for a while, then dropped with a warning: neither a result nor an error, which would
    // both move the record, and nothing left behind.
    WAIT_FOR(m_recorder->countPrefix(QStringLiteral("warning:")) == 1);
    QCOMPARE(m_recorder->events.last(), QStringLiteral("warning:O WhatsApp Web não confirmou o envio a tempo|ID 42"));
    QVERIFY(m_recorder->results.isEmpty());
    QVERIFY(m_recorder->errors.isEmpty());
    QCOMPARE(m_engine->pendingCalls(), 0);
    QCOMPARE(m_engine->followedSends(), 0);

    // An ack arriving after that is nobody's any more.
    js(QStringLiteral("Standin.ack('true_%1_MSG1', 2)").arg(kUser));
    roundTrip();
    QVERIFY(m_recorder->results.isEmpty());
}

// Besides the complete answer, the rows leave out one part, several parts or all of them. A part
// that is absent must be told by its flag, not by an error or by a value of another part.
void TestWebEngine::lookUpWithFieldsMissing_data()
{
    QTest::addColumn<QString>("answer"); // JSON the page answers with
    QTest::addColumn<bool>("hasLid");
    QTest::addColumn<bool>("hasPhone");
    QTest::addColumn<bool>("hasContact");
    QTest::addColumn<QString>("pushname");
    QTest::addColumn<QString>("name");

    QTest::newRow("everything") << R"({"lid":{"id":"123456789","server":"lid","_serialized":"123456789@lid"},
               "phoneNumber":{"id":"5511999998888","server":"c.us","_serialized":"5511999998888@c.us"},
               "contact":{"pushname":"Maria","name":"Maria Silva"}})"
                                << true << true << true << "Maria"
                                << "Maria Silva";
    QTest::newRow("no lid") << R"({"phoneNumber":{"id":"5511999998888","_serialized":"5511999998888@c.us"},
                                   "contact":{"name":"Maria Silva"}})"
                            << false << true << true << ""
                            << "Maria Silva";
    QTest::newRow("no contact") << R"({"lid":{"id":"1","_serialized":"1@lid"}})" << true << false << false << ""
                                << "";
    QTest::newRow("empty answer") << "{}" << false << false << false << ""
                                  << "";
}

void TestWebEngine::lookUpWithFieldsMissing()
{
    QFETCH(QString, answer);
    QFETCH(bool, hasLid);
    QFETCH(bool, hasPhone);
    QFETCH(bool, hasContact);
    QFETCH(QString, pushname);
    QFETCH(QString, name);

    startEngine(sessionQuery());
    WAIT_FOR(m_recorder->events.contains(QStringLiteral("connected")));
    // The rows are written over several lines, and the answer is pasted into a one-line script, so
    // it is parsed and written compactly first. A row with broken JSON gives an empty array here,
    // which the next check catches before the page is involved.
    const QByteArray compact = QJsonDocument::fromJson(answer.toUtf8()).toJson(QJsonDocument::Compact);
    QVERIFY(!compact.isEmpty());
    // Both values go into a single arg() call, which replaces the markers in one pass. In two
    // calls, a percent sign followed by a digit inside the first value would be taken for a marker
    // by the second.
    js(QStringLiteral("Standin.setPnLid('%1', %2)").arg(kUser, QString::fromUtf8(compact)));

    m_engine->getPnLidEntry(kUser);
    WAIT_FOR(m_recorder->entries.size() == 1);
    const TPnLidEntryResponseClass &entry = m_recorder->entries.at(0);
    QCOMPARE(entry.hasLid, hasLid);
    QCOMPARE(entry.hasPhoneNumber, hasPhone);
    QCOMPARE(entry.hasContact, hasContact);
    QCOMPARE(entry.contact.pushname, pushname);
    QCOMPARE(entry.contact.name, name);
    if (hasLid)
        QVERIFY(entry.lid._serialized.endsWith(QStringLiteral("@lid")));
    if (hasPhone) {
        QCOMPARE(entry.phoneNumber._serialized, kUser);
        QCOMPARE(entry.phoneNumber.id, QStringLiteral("5511999998888"));
    }

    // A look-up WhatsApp Web refuses is a warning naming the address.
    m_engine->getPnLidEntry(QStringLiteral("0@c.us"));
    WAIT_FOR(m_recorder->countPrefix(QStringLiteral("warning:")) == 1);
    QVERIFY(m_recorder->events.last().endsWith(QStringLiteral("|0@c.us")));
    // The refused look-up must not add an entry, not even one with all its flags off: that is what
    // an empty answer looks like, and a caller could not tell the two apart.
    QCOMPARE(m_recorder->entries.size(), 1);
}

void TestWebEngine::logout_data()
{
    QTest::addColumn<bool>("byPhone");
    QTest::newRow("by us") << false;
    QTest::newRow("by the phone") << true;
}

// Ends the session from either side and compares the whole list of reports, so an extra
// disconnection on the phone's side would fail. The page must also be usable afterwards for a new
// link.
void TestWebEngine::logout()
{
    QFETCH(bool, byPhone);
    startEngine(QStringLiteral("/"));
    login(kUser);
    if (QTest::currentTestFailed())
        return;
    m_recorder->clear();

    if (byPhone)
        js(QStringLiteral("Standin.endSession()"));
    else
        m_engine->logout();
    // Waits for the first report of the end, whichever it is, and then makes a round trip to
    // collect what follows. The empty number at the end of the expected list is the answer to that
    // round trip.
    WAIT_FOR(!m_recorder->events.isEmpty());
    roundTrip();

    // Logged out by the phone is one fact of its own; the component adds the disconnection to it.
    const QStringList expected { byPhone ? QStringLiteral("loggedOutByPhone") : QStringLiteral("disconnected"),
        QStringLiteral("me:") };
    QCOMPARE(m_recorder->events, expected);
    // Both ways must remove the stored session. If it stayed, the next load of the page would come
    // up linked again.
    QVERIFY(js(QStringLiteral("localStorage.getItem('standin-session')")).isNull());

    // A new link afterwards is an ordinary QR link.
    m_recorder->clear();
    js(QStringLiteral("Standin.showQr('qr-3')"));
    WAIT_FOR(m_recorder->events.contains(QStringLiteral("qr:qr-3")));
    js(QStringLiteral("Standin.scan('%1')").arg(kUser));
    WAIT_FOR(m_recorder->events.contains(QStringLiteral("connected")));
}

void TestWebEngine::stopInAHandlerEndsTheReports_data()
{
    QTest::addColumn<int>("stopAt"); // index into the signals below
    QTest::newRow("on login, before the connection") << 0;
    QTest::newRow("on the connection, before the number is asked") << 1;
    QTest::newRow("on a new page without the session, before its QR code") << 2;
}

// Calls stop() from inside one of the engine's own signals, where the engine still has further
// reports to make. The marker appended just before the stop must remain the last entry.
void TestWebEngine::stopInAHandlerEndsTheReports()
{
    QFETCH(int, stopAt);
    // The order has to match the indexes in the data function: 0 is the login, 1 the connection, 2
    // the logout by the phone. The handler is connected after the recorder was made.
    static const std::array<void (TWPPEngine::*)(), 3> kSignals { &TWPPEngine::loggedIn, &TWPPEngine::connected,
        &TWPPEngine::loggedOutByPhone };
    const QString stopped = QStringLiteral("<stopped>");
    startEngine(sessionQuery());
    // The component stops the engine from within its handlers when the program ends.
    connect(m_engine.get(), kSignals[stopAt], this, [this, stopped] {
        m_recorder->events.append(stopped);
        m_engine->stop();
    });
    // The first two signals come from the start itself. The logout needs a linked page first, and
    // then a page without the session, which the engine has to take for a logout by the phone.
    if (kSignals[stopAt] == &TWPPEngine::loggedOutByPhone) {
        WAIT_FOR(m_recorder->events.contains(QStringLiteral("connected")));
        // The phone removed the link meanwhile: the next page comes up with a QR code.
        js(QStringLiteral("localStorage.removeItem('standin-session')"));
        // The query is what starts this page with a login, so the address is loaded again without
        // it. With the query kept, removing the stored session would have no effect.
        QUrl withoutSession = m_engine->options().address;
        withoutSession.setQuery(QString());
        loadPage(withoutSession);
    }
    WAIT_FOR(m_recorder->events.contains(stopped));
    QCOMPARE(m_recorder->events.last(), stopped);
    QCOMPARE(m_engine->pendingCalls(), 0);
}

void TestWebEngine::pageLostMidSend_data()
{
    QTest::addColumn<bool>("killRenderer");
    QTest::newRow("renderer (NAVEGADOR: browser) process killed") << true;
    QTest::newRow("page reloaded") << false;
}

// A send is in flight when the page goes away, either with its process or by a reload. It must
// fail once with 503 rather than wait for an answer that cannot come, and the engine must recover
// without help.
void TestWebEngine::pageLostMidSend()
{
    QFETCH(bool, killRenderer);
#ifndef Q_OS_UNIX
    if (killRenderer)
        QSKIP("killing the renderer needs a POSIX signal");
#endif
    startEngine(sessionQuery());
    WAIT_FOR(m_recorder->events.contains(QStringLiteral("connected")));
    // In this mode the page takes the send but does not answer it, so it is certain to be in
    // flight when the page is lost. The wait for the sent count below makes sure it has really
    // left the engine's queue.
    js(QStringLiteral("Standin.setSendMode('never')"));
    m_engine->send(textRequest(QStringLiteral("42")));
    WAIT_FOR(js(QStringLiteral("Standin.sentCount()")).toInt() == 1);
    // Removes the first connection from the record; otherwise the wait for the connection after
    // the loss would be met at once by the old entry.
    m_recorder->clear();

    if (killRenderer) {
#ifdef Q_OS_UNIX
        const qint64 pid = rendererPid();
        // Zero and negative values make kill() signal whole groups of processes, the test program
        // possibly among them, so the identifier is checked before it is used. SIGKILL cannot be
        // handled, so the process gets no chance to report its end.
        QVERIFY(pid > 0);
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
#endif
    } else {
        reloadPage();
    }

    WAIT_FOR(m_recorder->errors.size() == 1);
    QCOMPARE(m_recorder->errors.at(0).Seuid, QStringLiteral("42"));
    QCOMPARE(m_recorder->errors.at(0).statusCode, 503);
    QCOMPARE(m_engine->pendingCalls(), 0);

    // The page comes back with its stored login and sends again.
    WAIT_FOR(m_recorder->events.contains(QStringLiteral("connected")));
    // The order matters to whoever shows the state: a disconnection reported after the new
    // connection would leave a working link shown as down.
    QVERIFY(m_recorder->events.indexOf(QStringLiteral("disconnected"))
        < m_recorder->events.indexOf(QStringLiteral("connected")));
    if (killRenderer)
        QCOMPARE(m_recorder->countPrefix(navegador() ? QStringLiteral("warning:O navegador terminou; reiniciando")
                                                     : QStringLiteral("warning:O processo do navegador terminou")),
            1);
    m_engine->send(textRequest(QStringLiteral("43")));
    WAIT_FOR(m_recorder->results.size() == 1);
    QCOMPARE(m_recorder->results.at(0).SeuID, QStringLiteral("43"));
    QCOMPARE(m_recorder->errors.size(), 1);
}

// Both engines use the one profile folder of this case, one after the other. The address carries
// no session, so the second login can come only from what the first left stored there.
void TestWebEngine::restartOnTheSameProfileKeepsTheLogin()
{
    startEngine(QStringLiteral("/"));
    login(kUser);
    if (QTest::currentTestFailed())
        return;
    // The first engine is destroyed here so that its browser lets go of the profile before the
    // second opens it, and the recorder built on it goes before it.
    m_recorder.reset();
    m_engine.reset();

    startEngine(QStringLiteral("/"));
    WAIT_FOR(m_recorder->events.contains("me:" + kUser));
    // No code may appear, not even an empty one: the page was linked from its first moment. The
    // full order is compared below.
    QCOMPARE(m_recorder->countPrefix(QStringLiteral("qr:")), 0);
    const QStringList expected { QStringLiteral("initializing"), QStringLiteral("loggedIn"),
        QStringLiteral("connected"), "me:" + kUser };
    QCOMPARE(m_recorder->events, expected);
}

void TestWebEngine::otherOriginsAreNotHeard()
{
    startEngine(QStringLiteral("/"));
    WAIT_FOR(m_recorder->events.contains(QStringLiteral("qr:qr-1")));
    m_recorder->clear();

    // The same stand-in, logged in, but from another origin than the configured address. Its
    // messages do reach the bridge; the engine must not take them as facts.
    QSignalSpy messages(m_engine.get(), &TWPPPageEngine::pageMessage);
    // Same server and port under another host name, which for a browser is a different origin. The
    // login in the query makes the page send the very messages that would count if it were the
    // configured address.
    QUrl foreign = m_server.url(sessionQuery());
    foreign.setHost(QStringLiteral("localhost"));
    loadPage(foreign);
    // The spy sees the raw messages before the engine judges them; their first argument is the
    // message's name. Waiting for them here is what gives the zero counts below a meaning: the
    // messages came and were ignored.
    WAIT_FOR(std::any_of(messages.cbegin(), messages.cend(),
        [](const QList<QVariant> &m) { return m.at(0).toString() == QLatin1String("ready"); }));
    js(QStringLiteral("Standin.scan('%1')").arg(kUser));
    WAIT_FOR(std::any_of(messages.cbegin(), messages.cend(),
        [](const QList<QVariant> &m) { return m.at(0).toString() == QLatin1String("main_ready"); }));

    QCOMPARE(m_recorder->count(QStringLiteral("loggedIn")), 0);
    QCOMPARE(m_recorder->count(QStringLiteral("connected")), 0);
    QVERIFY(!m_engine->isPageReady());
}

// Loads the embedded library itself instead of the test page's replacement and checks that it is
// the installed version and offers what the bridge calls. A library update that drops a function
// or event is noticed here, before it fails in use.
void TestWebEngine::realLibraryLoadsInABlankPage()
{
    QFile lock(QStringLiteral(DRAVOLEN_WAJS_PACKAGE_JSON));
    // The version is read from the library's own package file and compared with the embedded
    // source, so a bundle left over from an earlier version does not pass.
    QVERIFY(lock.open(QIODevice::ReadOnly));
    const QString version = QJsonDocument::fromJson(lock.readAll())[QStringLiteral("version")].toString();
    QVERIFY(!version.isEmpty());
    const WaJsBundle builtIn = WaJsBundle::embedded();
    QVERIFY(builtIn.source.contains(version));
    QCOMPARE(builtIn.version, version);
    QVERIFY(builtIn.builtIn());

    // The last argument turns the injection on, which the other cases leave off. The blank page
    // brings no library of its own, so WPP can come only from the injected one.
    startEngine(QStringLiteral("/blank"), 60s, 60s, 500, true);
    WAIT_FOR(js(QStringLiteral("typeof WPP === 'object' && typeof WPP.on === 'function'")).toBool());
    QCOMPARE(js(QStringLiteral("WPP.version")).toString(), version);
    // Everything the bridge uses of it is there: each function in the page, each event in its text.
    for (const QString &function : LibraryNames::functions())
        QVERIFY2(
            js(QStringLiteral("typeof WPP.") + function).toString() == QLatin1String("function"), qPrintable(function));
    for (const QString &event : LibraryNames::events())
        QVERIFY2(builtIn.source.contains(u'"' + event + u'"'), qPrintable(event));
    // Without a loader the expression gives false instead of throwing, and the comparison fails
    // with a readable value. The two settings after it are read from the running library, to show
    // that it took them over.
    QCOMPARE(js(QStringLiteral("!!WPP.loader && typeof WPP.loader.onReady")).toString(), QStringLiteral("function"));
    QCOMPARE(js(QStringLiteral("WPP.config.disableGoogleAnalytics")).toBool(), true);
    QCOMPARE(js(QStringLiteral("JSON.stringify(WPP.config.linkPreviewApiServers)")).toString(), QStringLiteral("[]"));
    // Outside WhatsApp Web the library never gets ready, and nothing is reported as if it had.
    QVERIFY(!m_engine->isPageReady());
    QCOMPARE(m_recorder->events, QStringList { QStringLiteral("initializing") });
}

// Common starting point of the cases. The injection is off because the test page defines its own
// WPP object, and the browser data goes into a subfolder of the temporary profile, so it
// disappears with the case.
TWPPPageEngine::Options TestWebEngine::standinOptions(const QString &pathAndQuery) const
{
    TWPPPageEngine::Options options;
    options.profileFolder = m_profile->filePath(QStringLiteral("browser"));
    options.address = m_server.url(pathAndQuery);
    options.injectLibrary = false;
    return options;
}

std::unique_ptr<TWPPPageEngine> TestWebEngine::makeEngine(const TWPPPageEngine::Options &options) const
{
    if (!navegador())
        return std::make_unique<TWPPWebEngine>(options);
    TWPPNavegadorEngine::Browser browser;
    browser.executable = browserExecutable();
    // A browser that ends is started again after half a second, so the case that kills it does not
    // spend its time waiting for the restart.
    browser.restartFirst = 500ms;
    return std::make_unique<TWPPNavegadorEngine>(options, browser);
}

// An engine left from an earlier call is removed first, after its recorder, so two browsers never
// hold the same profile. The recorder is attached before start(), because some reports are made
// right inside it, such as the one for a missing browser.
void TestWebEngine::startEngine(const TWPPPageEngine::Options &options)
{
    m_recorder.reset();
    m_engine.reset();
    m_engine = makeEngine(options);
    m_recorder = std::make_unique<EngineRecorder>(m_engine.get());
    m_engine->start();
}

void TestWebEngine::failedLoadsAreRetried_data()
{
    QTest::addColumn<StandinServer::Failure>("failure");
    QTest::addColumn<QString>("reason"); // as the line gives it, between parentheses

    QTest::newRow("connection refused") << StandinServer::Failure::Refused << "net::ERR_CONNECTION_REFUSED";
    QTest::newRow("connection dropped") << StandinServer::Failure::Dropped << "net::ERR_EMPTY_RESPONSE";
    QTest::newRow("server error with its page") << StandinServer::Failure::ServerError << "HTTP 503";
}

// Lets three loads fail, restores the server and compares everything reported on the way: the
// lines, the status and the notices. A server error counts as a failed load too, although a page
// comes with it.
void TestWebEngine::failedLoadsAreRetried()
{
    QFETCH(StandinServer::Failure, failure);
    QFETCH(QString, reason);
    QVERIFY(m_server.setFailure(failure));
    TWPPPageEngine::Options options = standinOptions(sessionQuery());
    // First pause 1 s and longest 2 s, so three failures show both the growth and the cap: 1 s, 2
    // s, and 2 s again. They are spelled out in the expected lines below.
    options.loadRetryFirst = 1000ms;
    options.loadRetryMax = 2000ms;
    startEngine(options);
    // WhatsApp Web comes back once three loads have failed, before the engine's next try: any load the
    // browser would start by itself in between is seen.
    QObject restore;
    // The lambda uses these locals by reference, and the restore object is its context: when it is
    // destroyed at the end of this function the connection goes with it, so a later warning cannot
    // reach variables that no longer exist.
    int failed = 0;
    connect(m_engine.get(), &TWPPEngine::warning, &restore, [&](const QString &error) {
        if (error == QLatin1String("Falha ao carregar o WhatsApp Web") && ++failed == 3)
            QVERIFY(m_server.setFailure(StandinServer::Failure::None));
    });
    WAIT_FOR(m_recorder->events.contains(QStringLiteral("connected")));

    // One line per failure with the reason and the next try, the pause growing up to its cap.
    const QStringList failures = m_recorder->events.filter(QStringLiteral("warning:Falha ao carregar o WhatsApp Web|"));
    const QString address = options.address.toString();
    QStringList expected;
    for (const char *pause : { "1", "2", "2" })
        expected << QStringLiteral("warning:Falha ao carregar o WhatsApp Web|%1 (%2); nova tentativa em %3 s")
                        .arg(address, reason, QLatin1String(pause));
    QCOMPARE(failures, expected);
    QCOMPARE(m_recorder->count("status:" + QString::number(int(TStatusType::Server_TimeOut))), 3);
    // The page itself counts its loads, and the three failed ones did not bring it up. A 2 here
    // would mean that the browser had loaded the page once more by itself.
    QCOMPARE(js(QStringLiteral("Standin.loads()")).toInt(), 1);

    // The panel says why there is no code, then that it tries, and is cleared once the page is in.
    const QStringList notices = m_recorder->events.filter(QStringLiteral("notice:"));
    const QStringList expectedNotices { QStringLiteral(
                                            "notice:Sem conexão com o WhatsApp Web.\nNova tentativa em 1 s."),
        QStringLiteral("notice:Conectando ao WhatsApp Web..."),
        QStringLiteral("notice:Sem conexão com o WhatsApp Web.\nNova tentativa em 2 s."),
        QStringLiteral("notice:Conectando ao WhatsApp Web..."),
        QStringLiteral("notice:Sem conexão com o WhatsApp Web.\nNova tentativa em 2 s."),
        QStringLiteral("notice:Conectando ao WhatsApp Web..."), QStringLiteral("notice:") };
    QCOMPARE(notices, expectedNotices);
    QVERIFY(m_recorder->events.indexOf(QStringLiteral("notice:"))
        < m_recorder->events.indexOf(QStringLiteral("connected")));
}

void TestWebEngine::clickRetriesTheLoadAtOnce_data()
{
    QTest::addColumn<bool>("linked");
    QTest::newRow("first load") << false;
    QTest::newRow("reload of a linked account") << true;
}

// A user's click must not have to wait for the pause. Pauses of 10 minutes are far longer than the
// 60 s a check waits, so a page that comes back can only have been fetched because of the click.
void TestWebEngine::clickRetriesTheLoadAtOnce()
{
    QFETCH(bool, linked);
    TWPPPageEngine::Options options = standinOptions(linked ? sessionQuery() : QStringLiteral("/"));
    options.loadRetryFirst = 10min;
    options.loadRetryMax = 10min;
    // The server is shared by all cases and keeps counting, so only the difference from this
    // reading belongs to this case.
    const int requestsBefore = m_server.pageRequests();
    if (linked) {
        startEngine(options);
        WAIT_FOR(m_recorder->events.contains(QStringLiteral("connected")));
        m_recorder->clear();
        QVERIFY(m_server.setFailure(StandinServer::Failure::Refused));
        reloadPage(); // the page's own load, which the engine did not start
    } else {
        QVERIFY(m_server.setFailure(StandinServer::Failure::Refused));
        startEngine(options);
    }
    WAIT_FOR(m_recorder->countPrefix(QStringLiteral("warning:Falha ao carregar")) == 1);
    QVERIFY2(m_recorder->events.filter(QStringLiteral("warning:"))
                 .at(0)
                 .endsWith(QStringLiteral(" (net::ERR_CONNECTION_REFUSED); nova tentativa em 600 s")),
        qPrintable(m_recorder->events.join(u'\n')));
    QVERIFY(m_recorder->events.last().startsWith(QStringLiteral("notice:Sem conexão")));
    QVERIFY(m_recorder->events.last().endsWith(QStringLiteral("Nova tentativa em 600 s.")));

    QVERIFY(m_server.setFailure(StandinServer::Failure::None));
    m_engine->requestQrCode(); // the link button
    const QString back = linked ? QStringLiteral("connected") : QStringLiteral("qr:qr-1");
    WAIT_FOR(m_recorder->events.contains(back));
    // Refused connections do not count as page requests. An account already linked has its first
    // load and the retry, 2 in all; a first load that was refused has just the retry, 1. One more
    // would mean that the click caused two loads.
    QCOMPARE(m_server.pageRequests() - requestsBefore, 1 + int(linked));
    QVERIFY(m_recorder->events.contains(QStringLiteral("notice:Conectando ao WhatsApp Web...")));
    QVERIFY(m_recorder->events.indexOf(QStringLiteral("notice:")) < m_recorder->events.indexOf(back));
    QCOMPARE(m_recorder->countPrefix(QStringLiteral("warning:")), 1);
}

// Goes through the limit of two renewals: two idle codes are replaced, the third gives a warning
// and a request for a click, and the fourth repeats the notice without a second warning. The click
// then starts a new count.
void TestWebEngine::idleQrCodesAreRenewed()
{
    TWPPPageEngine::Options options = standinOptions(QStringLiteral("/"));
    options.qrRenewals = 2;
    startEngine(options);
    WAIT_FOR(m_recorder->events.contains(QStringLiteral("qr:qr-1")));

    // Each idle code is renewed, up to the limit.
    js(QStringLiteral("Standin.goIdle()"));
    WAIT_FOR(m_recorder->events.contains(QStringLiteral("qr:qr-r1")));
    js(QStringLiteral("Standin.goIdle()"));
    WAIT_FOR(m_recorder->events.contains(QStringLiteral("qr:qr-r2")));
    QCOMPARE(m_recorder->countPrefix(QStringLiteral("notice:")), 0);

    // Then nobody is taken to be there: one line, and the panel asks for a click.
    const QString expired
        = QStringLiteral("notice:O QRCode expirou sem ser lido.\nClique no botão do WhatsApp para gerar um novo.");
    js(QStringLiteral("Standin.goIdle()"));
    WAIT_FOR(m_recorder->events.contains(expired));
    QCOMPARE(m_recorder->events.filter(QStringLiteral("warning:")),
        QStringList { QStringLiteral("warning:O QRCode expirou sem ser lido; clique no botão do WhatsApp para gerar um "
                                     "novo|2 renovações") });
    js(QStringLiteral("Standin.goIdle()"));
    WAIT_FOR(m_recorder->count(expired) == 2);
    roundTrip();
    // Four idle codes but two refreshes: the page was not asked for a new code once the limit was
    // reached. The round trip above makes sure that a late refresh would have been counted.
    QCOMPARE(js(QStringLiteral("Standin.refreshCount()")).toInt(), 2);
    QCOMPARE(m_recorder->countPrefix(QStringLiteral("warning:")), 1);

    // A click renews at once and counts afresh.
    m_engine->requestQrCode();
    WAIT_FOR(m_recorder->events.contains(QStringLiteral("qr:qr-r3")));
    // Both searches compare whole entries, so the first finds the empty notice that clears the
    // panel. It has to come after the last expiry text, or the request for a click would stay on
    // screen over a valid code.
    QVERIFY(m_recorder->events.lastIndexOf(QStringLiteral("notice:")) > m_recorder->events.lastIndexOf(expired));
    js(QStringLiteral("Standin.goIdle()"));
    // The fourth renewal proves the new count: with the old one still at its limit, this idle code
    // would have given the expiry notice instead.
    WAIT_FOR(m_recorder->events.contains(QStringLiteral("qr:qr-r4")));
    js(QStringLiteral("Standin.scan('%1')").arg(kUser));
    WAIT_FOR(m_recorder->events.contains(QStringLiteral("connected")));
    QCOMPARE(m_recorder->countPrefix(QStringLiteral("warning:")), 1);
}

// The page stays unready for its first three loads and gets ready on the fourth, so the engine has
// to reload three times by itself. The send made at the start must survive all of them and go out
// once.
void TestWebEngine::pageNeverReadyIsReloaded()
{
    TWPPPageEngine::Options options = standinOptions(sessionQuery(QStringLiteral("&unready=3")));
    // Each page, the ready one included, must load within the limit: seconds, for a busy machine.
    options.pageReadyLimit = 2000ms;
    options.pageReadyLimitMax = 4000ms;
    startEngine(options);
    m_engine->send(textRequest(QStringLiteral("7"))); // waits for a ready page, across the reloads

    // One line a reload, the wait growing up to its cap.
    WAIT_FOR(m_recorder->events.contains(QStringLiteral("connected")));
    QStringList expected;
    // The limit starts at 2 s and is held at its maximum of 4 s from the second reload on. Three
    // reloads and the first load make the 4 loads checked below.
    for (const char *limit : { "2", "4", "4" })
        expected << QStringLiteral("warning:O WhatsApp Web não ficou pronto em %1 s; recarregando a página|%2")
                        .arg(QLatin1String(limit), options.address.toString());
    QCOMPARE(m_recorder->events.filter(QStringLiteral("warning:")), expected);
    QCOMPARE(js(QStringLiteral("Standin.loads()")).toInt(), 4);
    WAIT_FOR(m_recorder->results.size() == 1);
    QCOMPARE(m_recorder->results.at(0).SeuID, QStringLiteral("7"));
    QVERIFY(m_recorder->errors.isEmpty());
}

// Covers a page that is still loaded but silent, which no load failure or ended process would
// reveal. The engine asks it at intervals and reloads it when an answer takes too long.
void TestWebEngine::pageThatStopsAnsweringIsReloaded()
{
    TWPPPageEngine::Options options = standinOptions(sessionQuery());
    // A ping every 200 ms with 1 s to answer: short enough for a quick case, with the timeout
    // still several intervals long. The 1 s is the one named in the expected warning.
    options.pingInterval = 200ms;
    options.pingTimeout = 1000ms;
    startEngine(options);
    WAIT_FOR(m_recorder->events.contains(QStringLiteral("connected")));

    // A page that answers is pinged and left alone.
    WAIT_FOR(m_engine->answeredPings() >= 3);
    QCOMPARE(m_recorder->countPrefix(QStringLiteral("warning:")), 0);

    // Puts a send in flight that cannot settle by itself. Its error can then come only from the
    // reload, with the 503 used for a lost page.
    js(QStringLiteral("Standin.setSendMode('never')"));
    m_engine->send(textRequest(QStringLiteral("42")));
    WAIT_FOR(js(QStringLiteral("Standin.sentCount()")).toInt() == 1);
    m_recorder->clear();
    js(QStringLiteral("Standin.stopAnswering()"));

    // Reloaded once, the send in flight failed, and the login back.
    WAIT_FOR(m_recorder->events.contains(QStringLiteral("connected")));
    QCOMPARE(m_recorder->events.filter(QStringLiteral("warning:")),
        QStringList {
            QStringLiteral("warning:O WhatsApp Web parou de responder; recarregando a página|sem resposta em 1 s") });
    QCOMPARE(m_recorder->errors.size(), 1);
    QCOMPARE(m_recorder->errors.at(0).Seuid, QStringLiteral("42"));
    QCOMPARE(m_recorder->errors.at(0).statusCode, 503);
    QCOMPARE(js(QStringLiteral("Standin.loads()")).toInt(), 2);
    m_engine->send(textRequest(QStringLiteral("43")));
    WAIT_FOR(m_recorder->results.size() == 1);
}

// Replaces the memory reading with a variable of this function, so the limit can be crossed at a
// chosen moment. The reload must wait for a send that is still followed, happen once, and not be
// repeated while the reading stays high.
void TestWebEngine::memoryAboveTheLimitReloadsAtAQuietMoment()
{
    constexpr qint64 MB = 1024 * 1024;
    qint64 reading = 50 * MB;
    int reads = 0;
    QList<qint64> pids;
    TWPPPageEngine::Options options = standinOptions(sessionQuery());
    options.memoryLimitMB = 100;
    options.memoryCheckInterval = 100ms;
    // Takes the place of the system's reading and notes the process it is asked about. It returns
    // bytes while the limit is in megabytes, hence the factor of 1024 * 1024.
    options.residentBytes = [&](qint64 pid) {
        ++reads;
        pids.append(pid);
        return reading;
    };
    startEngine(options);
    WAIT_FOR(m_recorder->events.contains(QStringLiteral("connected")));
    int seen = reads;
    // Waiting for three more readings is the measure of time here: the engine has checked the
    // memory that often, so a reload it wanted would have begun. A fixed delay would prove less on
    // a slow machine.
    WAIT_FOR(reads >= seen + 3);
    if (!navegador())
        QCOMPARE(pids.last(), rendererPid());
#ifdef Q_OS_LINUX
    // The system's own reading of the same process.
    QVERIFY(platform::memoriaResidente(pids.last()) > 10 * MB);
    QCOMPARE(platform::memoriaResidente(-1), -1);
#endif

    // Above the limit with a send awaiting its acknowledgement: it waits.
    js(QStringLiteral("Standin.setSendMode('ack0')"));
    m_engine->send(textRequest(QStringLiteral("42")));
    WAIT_FOR(m_engine->followedSends() == 1);
    // 200 MB against a limit of 100 MB, raised only after the send is known to be followed. Set
    // earlier, the reload could come before the send and the waiting would not be tested.
    reading = 200 * MB;
    seen = reads;
    WAIT_FOR(reads >= seen + 3);
    QCOMPARE(m_recorder->countPrefix(QStringLiteral("warning:")), 0);
    QCOMPARE(js(QStringLiteral("Standin.loads()")).toInt(), 1);

    // Once it settles, the page is reloaded, once.
    m_recorder->clear();
    js(QStringLiteral("Standin.ack('true_%1_MSG1', 1)").arg(kUser));
    WAIT_FOR(m_recorder->events.contains(QStringLiteral("connected")));
    // The first entry after the clear has to be the result of the send. A reload that came before
    // it would have put its warning first and lost the send.
    QCOMPARE(m_recorder->events.first(), QStringLiteral("result:TextEx:42:1:true_%1_MSG1").arg(kUser));
    QCOMPARE(m_recorder->events.filter(QStringLiteral("warning:")),
        QStringList { QStringLiteral(
            "warning:Memória do navegador acima do limite; recarregando o WhatsApp Web|200 MB de 100 MB") });
    QCOMPARE(js(QStringLiteral("Standin.loads()")).toInt(), 2);
    QVERIFY(m_recorder->errors.isEmpty());

    // Still above the limit afterwards: no reload loop.
    seen = reads;
    WAIT_FOR(reads >= seen + 5);
    QCOMPARE(m_recorder->countPrefix(QStringLiteral("warning:")), 1);
    QCOMPARE(js(QStringLiteral("Standin.loads()")).toInt(), 2);
}

// Browsers slow down the timers of pages nobody sees, which would hold back an engine that has no
// window. Checks what the page is told about its visibility and, for the embedded engine, measures
// the pace against a page left at the defaults.
void TestWebEngine::hiddenPageKeepsItsPace()
{
    startEngine(sessionQuery());
    WAIT_FOR(m_recorder->events.contains(QStringLiteral("connected")));
    // What Chromium decides by: no view shows the page, yet it counts as shown and active, and
    // WhatsApp Web's own keep-alive is on.
    QCOMPARE(js(QStringLiteral("document.visibilityState")).toString(), QStringLiteral("visible"));
    QVERIFY(js(QStringLiteral("Standin.state.keepAlive")).toBool());
    if (navegador()) {
        // A headless browser's page counts as shown; after a reload too.
        reloadPage();
        WAIT_FOR(m_recorder->events.count(QStringLiteral("connected")) == 2);
        QCOMPARE(js(QStringLiteral("document.visibilityState")).toString(), QStringLiteral("visible"));
        return;
    }
    QWebEnginePage *ourPage = static_cast<TWPPWebEngine *>(m_engine.get())->page();
    QCOMPARE(ourPage->lifecycleState(), QWebEnginePage::LifecycleState::Active);

    // The same page as QtWebEngine makes it by default, without a view: Chromium takes it for hidden.
    QWebEngineProfile profile;
    // The profile is declared before the page so that it is destroyed after it, as QtWebEngine
    // requires.
    QWebEnginePage hidden(&profile);
    QSignalSpy loaded(&hidden, &QWebEnginePage::loadFinished);
    hidden.load(m_server.url(QStringLiteral("/?ready=manual")));
    WAIT_FOR(!loaded.isEmpty());
    QCOMPARE(jsIn(&hidden, QStringLiteral("document.visibilityState")).toString(), QStringLiteral("hidden"));

    // Both count ticks of a 20 ms timer over the same stretch of a few seconds.
    const auto ticks = [&](QWebEnginePage *page) { return jsIn(page, QStringLiteral("Standin.pace().ticks")).toInt(); };
    const int ours = ticks(ourPage);
    const int theirs = ticks(&hidden);
    // The end is set by the hidden page's own clock, 3000 ms after the present value, and both
    // pages are read again when it gets there. The comparison thus covers roughly the same stretch
    // even when the machine is busy.
    const int until = jsIn(&hidden, QStringLiteral("Standin.pace().elapsed")).toInt() + 3000;
    WAIT_FOR(jsIn(&hidden, QStringLiteral("Standin.pace().elapsed")).toInt() >= until);
    const int oursNow = ticks(ourPage);
    const int theirsNow = ticks(&hidden);
    // A 20 ms timer gives up to 150 ticks in 3 s, while Chromium lets a hidden page's timers run
    // about once a second, some 3 ticks. The factor of 5 then asks for more than 15, leaving wide
    // room for a slow machine.
    QVERIFY2(oursNow - ours > 5 * (theirsNow - theirs),
        qPrintable(QStringLiteral("%1 ticks against %2").arg(oursNow - ours).arg(theirsNow - theirs)));

    // A reloaded page is shown again.
    reloadPage();
    WAIT_FOR(m_recorder->events.count(QStringLiteral("connected")) == 2);
    QCOMPARE(js(QStringLiteral("document.visibilityState")).toString(), QStringLiteral("visible"));
}

void TestWebEngine::sessionEndedWithAReason_data()
{
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("line"); // the warning, as the console shows it before " - "

    QTest::newRow("removed on the phone") << "user_initiated"
                                          << "O WhatsApp encerrou a sessão: a conexão foi encerrada no celular ou "
                                             "neste WhatsApp Web";
    QTest::newRow("account locked") << "account_locked"
                                    << "O WhatsApp encerrou a sessão: a conta do WhatsApp está bloqueada";
    QTest::newRow("one of a family") << "lid_migration_state_discrepancy"
                                     << "O WhatsApp encerrou a sessão: falha do WhatsApp ao migrar os "
                                        "identificadores das conversas";
    QTest::newRow("unknown to us") << "brand_new_reason"
                                   << "O WhatsApp encerrou a sessão: motivo não descrito pelo WhatsApp";
}

// The page gives its reason along with the end of the session. The reason must become one warning,
// placed before the logout, with the raw value kept behind the bar.
void TestWebEngine::sessionEndedWithAReason()
{
    QFETCH(QString, reason);
    QFETCH(QString, line);
    startEngine(QStringLiteral("/"));
    login(kUser);
    if (QTest::currentTestFailed())
        return;
    m_recorder->clear();

    js(QStringLiteral("Standin.endSession('%1')").arg(reason));
    WAIT_FOR(m_recorder->events.contains(QStringLiteral("loggedOutByPhone")));
    // Tells the same reason a second time, after the logout has been reported. The exact list
    // below has room for one warning, so a repeated one fails.
    js(QStringLiteral("Standin.emit('conn.logout_reason', '%1')").arg(reason)); // the same end, told again
    roundTrip();
    const QStringList expected { "warning:" + line + u'|' + reason, QStringLiteral("loggedOutByPhone"),
        QStringLiteral("me:") };
    QCOMPARE(m_recorder->events, expected);
}

void TestWebEngine::streamModesThatStopTheLink_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("warning"); // empty: a mode of a working link, no line

    QTest::newRow("opened elsewhere") << "CONFLICT"
                                      << "O WhatsApp Web foi aberto em outro navegador ou computador; esta conexão "
                                         "foi suspensa|CONFLICT";
    // The expected text names the engine's browser, which is not known while the rows are made
    // because no engine exists yet. The test puts it in place of the marker.
    QTest::newRow("version refused") << "DEPRECATED_VERSION"
                                     << "O WhatsApp Web recusou esta versão do navegador|DEPRECATED_VERSION, "
                                        "<browser>"; // the engine's browser and version
    QTest::newRow("blocked") << "TOS_BLOCK"
                             << "O WhatsApp bloqueou esta conexão|TOS_BLOCK";
    QTest::newRow("network blocked") << "PROXYBLOCK"
                                     << "O WhatsApp bloqueou a conexão vinda desta rede|PROXYBLOCK";
    QTest::newRow("main screen") << "MAIN"
                                 << "";
    QTest::newRow("syncing") << "SYNCING"
                             << "";
}

// Modes that stop the link must give one line each, modes of a working link none. The list also
// shows that a mode alone does not report a disconnection.
void TestWebEngine::streamModesThatStopTheLink()
{
    QFETCH(QString, mode);
    QFETCH(QString, warning);
    startEngine(sessionQuery());
    // The number is the last report of a login, so after this wait nothing more of it is on its
    // way and the clear below leaves an empty record.
    WAIT_FOR(m_recorder->events.contains("me:" + kUser));
    m_recorder->clear();

    js(QStringLiteral("Standin.streamMode('%1')").arg(mode));
    roundTrip();
    QStringList expected;
    // Works on a copy, since replace() changes the string it is called on. Rows without the marker
    // pass through unchanged.
    if (!warning.isEmpty())
        expected << "warning:" + QString(warning).replace(QLatin1String("<browser>"), m_engine->browserDescription());
    expected << "me:" + kUser;
    QCOMPARE(m_recorder->events, expected);
}

// The versions are reported once per ready page, not when it loads, because the library and
// WhatsApp Web are asked for theirs. The browser part is checked on its own first, to compare it
// with what the browser says of itself.
void TestWebEngine::versionsOnRecord()
{
    startEngine(sessionQuery(QStringLiteral("&ready=manual")));
    WAIT_FOR(js(QStringLiteral("typeof Standin")).toString() == QLatin1String("object"));
    QVERIFY(m_recorder->notices.isEmpty());

    js(QStringLiteral("Standin.becomeReady()"));
    WAIT_FOR(m_engine->isPageReady());
    // The browser as it reports itself: QtWebEngine's Chromium, or the machine's browser and version.
    const QString browser = navegador()
        ? QStringLiteral("Chrome ")
            + js(QStringLiteral("navigator.userAgent.match(/Chrome\\/([0-9]+)\\./)[1]")).toString()
        : QStringLiteral("Chromium %1 (QtWebEngine %2)")
              .arg(QLatin1String(qWebEngineChromiumVersion()), QStringLiteral(QTWEBENGINECORE_VERSION_STR));
    QCOMPARE(m_recorder->notices.size(), 1);
    QVERIFY2(m_recorder->notices.at(0).startsWith(QStringLiteral("Versões: navegador ") + browser),
        qPrintable(m_recorder->notices.at(0)));
    QCOMPARE(m_recorder->notices.at(0),
        QStringLiteral("Versões: navegador %1, wa-js standin-1.0, WhatsApp Web 2.3000.1017054665")
            .arg(m_engine->browserDescription()));

    // A build WhatsApp Web does not tell is said so, not left blank.
    m_recorder->clear();
    reloadPage();
    // Right after the reload the old page can still answer, and it has a Standin object too.
    // Waiting for the second load makes sure that the script below changes the new page, before it
    // is made ready.
    WAIT_FOR(js(QStringLiteral("typeof Standin === 'object' && Standin.loads() === 2")).toBool());
    js(QStringLiteral("WPP.conn.getBuildConstants = function () { return null; }; Standin.becomeReady()"));
    WAIT_FOR(!m_recorder->notices.isEmpty());
    QVERIFY(m_recorder->notices.at(0).endsWith(QStringLiteral("WhatsApp Web desconhecida")));
}

void TestWebEngine::sendsWithoutLinkPreview()
{
    startEngine(sessionQuery());
    WAIT_FOR(m_recorder->events.contains(QStringLiteral("connected")));

    // Even when the business system asks for one: a preview fetches the linked site from here.
    TWPPSendRequest r = textRequest(QStringLiteral("42"));
    r.text = QStringLiteral("Seu boleto: https://erp.example.com/boleto/42");
    r.options = QStringLiteral("createChat: true, linkPreview: true");
    m_engine->send(r);
    WAIT_FOR(m_recorder->results.size() == 1);
    const QVariantMap options = js(QStringLiteral("Standin.lastSent().options")).toMap();
    // Compared as QVariant and not with toBool(): an option that is absent would also turn into
    // false there. The page must have been told no, although the request said yes, while the other
    // option of the same request is kept.
    QCOMPARE(options.value(QStringLiteral("linkPreview")), QVariant(false));
    QCOMPARE(options.value(QStringLiteral("createChat")), QVariant(true));
    // Set before any page script, so the library finds it when it loads.
    QCOMPARE(
        js(QStringLiteral("JSON.stringify(window.WPPConfig.linkPreviewApiServers)")).toString(), QStringLiteral("[]"));
    QCOMPARE(js(QStringLiteral("window.WPPConfig.disableGoogleAnalytics")).toBool(), true);
}

// The rows fix the exact result, with order and spacing. The user's switches come first, without
// their outer blanks, and ours follow.
void TestWebEngine::chromiumFlags_data()
{
    QTest::addColumn<QByteArray>("existing");
    QTest::addColumn<bool>("asRoot");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray ours = "--disable-background-timer-throttling --disable-renderer-backgrounding "
                            "--disable-backgrounding-occluded-windows";
    QTest::newRow("none set") << QByteArray() << false << ours;
    QTest::newRow("the user's own kept first")
        << QByteArray("  --remote-debugging-port=9222 ") << false << "--remote-debugging-port=9222 " + ours;
    // The switch is already there, so it keeps its place in front and only the two others are
    // added behind it.
    QTest::newRow("no flag twice") << QByteArray("--disable-renderer-backgrounding") << false
                                   << QByteArray(
                                          "--disable-renderer-backgrounding --disable-background-timer-throttling "
                                          "--disable-backgrounding-occluded-windows");
    // Chromium refuses to start as root with its sandbox; for anyone else it stays.
    QTest::newRow("root: no sandbox") << QByteArray() << true << ours + " --no-sandbox";
    QTest::newRow("root, already asked for") << QByteArray("--no-sandbox") << true << "--no-sandbox " + ours;
}

void TestWebEngine::chromiumFlags()
{
    QFETCH(QByteArray, existing);
    QFETCH(bool, asRoot);
    QFETCH(QByteArray, expected);
    // Needs no engine or page, since the function is static. It is skipped for the other engine
    // because these switches concern the embedded browser alone.
    if (navegador())
        QSKIP("the embedded browser's switches");
    QCOMPARE(TWPPWebEngine::chromiumFlags(existing, asRoot), expected);
}

// A configured path that does not exist gives no browser at all, even where one is installed. The
// engine must then say so and stay quiet.
void TestWebEngine::browserMissing()
{
    if (!navegador())
        QSKIP("engine NAVEGADOR's browser");
    TWPPPageEngine::Options options = standinOptions(sessionQuery());
    TWPPNavegadorEngine::Browser browser;
    browser.executable = TWPPNavegadorEngine::findBrowser(QStringLiteral("/nonexistent"));
    QVERIFY(browser.executable.isEmpty());
    // Made by hand because makeEngine() would look for an installed browser. The order stays that
    // of startEngine(): engine, recorder, then start.
    m_engine = std::make_unique<TWPPNavegadorEngine>(options, browser);
    m_recorder = std::make_unique<EngineRecorder>(m_engine.get());
    m_engine->start();

    // One line, and the QR panel says why there is no code; calls fail in their time.
    QCOMPARE(m_recorder->countPrefix(QStringLiteral("warning:Navegador não encontrado para o WhatsApp Web|")), 1);
    QVERIFY(m_recorder->events.contains(
        QStringLiteral("notice:Navegador não encontrado.\nInstale o Chromium, o Google Chrome ou o Microsoft Edge.")));
    m_engine->requestQrCode();
    m_engine->stop();
    // Asking for a code and stopping must not repeat the warning: there is still no browser, and
    // the user has already been told.
    QCOMPARE(m_recorder->countPrefix(QStringLiteral("warning:")), 1);
}

void TestWebEngine::browserThatCannotStart()
{
    if (!navegador())
        QSKIP("engine NAVEGADOR's browser");
    // An empty file without permission to execute: it exists, as a found browser would, but the
    // system refuses to start it.
    QFile notAProgram(m_profile->filePath(QStringLiteral("chromium")));
    QVERIFY(notAProgram.open(QIODevice::WriteOnly));
    notAProgram.close();
    TWPPNavegadorEngine::Browser browser;
    browser.executable = notAProgram.fileName(); // as if found, and then not runnable
    // With a pause of 10 minutes no second attempt falls within the case, so the single warning
    // belongs to the single start. It is also the 600 s named in the line.
    browser.restartFirst = 10min;
    browser.restartMax = 10min;
    m_engine = std::make_unique<TWPPNavegadorEngine>(standinOptions(sessionQuery()), browser);
    m_recorder = std::make_unique<EngineRecorder>(m_engine.get());
    m_engine->start();

    // One line for the one failed start, and the next try only after its pause.
    WAIT_FOR(m_recorder->countPrefix(QStringLiteral("warning:")) >= 1);
    QCOMPARE(m_recorder->events.filter(QStringLiteral("warning:")).size(), 1);
    QVERIFY2(m_recorder->events.filter(QStringLiteral("warning:"))
                 .at(0)
                 .startsWith(QStringLiteral("warning:O navegador terminou; reiniciando o WhatsApp Web em 600 s|")),
        qPrintable(m_recorder->events.join(u'\n')));
    m_engine->stop();
    QCOMPARE(m_recorder->countPrefix(QStringLiteral("warning:")), 1);
}

void TestWebEngine::findBrowser_data()
{
    QTest::addColumn<QString>("configured");
    QTest::addColumn<QString>("found"); // "<chromium>": the system's own

    QTest::newRow("none configured") << ""
                                     << "<chromium>";
    QTest::newRow("blanks only") << "  "
                                 << "<chromium>";
    QTest::newRow("a name on the path") << "chromium"
                                        << "<chromium>";
    QTest::newRow("a full path") << "/usr/bin/chromium"
                                 << "/usr/bin/chromium";
    QTest::newRow("missing") << "/nonexistent"
                             << "";
    // A folder exists and usually has its execute bit set, so a check of existence or of that
    // permission alone would accept it.
    QTest::newRow("a folder") << "/usr/bin"
                              << "";
}

// The expected path is found by Qt's own search of the PATH, so the test does not depend on where
// the system keeps its browser. Without an installed chromium the rows have nothing to compare
// with and are skipped.
void TestWebEngine::findBrowser()
{
    if (!navegador())
        QSKIP("engine NAVEGADOR's browser");
    QFETCH(QString, configured);
    QFETCH(QString, found);
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty())
        QSKIP("Debian's chromium is not installed (make deps)");
    QCOMPARE(
        TWPPNavegadorEngine::findBrowser(configured), QString(found).replace(QLatin1String("<chromium>"), chromium));
}

// The program killed outright leaves no browser of its profile behind: a child test process runs the
// engine until it is connected, and is killed.
void TestWebEngine::browserEndsWithTheProgram()
{
#ifndef Q_OS_LINUX
    QSKIP("the parent-death signal is Linux's");
#else
    if (!navegador())
        QSKIP("engine NAVEGADOR's browser");
    const QString profile = m_profile->filePath(QStringLiteral("browser"));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child is this same program. The two variables carry what runNavegadorChild() reads, so
    // its browser runs on this case's profile and server, and the profile path can be looked for
    // in the process list later.
    environment.insert(QStringLiteral("DRAVOLEN_TEST_NAVEGADOR_PROFILE"), profile);
    environment.insert(QStringLiteral("DRAVOLEN_TEST_NAVEGADOR_URL"), m_server.url(sessionQuery()).toString());
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted());
    // The child prints its line once its engine is connected, so the kill below meets a browser
    // that is fully running and not one still starting.
    WAIT_FOR(child.canReadLine());
    const QByteArray line = child.readLine().trimmed();
    QVERIFY2(line.startsWith("browser "), line.constData());
    // The 8 characters cut off are the word and its space: "browser 1234" leaves 1234. Text that
    // is not a number gives 0, which the next check rejects.
    const pid_t browser = pid_t(line.mid(8).toLongLong());
    QVERIFY(browser > 0);
    QVERIFY(QFileInfo::exists(QStringLiteral("/proc/%1").arg(browser)));

    // SIGKILL leaves the child no time to destroy its engine or close its browser, so whatever
    // ends the browser has to work without the program's help. The wait that follows also collects
    // the ended child.
    QCOMPARE(::kill(pid_t(child.processId()), SIGKILL), 0);
    QVERIFY(child.waitForFinished(10000));
    // Nothing with the profile on its command line may outlive it: the browser and its helpers.
    const auto survivors = [&profile] {
        QStringList left;
        // Linux shows every process as a folder named by its number, so the pattern picks
        // processes and leaves the rest of /proc out.
        const QStringList pids = QDir(QStringLiteral("/proc")).entryList({ QStringLiteral("[0-9]*") }, QDir::Dirs);
        for (const QString &pid : pids) {
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
            // The file holds the whole command line, its arguments separated by zero bytes, so the
            // path is searched for as bytes. A process that ended since the listing cannot be
            // opened and is passed over.
            if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(profile.toUtf8()))
                left << pid;
        }
        return left;
    };
    WAIT_FOR(!QFileInfo::exists(QStringLiteral("/proc/%1/cmdline").arg(browser)) && survivors().isEmpty());
#endif
}

// Builds its engine from the environment instead of a test object, as there is no running case
// here. It has no way out of its own and runs until the parent kills it.
int TestWebEngine::runNavegadorChild()
{
    // What browserEndsWithTheProgram kills: the engine on the profile and address it was given.
    TWPPPageEngine::Options options;
    options.profileFolder = qEnvironmentVariable("DRAVOLEN_TEST_NAVEGADOR_PROFILE");
    options.address = QUrl(qEnvironmentVariable("DRAVOLEN_TEST_NAVEGADOR_URL"));
    options.injectLibrary = false;
    TWPPNavegadorEngine::Browser browser;
    browser.executable = TWPPNavegadorEngine::findBrowser(QString());
    TWPPNavegadorEngine engine(options, browser);
    QObject::connect(&engine, &TWPPEngine::connected, &engine, [&engine] {
        std::printf("browser %lld\n", static_cast<long long>(engine.channel()->pid()));
        // Output into a pipe is buffered until there is much of it. Without the flush the parent
        // would wait in vain for the line while this process keeps running.
        std::fflush(stdout);
    });
    engine.start();
    return QCoreApplication::exec();
}
