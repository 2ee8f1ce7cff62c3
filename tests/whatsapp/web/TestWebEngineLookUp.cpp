#include "whatsapp/web/TestWebEngine.h"

#include "whatsapp/TWPPConnect.h"
#include "whatsapp/WPPEnvio.h"
#include "whatsapp/web/EngineRecorder.h"

#include <QFuture>
#include <QRegularExpression>
#include <QTest>
#include <QtConcurrent>

#ifdef Q_OS_UNIX
#include <signal.h>
#endif

using namespace std::chrono_literals;
using standin::kLid;
using standin::kUser;
using standin::sessionQuery;

// Polls with the event loop running, for up to 60 s. On failure it returns from the enclosing
// function, so the steps after it can count on the condition having held.
#define WAIT_FOR(cond) QTRY_VERIFY_WITH_TIMEOUT(cond, 60000)

namespace {

using Situacao = TWPPEstadoMensagem::Situacao;

// The fixed part of the warning; the record's ID and the reason follow it after a "|".
const QString kSentWithoutId
    = QStringLiteral("O WhatsApp Web enviou a mensagem sem o identificador escolhido; ela não poderá ser consultada");

// An identifier of this account's own, as the program chooses them, for a chat.
QString ownId(const QString &chat)
{
    return QStringLiteral("true_") + chat + QStringLiteral("_3EB00123456789ABCDEF");
}

// Works on a copy, since replace changes the string in place. A script without %id comes back as
// it was, which lets the rows leave it out.
QString withId(const QString &pattern, const QString &argument)
{
    return QString(pattern).replace(QLatin1String("%id"), argument);
}

} // namespace

// The rows pair what the caller gives with the ID the result must carry. They differ when the chat
// is kept under a LID, or when the identifier cannot be used.
void TestWebEngine::sendUnderTheCallersId_data()
{
    QTest::addColumn<bool>("file");
    QTest::addColumn<QString>("setup"); // script run on the stand-in first
    QTest::addColumn<QString>("given"); // the caller's identifier
    QTest::addColumn<QString>("sentAs"); // the result's ID
    QTest::addColumn<bool>("withoutId"); // sent under an identifier of WhatsApp Web's, with a warning

    const QString lid = QStringLiteral("Standin.setChatId('%1', '%2')").arg(kUser, kLid);
    const QString pagesOwn = QStringLiteral("true_%1_MSG1").arg(kUser);
    QTest::newRow("text") << false << "" << ownId(kUser) << ownId(kUser) << false;
    QTest::newRow("file") << true << "" << ownId(kUser) << ownId(kUser) << false;
    QTest::newRow("text to a chat kept under a LID") << false << lid << ownId(kUser) << ownId(kLid) << false;
    QTest::newRow("file to a chat kept under a LID") << true << lid << ownId(kUser) << ownId(kLid) << false;
    // The "false_" prefix marks a message from someone else, so the identifier is not used and the
    // message still goes out.
    QTest::newRow("not an identifier of this account")
        << false << "" << QStringLiteral("false_%1_3EB00123456789ABCDEF").arg(kUser) << pagesOwn << true;
    // Here the page refuses the identifier, and the message has to go out all the same under one
    // of the page's own.
    QTest::newRow("identifier refused by WhatsApp Web")
        << true << "Standin.setKeyRefusal('message_key_is_not_from_me')" << ownId(kUser) << pagesOwn << true;
}

// Sends one message, compares the identifier the page received with the one reported back, then
// looks the message up by the identifier first given.
void TestWebEngine::sendUnderTheCallersId()
{
    QFETCH(bool, file);
    QFETCH(QString, setup);
    QFETCH(QString, given);
    QFETCH(QString, sentAs);
    QFETCH(bool, withoutId);
    startEngine(sessionQuery());
    WAIT_FOR(m_recorder->events.contains(QStringLiteral("connected")));
    js(setup);

    TWPPSendRequest r = textRequest(QStringLiteral("42"));
    if (file) {
        r.kind = TWPPSendRequest::Kind::FileEx;
        r.fileName = QStringLiteral("boleto.pdf");
        r.mimeType = QStringLiteral("application/pdf");
        r.fileData = "%PDF-1.4";
    }
    r.messageId = given;
    m_engine->send(r);
    WAIT_FOR(m_recorder->results.size() == 1);
    QCOMPARE(m_recorder->results.at(0).ID, sentAs);
    QVERIFY(m_recorder->errors.isEmpty());
    // What the page was handed in the send that went through. An option left out is undefined in
    // the script; "|| null" gives isNull() below a definite value to test.
    const QVariant keyGiven = js(QStringLiteral("Standin.lastSent().options.messageId || null"));
    const QStringList warnings = m_recorder->events.filter(QStringLiteral("warning:"));
    if (withoutId) {
        // One line, ahead of the result, naming the record and why.
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.at(0).startsWith(QStringLiteral("warning:") + kSentWithoutId + QStringLiteral("|ID 42: ")),
            qPrintable(warnings.at(0)));
        // With a regular expression, indexOf matches whole entries, hence the ".*" at the end. The
        // caller must see the warning before the result it explains.
        QVERIFY(m_recorder->events.indexOf(warnings.at(0))
            < m_recorder->events.indexOf(QRegularExpression(QStringLiteral("result:.*"))));
        QVERIFY(keyGiven.isNull());
    } else {
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
        // The chat part was already put right before the send: for a LID chat the page is given
        // the @lid form, not the caller's @c.us one.
        QCOMPARE(keyGiven.toString(), sentAs);
    }

    // Asked later by the identifier the caller kept, whatever chat WhatsApp Web keeps it in.
    m_engine->lookUpMessage(given);
    // The look-up must answer under the identifier asked for, even where the message was sent as
    // sentAs.
    WAIT_FOR(m_recorder->lookUps.size() == 1);
    QCOMPARE(m_recorder->events.last(), QStringLiteral("lookup:") + given);
    const TWPPEstadoMensagem &state = m_recorder->lookUps.at(0);
    // A message sent under the page's own identifier exists, but not under the caller's, so it is
    // reported as not found and its Ack stays 0.
    QCOMPARE(state.situacao, withoutId ? Situacao::NaoEncontrada : Situacao::Encontrada);
    QCOMPARE(state.Ack, withoutId ? 0.0 : 1.0);
    QVERIFY(state.erro.isEmpty());
}

// Separates the three outcomes: found with its acknowledgement, surely not there, and not known at
// the moment. A caller that took the last for the second could send a message twice.
void TestWebEngine::lookUpMessage_data()
{
    QTest::addColumn<QString>("mode"); // the stand-in's send mode; empty: nothing is sent
    QTest::addColumn<QString>("then"); // script run after the send, %id the message's identifier
    QTest::addColumn<Situacao>("situacao");
    QTest::addColumn<double>("ack");
    QTest::addColumn<QString>("error");

    QTest::newRow("delivered to the server") << "ack1"
                                             << "" << Situacao::Encontrada << 1.0 << "";
    QTest::newRow("read afterwards") << "ack1"
                                     << "Standin.ack('%id', 3)" << Situacao::Encontrada << 3.0 << "";
    QTest::newRow("still on the phone's way") << "ack0"
                                              << "" << Situacao::Encontrada << 0.0 << "";
    QTest::newRow("failed by WhatsApp") << "ack0"
                                        << "Standin.ack('%id', -1)" << Situacao::Encontrada << -1.0 << "";
    // The send never settles although the page has the message; the look-up is what tells this
    // apart from the next row, where nothing was sent.
    QTest::newRow("answer lost, message taken") << "never"
                                                << "" << Situacao::Encontrada << 0.0 << "";
    QTest::newRow("refused, never sent") << "reject"
                                         << "" << Situacao::NaoEncontrada << 0.0 << "";
    QTest::newRow("never handed over") << ""
                                       << "" << Situacao::NaoEncontrada << 0.0 << "";
    // An unexpected failure must not pass for "not found": it is reported as unavailable, with the
    // page's code and text joined by " - ".
    QTest::newRow("look-up failing otherwise")
        << "ack1"
        << "Standin.setLookUp('fail', 'unexpected_failure', 'Something broke')" << Situacao::Indisponivel << 0.0
        << "Erro do WhatsApp Web: unexpected_failure - Something broke";
    QTest::newRow("chats still loading") << "ack1"
                                         << "Standin.state.mainReady = false" << Situacao::Indisponivel << 0.0
                                         << "O WhatsApp Web ainda está carregando as conversas (not_main_ready)";
}

// Sends under a known identifier if the row has a mode, changes the page with the row's script,
// then looks the message up.
void TestWebEngine::lookUpMessage()
{
    QFETCH(QString, mode);
    QFETCH(QString, then);
    QFETCH(Situacao, situacao);
    QFETCH(double, ack);
    QFETCH(QString, error);
    startEngine(sessionQuery());
    WAIT_FOR(m_recorder->events.contains(QStringLiteral("connected")));

    const QString id = ownId(kUser);
    if (!mode.isEmpty()) {
        js(QStringLiteral("Standin.setSendMode('%1')").arg(mode));
        TWPPSendRequest r = textRequest(QStringLiteral("42"));
        r.messageId = id;
        m_engine->send(r);
        // A refused send may never be counted as sent, so an error ends the wait as well.
        WAIT_FOR(js(QStringLiteral("Standin.sentCount()")).toInt() == 1 || !m_recorder->errors.isEmpty());
        roundTrip(); // the send's answer, if any, is in
    }
    js(withId(then, id));

    // Taken before the look-up and compared at the end: in the "never" row the send itself stays
    // pending, so the count need not be 0, only unchanged.
    const int pending = m_engine->pendingCalls(); // a send never answered stays
    m_engine->lookUpMessage(id);
    WAIT_FOR(m_recorder->lookUps.size() == 1);
    // Gives a second answer to the same question time to arrive before the count below.
    roundTrip();
    QCOMPARE(m_recorder->countPrefix(QStringLiteral("lookup:")), 1);
    QCOMPARE(m_recorder->events.filter(QStringLiteral("lookup:")).at(0), QStringLiteral("lookup:") + id);
    const TWPPEstadoMensagem &state = m_recorder->lookUps.at(0);
    QCOMPARE(state.situacao, situacao);
    QCOMPARE(state.Ack, ack);
    QCOMPARE(state.erro, error);
    QCOMPARE(m_engine->pendingCalls(), pending);
}

void TestWebEngine::sentMessagesAreKnownAfterARestart_data()
{
    QTest::addColumn<bool>("restart"); // false: the page reloads
    QTest::newRow("page reloaded") << false;
    QTest::newRow("engine restarted on the same profile") << true;
}

// Leaves a message under a LID with acknowledgement 2, replaces the page, and asks for it by the
// caller's @c.us identifier.
void TestWebEngine::sentMessagesAreKnownAfterARestart()
{
    QFETCH(bool, restart);
    startEngine(sessionQuery());
    WAIT_FOR(m_recorder->events.contains(QStringLiteral("connected")));
    js(QStringLiteral("Standin.setChatId('%1', '%2')").arg(kUser, kLid));
    // The send is left at acknowledgement 0, so that it is settled by the ack given below, which
    // is also the last state the page has to keep.
    js(QStringLiteral("Standin.setSendMode('ack0')"));
    TWPPSendRequest r = textRequest(QStringLiteral("42"));
    r.messageId = ownId(kUser);
    m_engine->send(r);
    WAIT_FOR(js(QStringLiteral("Standin.sentCount()")).toInt() == 1);
    roundTrip();
    // Addressed with the LID, the chat the page keeps the message in; the look-up later uses the
    // caller's form.
    js(QStringLiteral("Standin.ack('%1', 2)").arg(ownId(kLid)));
    WAIT_FOR(m_recorder->results.size() == 1);

    if (restart) {
        startEngine(sessionQuery());
    } else {
        // Without this, the "connected" of the first page would still be in the list and end the
        // wait below before the reload.
        m_recorder->clear();
        reloadPage();
    }
    WAIT_FOR(m_recorder->events.contains(QStringLiteral("connected")));
    // A new page, which knows the message only from what its profile kept.
    QCOMPARE(js(QStringLiteral("Standin.sentCount()")).toInt(), 0);

    m_engine->lookUpMessage(ownId(kUser));
    // Same chat and same form, but never sent: it shows that the first answer comes from the
    // message and not merely from the chat.
    m_engine->lookUpMessage(QStringLiteral("true_%1_3EB0FFFFFFFFFFFFFFFF").arg(kUser));
    WAIT_FOR(m_recorder->lookUps.size() == 2);
    // The answers are expected in the order of the questions.
    QCOMPARE(m_recorder->lookUps.at(0).situacao, Situacao::Encontrada);
    QCOMPARE(m_recorder->lookUps.at(0).Ack, 2.0);
    QCOMPARE(m_recorder->lookUps.at(1).situacao, Situacao::NaoEncontrada);
}

// Ways for a page to be unable to answer. All but the last row must give Indisponivel, never
// NaoEncontrada, since nothing was learned about the message.
void TestWebEngine::lookUpWhenThePageCannotTell_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<Situacao>("situacao");
    QTest::addColumn<QString>("error");

    QTest::newRow("not logged in") << "not logged in" << Situacao::Indisponivel << "WhatsApp não autenticado";
    QTest::newRow("page reloaded before answering")
        << "reloaded" << Situacao::Indisponivel << "A página do WhatsApp Web foi recarregada antes de responder";
    // The empty error is not compared; the test asks only that some reason be given.
    QTest::newRow("renderer (NAVEGADOR: browser) killed before answering") << "killed" << Situacao::Indisponivel << "";
    QTest::newRow("no answer in time") << "silent" << Situacao::Indisponivel << "O WhatsApp Web não respondeu a tempo";
    QTest::newRow("reloading page never ready again")
        << "unready" << Situacao::Indisponivel << "O WhatsApp Web não ficou pronto a tempo";
    // Queued meanwhile, and asked of the page once it is back.
    QTest::newRow("reloading page ready again in time") << "ready again" << Situacao::NaoEncontrada << "";
}

// Brings the page to the state named by the row, asks once, and requires exactly one answer with
// nothing left pending.
void TestWebEngine::lookUpWhenThePageCannotTell()
{
    QFETCH(QString, how);
    QFETCH(Situacao, situacao);
    QFETCH(QString, error);
#ifndef Q_OS_UNIX
    if (how == QLatin1String("killed"))
        QSKIP("killing the renderer needs a POSIX signal");
#endif
    const QString id = ownId(kUser);
    if (how == QLatin1String("not logged in")) {
        startEngine(QStringLiteral("/"));
        WAIT_FOR(m_recorder->events.contains(QStringLiteral("qr:qr-1")));
        m_engine->lookUpMessage(id);
        // Checked without waiting: the answer has to be there when lookUpMessage returns.
        QCOMPARE(m_recorder->lookUps.size(), 1); // at once, the page not asked
    } else if (how == QLatin1String("unready") || how == QLatin1String("ready again")) {
        // Long enough for the page to come back when it does.
        startEngine(sessionQuery(QStringLiteral("&ready=manual")), how == QLatin1String("unready") ? 1500ms : 60s);
        // The page starts unready and has to be released by script, so its object must exist
        // first; typeof gives "undefined" instead of an error while it does not.
        WAIT_FOR(js(QStringLiteral("typeof Standin")).toString() == QLatin1String("object"));
        js(QStringLiteral("Standin.becomeReady()"));
        WAIT_FOR(m_recorder->events.contains(QStringLiteral("connected")));
        reloadPage();
        // The question must be put while the engine knows that the page is gone; sooner, it could
        // still go to the page being left.
        WAIT_FOR(!m_engine->isPageReady());
        m_engine->lookUpMessage(id);
        // The count of loads tells the new page from the old one, whose object could otherwise
        // satisfy the wait.
        WAIT_FOR(js(QStringLiteral("typeof Standin === 'object' && Standin.loads() === 2")).toBool());
        if (how == QLatin1String("ready again"))
            js(QStringLiteral("Standin.becomeReady()"));
        WAIT_FOR(m_recorder->lookUps.size() == 1);
        // The answer has already been given for lack of time. Should the question still be put
        // once the page is ready, 'fail' makes the page answer it, and the count of look-ups below
        // would be 2.
        if (how == QLatin1String("unready")) {
            // A page ready afterwards is not asked what was given up.
            js(QStringLiteral("Standin.setLookUp('fail')"));
            js(QStringLiteral("Standin.becomeReady()"));
            WAIT_FOR(m_engine->isPageReady());
        }
    } else {
        // The short limit here is the one for a follow-up, not for readiness. In the other rows it
        // stays at 60 s, so that the reload or the kill ends the look-up and not the clock.
        startEngine(sessionQuery(), 60s, how == QLatin1String("silent") ? 1500ms : 60s);
        WAIT_FOR(m_recorder->events.contains(QStringLiteral("connected")));
        // Keeps the question open in the page until the row's event happens.
        js(QStringLiteral("Standin.setLookUp('never')"));
        m_engine->lookUpMessage(id);
        roundTrip(); // the page has the question
        if (how == QLatin1String("reloaded")) {
            reloadPage();
        } else if (how == QLatin1String("killed")) {
#ifdef Q_OS_UNIX
            const qint64 pid = rendererPid();
            // Needed before kill: a pid of 0 or -1 would address a whole group of processes
            // instead of one.
            QVERIFY(pid > 0);
            QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
#endif
        }
        WAIT_FOR(m_recorder->lookUps.size() == 1);
    }
    // Whatever the page was asked has been answered: a question asked twice would show.
    if (how != QLatin1String("not logged in"))
        roundTrip();
    // An answered look-up must not stay on the books as a call still waiting.
    WAIT_FOR(m_engine->pendingCalls() == 0);

    QCOMPARE(m_recorder->countPrefix(QStringLiteral("lookup:")), 1);
    QCOMPARE(m_recorder->events.filter(QStringLiteral("lookup:")).at(0), QStringLiteral("lookup:") + id);
    const TWPPEstadoMensagem &state = m_recorder->lookUps.at(0);
    QCOMPARE(state.situacao, situacao);
    if (how == QLatin1String("killed"))
        QVERIFY2(!state.erro.isEmpty(), "the lost page's reason"); // the browser's own words
    else
        QCOMPARE(state.erro, error);
}

// The dispatch asks from a thread of its own and waits; the browser engine answers on the main thread.
void TestWebEngine::lookUpThroughTheComponent()
{
    TWPPConnect wpp;
    wpp.Config.AutoDelay = 0;
    // The component takes ownership of an engine that has not been started; FormQrCodeStart below
    // sets it going.
    wpp.setEngine(makeEngine(standinOptions(sessionQuery())));
    QString sentAs;
    // With a direct connection the response is read while the signal is being emitted, and only
    // its ID is copied out, so the pointer is not kept. A null response leaves sentAs empty, and
    // the wait below fails.
    connect(
        &wpp, &TWPPConnect::OnGet_sendTextMessageEx, this,
        [&sentAs](const TResponsesendTextMessage *r) { sentAs = r ? r->ID : QString(); }, Qt::DirectConnection);
    wpp.FormQrCodeStart(false);
    WAIT_FOR(wpp.Status() == TStatusType::Server_Connected);

    // Made before the send, so the caller has the identifier whatever becomes of the answer.
    const QString id = NovoIdMensagem(kUser);
    QVERIFY(
        !wpp.SendTextMessageEx(kUser, QStringLiteral("Pedido 42 faturado"), {}, QStringLiteral("42"), {}, {}, {}, id));
    WAIT_FOR(!sentAs.isEmpty());
    QCOMPARE(sentAs, id);

    // ConsultarMensagem blocks its thread until the answer is in. Called here directly it would
    // hold up the main thread, on which the engine has to answer, so it runs on a pool thread
    // while qWaitFor keeps the events going. The identifier is captured by value; wpp by
    // reference, as the call has ended before the lambda returns.
    const auto ask = [&wpp](const QString &messageId) {
        QFuture<TWPPEstadoMensagem> answer
            = QtConcurrent::run([&wpp, messageId] { return wpp.ConsultarMensagem(messageId); });
        // The main thread's events run meanwhile: the engine answers on it.
        if (!QTest::qWaitFor([&answer] { return answer.isFinished(); }, 60000))
            answer.waitForFinished(); // cannot last: the component's own wait is bounded
        return answer.result();
    };
    const TWPPEstadoMensagem found = ask(id);
    QCOMPARE(found.situacao, Situacao::Encontrada);
    QCOMPARE(found.Ack, 1.0);
    // A fresh identifier that was never sent: not found is a proper answer, so it carries no
    // error.
    const TWPPEstadoMensagem unknown = ask(NovoIdMensagem(kUser));
    QCOMPARE(unknown.situacao, Situacao::NaoEncontrada);
    QVERIFY(unknown.erro.isEmpty());
}
