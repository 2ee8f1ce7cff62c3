/*
 * Checks TWPPAckFollowUp with a send's answer and its acknowledgement in either order. In the
 * usual one, track() registers the message with its chats and acknowledge() hands the request
 * back; in the other, acknowledge() comes first and track() itself returns the level kept from it.
 * Every row starts with a fresh object, so no row sees what another left tracked or remembered.
 */
#include "whatsapp/web/TWPPAckFollowUp.h"

#include <QtTest>

using namespace std::chrono_literals;

// Which acknowledgement settles which followed-up send: by the message's own part and a chat both know,
// as receipts name their sender (a LID, a group with its member) instead of the chat the message went to.
class TestTWPPAckFollowUp : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void matches_data();
    void matches();
    void ackAheadOfTheAnswer_data();
    void ackAheadOfTheAnswer();
};

namespace {

// Only seuID is filled in: it is the mark by which matches() recognizes the request it gets back.
TWPPSendRequest request(const QString &seuID)
{
    TWPPSendRequest r;
    r.seuID = seuID;
    return r;
}

} // namespace

void TestTWPPAckFollowUp::matches_data()
{
    QTest::addColumn<QString>("sentId");
    QTest::addColumn<QStringList>("sentChats"); // besides the identifier's own chat
    QTest::addColumn<QString>("part");
    QTest::addColumn<QStringList>("ackChats");
    QTest::addColumn<bool>("settles");

    const QString pn = QStringLiteral("5511999998888@c.us");
    const QString lid = QStringLiteral("123456789012345@lid");
    const QString group = QStringLiteral("120363041234567890@g.us");
    const QString sent = QStringLiteral("true_%1_3EB0AA").arg(pn);
    QTest::newRow("the message's own ack") << sent << QStringList() << "3EB0AA" << QStringList { pn } << true;
    // One chat in common is enough: the receipt lists the LID twice and the number once, and the
    // send knows only the number.
    QTest::newRow("receipt from the LID, its number known")
        << sent << QStringList { pn } << "3EB0AA" << QStringList { lid, pn, lid } << true;
    // The empty entry stands where the number would be. With only the LID left, nothing links the
    // receipt to a send that knows the number.
    QTest::newRow("receipt from the LID, its number unknown")
        << sent << QStringList { pn } << "3EB0AA" << QStringList { lid, QString(), lid } << false;
    QTest::newRow("message in a chat kept under the LID, sent to the number")
        << QStringLiteral("true_%1_3EB0AA").arg(lid) << QStringList { lid, pn } << "3EB0AA" << QStringList { lid }
        << true;
    // The participant follows the part as a fourth piece, so the part is not simply what comes
    // after the last underscore.
    QTest::newRow("group message with its participant, receipt from a member")
        << QStringLiteral("true_%1_3EB0AA_170000000000001@lid").arg(group) << QStringList { group } << "3EB0AA"
        << QStringList { group } << true;
    QTest::newRow("same part, another chat")
        << sent << QStringList { pn } << "3EB0AA" << QStringList { QStringLiteral("5511900000000@c.us") } << false;
    QTest::newRow("another part, same chat") << sent << QStringList { pn } << "3EB0BB" << QStringList { pn } << false;
    // Both sides hold an empty chat and the same part. Two empty strings are equal, but must not
    // count as a chat in common.
    QTest::newRow("no chat on either side") << QStringLiteral("true__3EB0AA") << QStringList { QString() } << "3EB0AA"
                                            << QStringList { QString() } << false;
}

void TestTWPPAckFollowUp::matches()
{
    QFETCH(QString, sentId);
    QFETCH(QStringList, sentChats);
    QFETCH(QString, part);
    QFETCH(QStringList, ackChats);
    QFETCH(bool, settles);

    TWPPAckFollowUp followUp(1h);
    // The identifier's own chat goes first; the first row gives no other and settles through it
    // alone.
    QVERIFY(!followUp.track(sentId, QStringList { TWPPAckFollowUp::keyOf(sentId).chat } + sentChats, request("42")));
    // Level 0 must also leave the entry in place, or the call with level 2 would find nothing to
    // settle.
    QVERIFY(!followUp.acknowledge(part, ackChats, 0, false)); // never settles
    const auto settled = followUp.acknowledge(part, ackChats, 2, false);
    QCOMPARE(settled.has_value(), settles);
    QCOMPARE(followUp.trackedCount(), settles ? 0 : 1);
    if (settles) {
        QCOMPARE(settled->request.seuID, QStringLiteral("42"));
        QCOMPARE(settled->messageId, sentId); // not the receipt's identifier
        // Settling removed the entry, so a later, higher level finds none.
        QVERIFY(!followUp.acknowledge(part, ackChats, 3, false)); // settled once
    }
}

void TestTWPPAckFollowUp::ackAheadOfTheAnswer_data()
{
    QTest::addColumn<bool>("remember"); // a followed-up send was in flight
    QTest::addColumn<QString>("ackChat");
    QTest::addColumn<double>("settledWith"); // 0: tracked, nothing settled yet

    QTest::newRow("kept, the first ack counts") << true << "5511999998888@c.us" << 1.0;
    QTest::newRow("not kept without a send in flight") << false << "5511999998888@c.us" << 0.0;
    QTest::newRow("kept, another chat's") << true << "5511900000000@c.us" << 0.0;
}

void TestTWPPAckFollowUp::ackAheadOfTheAnswer()
{
    QFETCH(bool, remember);
    QFETCH(QString, ackChat);
    QFETCH(double, settledWith);

    const QString sent = QStringLiteral("true_5511999998888@c.us_3EB0AA");
    TWPPAckFollowUp followUp(1h);
    QVERIFY(!followUp.acknowledge(QStringLiteral("3EB0AA"), { ackChat }, 1, remember));
    // Nothing is tracked yet, so neither call settles anything. In the first row the kept level
    // stays 1 although 2 came after it.
    QVERIFY(!followUp.acknowledge(QStringLiteral("3EB0AA"), { ackChat }, 2, remember));
    const auto early = followUp.track(sent, { TWPPAckFollowUp::keyOf(sent).chat }, request("42"));
    // No early acknowledgement reads as 0 here, which is what the rows expecting none hold.
    QCOMPARE(early.value_or(0), settledWith);
    // An early acknowledgement settles the send within track(), so nothing stays behind; otherwise
    // the send is left waiting for one.
    QCOMPARE(followUp.trackedCount(), settledWith > 0 ? 0 : 1);
}

QTEST_GUILESS_MAIN(TestTWPPAckFollowUp)
#include "TestTWPPAckFollowUp.moc"
