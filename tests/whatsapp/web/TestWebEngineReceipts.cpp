#include "whatsapp/web/TestWebEngine.h"

#include "whatsapp/WPPEnvio.h"
#include "whatsapp/navegador/TWPPNavegadorEngine.h"
#include "whatsapp/web/EngineRecorder.h"
#include "whatsapp/web/TWPPWebEngine.h"

#include <QTest>

using namespace std::chrono_literals;
using standin::kLid;
using standin::kUser;
using standin::sessionQuery;

#define WAIT_FOR(cond) QTRY_VERIFY_WITH_TIMEOUT(cond, 60000)

namespace {

using Situacao = TWPPEstadoMensagem::Situacao;

const QString kGroup = QStringLiteral("120363041234567890@g.us");
const QString kOwnLid = QStringLiteral("170000000000001@lid"); // the stand-in account's
const QString kNeverSettled = QStringLiteral("warning:O WhatsApp Web não confirmou o envio a tempo|ID 42");
const QString kId = QStringLiteral("true_") + kUser + QStringLiteral("_3EB00123456789ABCDEF");

QString withId(QString pattern, const QString &id)
{
    return pattern.replace(QLatin1String("%id"), id)
        .replace(QLatin1String("%user"), kUser)
        .replace(QLatin1String("%lid"), kLid);
}

TWPPSendRequest asFile(TWPPSendRequest r)
{
    r.kind = TWPPSendRequest::Kind::FileEx;
    r.fileName = QStringLiteral("boleto.pdf");
    r.mimeType = QStringLiteral("application/pdf");
    r.fileData = "%PDF-1.4";
    return r;
}

} // namespace

void TestWebEngine::sendsMarkTheChatAsReadOnlyWhenSet_data()
{
    QTest::addColumn<bool>("setting"); // MarcarComoLida
    QTest::addColumn<bool>("file");
    QTest::addColumn<QString>("rowOptions");

    QTest::newRow("off, text") << false << false << "createChat: true";
    QTest::newRow("off, file") << false << true << "";
    QTest::newRow("off, the row asks for it") << false << false << "createChat: true, markIsRead: true";
    QTest::newRow("on, text") << true << false << "createChat: true";
    QTest::newRow("on, file") << true << true << "";
    QTest::newRow("on, the row asks against it") << true << false << "markIsRead: false";
}

void TestWebEngine::sendsMarkTheChatAsReadOnlyWhenSet()
{
    QFETCH(bool, setting);
    QFETCH(bool, file);
    QFETCH(QString, rowOptions);

    // As the program makes its engine from section WhatsApp.
    ConfigWhatsApp config;
    config.MarcarComoLida = setting;
    const QString folder = m_profile->filePath(QStringLiteral("made"));
    const std::unique_ptr<TWPPEngine> made
        = navegador() ? CriarMotorNavegador(folder, {}, config) : CriarMotorWeb(folder, {}, QUrl(), config);
    TWPPPageEngine::Options options = standinOptions(sessionQuery());
    options.markAsRead = static_cast<TWPPPageEngine *>(made.get())->options().markAsRead;
    QCOMPARE(options.markAsRead, setting);

    startEngine(options);
    WAIT_FOR(m_recorder->events.contains(QStringLiteral("connected")));
    TWPPSendRequest r = textRequest(QStringLiteral("42"));
    r.options = rowOptions;
    m_engine->send(file ? asFile(r) : r);
    WAIT_FOR(m_recorder->results.size() == 1);
    // The library marks the chat as read unless told otherwise: the option is always given.
    QCOMPARE(js(QStringLiteral("Standin.lastSent().options.markIsRead")), QVariant(setting));
}

void TestWebEngine::acknowledgementsAsTheLibraryReportsThem_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("setup"); // script run on the stand-in first
    QTest::addColumn<QString>("sentAs"); // the identifier WhatsApp Web answers the send with
    QTest::addColumn<QString>("acks"); // script, %id the message's identifier
    QTest::addColumn<int>("settlingAck"); // 0: nothing settles

    const QString own = QStringLiteral("true_%1_MSG1").arg(kUser);
    QTest::newRow("ack 1, the message's own change") << kUser << "" << own << "Standin.ack('%id', 1)" << 1;
    QTest::newRow("receipt from the contact") << kUser << "" << own << "Standin.ack('%id', 2)" << 2;
    QTest::newRow("receipt from the contact's LID, chat under the number")
        << kUser << "Standin.setLid('%user', '%lid')" << own << "Standin.ack('%id', 3)" << 3;
    QTest::newRow("receipt in a chat kept under the LID")
        << kUser << "Standin.setChatId('%user', '%lid')" << QStringLiteral("true_%1_MSG1").arg(kLid)
        << "Standin.ack('%id', 2)" << 2;
    QTest::newRow("receipt from a member of a group")
        << kGroup << "" << QStringLiteral("true_%1_MSG1_%2").arg(kGroup, kOwnLid)
        << "Standin.ack('%id', 2, '5511955554444@c.us')" << 2;
    QTest::newRow("ack 0 and failures are no events")
        << kUser << "" << own << "Standin.ack('%id', 0); Standin.ack('%id', -1)" << 0;
    QTest::newRow("same own part, another chat")
        << kUser << "" << own << "Standin.ack('true_5511900000000@c.us_MSG1', 2)" << 0;
    QTest::newRow("same own part, another contact's LID")
        << kUser << "Standin.setLid('5511900000000@c.us', '999000111@lid')" << own
        << "Standin.ack('true_5511900000000@c.us_MSG1', 2)" << 0;
}

void TestWebEngine::acknowledgementsAsTheLibraryReportsThem()
{
    QFETCH(QString, address);
    QFETCH(QString, setup);
    QFETCH(QString, sentAs);
    QFETCH(QString, acks);
    QFETCH(int, settlingAck);

    startEngine(sessionQuery());
    WAIT_FOR(m_recorder->events.contains(QStringLiteral("connected")));
    js(withId(setup, sentAs));
    js(QStringLiteral("Standin.setSendMode('ack0')"));
    TWPPSendRequest r = textRequest(QStringLiteral("42"));
    r.address = address;
    m_engine->send(r);
    WAIT_FOR(js(QStringLiteral("Standin.sentCount()")).toInt() == 1);
    roundTrip(); // the send's own answer is in
    QCOMPARE(js(QStringLiteral("Standin.lastSent().id")).toString(), sentAs);
    QVERIFY(m_recorder->results.isEmpty());

    js(withId(acks, sentAs));
    roundTrip();
    QVERIFY(m_recorder->errors.isEmpty());
    if (settlingAck == 0) {
        QVERIFY(m_recorder->results.isEmpty());
        QCOMPARE(m_engine->followedSends(), 1);
        return;
    }
    QCOMPARE(m_recorder->results.size(), 1);
    const TResponsesendTextMessage &result = m_recorder->results.at(0);
    QCOMPARE(result.Ack, double(settlingAck));
    QCOMPARE(result.SeuID, QStringLiteral("42"));
    QCOMPARE(result.ID, sentAs); // the identifier the message was sent under, not the receipt's
    QCOMPARE(m_engine->followedSends(), 0);

    // Settled once: what comes after raises nothing.
    js(withId(acks, sentAs));
    roundTrip();
    QCOMPARE(m_recorder->results.size(), 1);
}

// WhatsApp Web reports no failure as an event: it only marks the message. The send is left to the
// time-out, whose look-up finds the failure.
void TestWebEngine::failedSendIsFoundByTheLookUp()
{
    startEngine(sessionQuery(), 60s, 1500ms);
    WAIT_FOR(m_recorder->events.contains(QStringLiteral("connected")));
    js(QStringLiteral("Standin.setSendMode('ack0')"));
    TWPPSendRequest r = textRequest(QStringLiteral("42"));
    r.messageId = kId;
    m_engine->send(r);
    WAIT_FOR(js(QStringLiteral("Standin.sentCount()")).toInt() == 1);
    roundTrip();
    js(QStringLiteral("Standin.ack('%1', -1)").arg(kId));
    roundTrip();
    QVERIFY(m_recorder->results.isEmpty());
    QVERIFY(m_recorder->errors.isEmpty());

    WAIT_FOR(m_recorder->countPrefix(QStringLiteral("warning:")) == 1);
    QCOMPARE(m_recorder->events.last(), kNeverSettled);
    QVERIFY(m_recorder->results.isEmpty());
    QVERIFY(m_recorder->errors.isEmpty());
    m_engine->lookUpMessage(kId);
    WAIT_FOR(m_recorder->lookUps.size() == 1);
    QCOMPARE(m_recorder->lookUps.at(0).situacao, Situacao::Encontrada);
    QCOMPARE(m_recorder->lookUps.at(0).Ack, -1.0);
}

void TestWebEngine::lookUpMakesNoChat_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("lidChat"); // whether a chat under the LID exists afterwards

    QTest::newRow("no chat for the address") << "" << false;
    QTest::newRow("the address's LID known, no chat under either") << "Standin.setLid('%user', '%lid')" << false;
    QTest::newRow("chat under the LID without the message")
        << "Standin.setChatId('%user', '%lid'); WPP.chat.find('%user')" << true;
}

void TestWebEngine::lookUpMakesNoChat()
{
    QFETCH(QString, setup);
    QFETCH(bool, lidChat);
    startEngine(sessionQuery());
    WAIT_FOR(m_recorder->events.contains(QStringLiteral("connected")));
    js(withId(setup, kId));

    m_engine->lookUpMessage(kId);
    WAIT_FOR(m_recorder->lookUps.size() == 1);
    QCOMPARE(m_recorder->lookUps.at(0).situacao, Situacao::NaoEncontrada);
    QVERIFY(m_recorder->lookUps.at(0).erro.isEmpty());
    QCOMPARE(js(QStringLiteral("Standin.chatExists('%1')").arg(kUser)).toBool(), false);
    QCOMPARE(js(QStringLiteral("Standin.chatExists('%1')").arg(kLid)).toBool(), lidChat);
}

void TestWebEngine::fileSendCaption_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("byUser"); // the library takes the caption for the user's

    QTest::newRow("no text: no caption") << "" << false;
    QTest::newRow("text: the caption") << "Segue o boleto" << true;
}

void TestWebEngine::fileSendCaption()
{
    QFETCH(QString, text);
    QFETCH(bool, byUser);
    startEngine(sessionQuery());
    WAIT_FOR(m_recorder->events.contains(QStringLiteral("connected")));
    TWPPSendRequest r = asFile(textRequest(QStringLiteral("42")));
    r.text = text;
    m_engine->send(r);
    WAIT_FOR(m_recorder->results.size() == 1);

    // Any caption option at all, even an empty one, makes the file's name a caption the user typed.
    const QVariantMap sent = js(QStringLiteral("Standin.lastSent()")).toMap();
    QCOMPARE(sent.value(QStringLiteral("options")).toMap().contains(QStringLiteral("caption")), byUser);
    QCOMPARE(sent.value(QStringLiteral("isCaptionByUser")).toBool(), byUser);
    QCOMPARE(sent.value(QStringLiteral("caption")).toString(), byUser ? text : r.fileName);
}

// The library waits for a file's message to appear in its chat without a bound. The page stops
// waiting at the send's time-out and the record follows the time-out's course: no error, which would
// send it again, and the look-up finds the message that went out.
void TestWebEngine::fileSendTheLibraryNeverAnswers()
{
    startEngine(sessionQuery(), 60s, 1500ms);
    WAIT_FOR(m_recorder->events.contains(QStringLiteral("connected")));
    js(QStringLiteral("Standin.setSendMode('unseen')"));
    TWPPSendRequest r = asFile(textRequest(QStringLiteral("42")));
    r.messageId = kId;
    m_engine->send(r);
    WAIT_FOR(js(QStringLiteral("Standin.fileWaits()")).toInt() == 1);

    WAIT_FOR(m_recorder->countPrefix(QStringLiteral("warning:")) == 1);
    QCOMPARE(m_recorder->events.last(), kNeverSettled);
    QCOMPARE(m_engine->pendingCalls(), 0);
    roundTrip();
    QCOMPARE(m_recorder->countPrefix(QStringLiteral("warning:")), 1);
    QVERIFY(m_recorder->results.isEmpty());
    QVERIFY(m_recorder->errors.isEmpty());

    m_engine->lookUpMessage(kId);
    WAIT_FOR(m_recorder->lookUps.size() == 1);
    QCOMPARE(m_recorder->lookUps.at(0).situacao, Situacao::Encontrada);
    QCOMPARE(m_recorder->lookUps.at(0).Ack, 1.0);
}
