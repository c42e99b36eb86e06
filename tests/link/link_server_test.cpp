/*
 * Drives the server and real terminal endpoints over loopback and checks the traffic both ways:
 * commands out, replies and tickets back, and connections that end. The tests call the server,
 * wait for the resulting line in events, and compare what the terminal's signals delivered. Time
 * comes from the manual clock, so a timeout is produced by advancing it and then calling poll().
 * Lines stay in events until cleared, so a test that expects the same line twice has to clear it
 * first.
 */
#include "link_fixture.h"

#include <QTcpSocket>

namespace zelvar::test {
namespace {

// Picks how the terminal's handler answers the command of the current case.
enum class Answer { Ack, Nack, Data };

TEST_F(LinkTest, CommandsReachTheTerminalAndItsRepliesComeBackAsEvents) {
    struct Case {
        const char* name;
        bool receive;
        quint8 comando;
        QByteArray pacote;
        quint8 numeroPacote;
        int tamanhoResposta;
        Answer answer;
        QByteArray data;
        QString event;
    };
    // 65536 is one more than two bytes can express, so this block also exercises the upper bytes
    // of the length.
    const QByteArray halfList(65536, '\x11');
    const Case cases[] = {
        {"probe with data reply",
         true,
         217,
         {},
         0,
         6,
         Answer::Data,
         QByteArray::fromHex("0f0c1a080000"),
         "data 7 217 0f0c1a080000"},
        {"ping acknowledged", false, 26, {}, 0, 0, Answer::Ack, {}, "ack 7 26"},
        {"configuration refused",
         false,
         100,
         QByteArray(50, 1),
         0,
         0,
         Answer::Nack,
         {},
         "nack 7 100"},
        {"second list packet", false, 136, halfList, 1, 0, Answer::Ack, {}, "ack 7 136"},
        {"largest block",
         false,
         136,
         QByteArray(kWireMaxData, 2),
         0,
         0,
         Answer::Ack,
         {},
         "ack 7 136"},
        {"empty data reply", true, 235, {}, 0, 2, Answer::Data, {}, "data 7 235 "},
    };
    TerminalEndpoint& t = onlineTerminal(7);
    LinkCommand got;
    Answer answer = Answer::Ack;
    QByteArray data;
    // Connected once for all cases. It reads answer and data by reference, so the loop sets both
    // before it issues the command.
    QObject::connect(&t, &TerminalEndpoint::commandReceived, [&](const LinkCommand& c) {
        got = c;
        if (answer == Answer::Ack)
            t.ack(c);
        else if (answer == Answer::Nack)
            t.nack(c);
        else
            t.reply(c, data);
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Several cases expect the same line, "ack 7 136" for one. Without the clear, waitEvent
        // would be satisfied by the previous case.
        events.clear();
        answer = c.answer;
        data = c.data;
        const qint16 accepted = c.receive ? server.ReceiveData(7, c.comando, c.tamanhoResposta)
                                          : server.SendData(7, c.comando, c.pacote, c.numeroPacote);
        ASSERT_NE(accepted, 0);
        ASSERT_TRUE(waitEvent(c.event));
        EXPECT_EQ(got.kind, c.receive ? CommandKind::Receive : CommandKind::Send);
        EXPECT_EQ(got.comando, c.comando);
        EXPECT_EQ(got.pacote, c.pacote);
        EXPECT_EQ(got.numeroPacote, c.numeroPacote);
        EXPECT_EQ(got.tamanhoResposta, quint32(c.tamanhoResposta));
        // One command gives exactly one event, so a reply must not also be reported as an
        // acknowledgement or a timeout.
        EXPECT_EQ(events.size(), 1) << events.join(" | ").toStdString();
    }
}

TEST_F(LinkTest, RefusesCommandsItCannotCarry) {
    TerminalEndpoint& t = onlineTerminal(3);
    int received = 0;
    // The handler counts and does not answer, so the first command stays open and no place in the
    // queue is freed while the loop below fills it.
    QObject::connect(&t, &TerminalEndpoint::commandReceived, [&] { ++received; });
    EXPECT_EQ(server.SendData(4, 26, {}, 0), 0) << "not connected";
    EXPECT_EQ(server.ReceiveData(4, 217, 6), 0) << "not connected";
    // One byte past the largest block, which the previous test shows is still carried.
    EXPECT_EQ(server.SendData(3, 136, QByteArray(kWireMaxData + 1, 0), 0), 0) << "too big";
    EXPECT_EQ(server.ReceiveData(3, 217, -1), 0);
    EXPECT_EQ(server.ReceiveData(3, 217, kWireMaxData + 1), 0);
    for (int i = 0; i < server.limits().maxQueuedCommands; ++i)
        EXPECT_NE(server.SendData(3, 26, {}, 0), 0) << i;
    EXPECT_EQ(server.SendData(3, 26, {}, 0), 0) << "queue full";
    ASSERT_TRUE(waitFor([&] { return received == 1; }));
    // Gives a wrongly sent second command the time to arrive before the count is checked again.
    settle();
    EXPECT_EQ(received, 1) << "only one command on the wire at a time";
}

TEST_F(LinkTest, UnansweredCommandTimesOutOnTheClockAndLateAnswerIsDropped) {
    TerminalEndpoint& t = onlineTerminal(5);
    QList<LinkCommand> got;
    QObject::connect(&t, &TerminalEndpoint::commandReceived,
                     [&](const LinkCommand& c) { got.append(c); });
    ASSERT_NE(server.ReceiveData(5, 217, 6), 0);
    ASSERT_NE(server.SendData(5, 26, {}, 0), 0);
    // The second command was accepted but waits in the server, because the first one is still
    // unanswered.
    ASSERT_TRUE(waitFor([&] { return got.size() == 1; }));

    // One millisecond short of the limit must raise nothing; the next one raises the timeout and
    // releases the second command.
    manual.advanceMs(server.limits().commandTimeoutMs - 1);
    server.poll();
    settle();
    EXPECT_TRUE(events.filter("timeout").isEmpty());
    manual.advanceMs(1);
    server.poll();
    ASSERT_TRUE(waitEvent("timeout 5 217"));
    ASSERT_TRUE(waitFor([&] { return got.size() == 2; })) << "next command follows";

    // The first answer arrives late: dropped, the connection stays, the current one counts.
    t.reply(got[0], QByteArray(6, 0));
    // Both answers travel on one connection in this order. When the acknowledgement has come out
    // as an event, the late reply has already been handled, so the missing data line proves that
    // it was dropped.
    t.ack(got[1]);
    ASSERT_TRUE(waitEvent("ack 5 26"));
    EXPECT_TRUE(events.filter("data").isEmpty());
    EXPECT_TRUE(server.isConnected(5));
}

TEST_F(LinkTest, SilentTerminalIsTakenForDeadAfterConsecutiveTimeouts) {
    TerminalEndpoint& t = onlineTerminal(8);
    bool gone = false;
    QObject::connect(&t, &TerminalEndpoint::disconnected, [&] { gone = true; });
    const int limit = server.limits().maxConsecutiveTimeouts;
    // No handler is connected to answer, so each round ends in a timeout and they stay
    // consecutive. SendData must still succeed in the last round, as the connection is given up by
    // the poll() that reaches the limit.
    for (int i = 0; i < limit; ++i) {
        ASSERT_NE(server.SendData(8, 26, {}, 0), 0);
        manual.advanceMs(server.limits().commandTimeoutMs);
        server.poll();
    }
    ASSERT_TRUE(waitEvent("disconnected 8"));
    // The command that brings the count to the limit is reported as timed out too, before the
    // terminal is dropped.
    EXPECT_EQ(events.filter("timeout 8 26").size(), limit);
    EXPECT_TRUE(waitFor([&] { return gone; }));
}

TEST_F(LinkTest, TicketsCarryTheirBytesAndStoredOnesAreAnsweredInOrder) {
    TerminalEndpoint& t = onlineTerminal(9);
    QList<QPair<quint32, quint8>> answers;
    QObject::connect(&t, &TerminalEndpoint::ticketAnswered, [&](quint32 seq, quint8 r) {
        answers.append({seq, r});
    });
    const QByteArray online =
        QByteArray::fromHex("0100020100000102ffffffffffffffffffff0f0c1a080000");
    const QByteArray stored1 = QByteArray::fromHex("00000f0f0c1a080000112233445566ab");
    const QByteArray stored2 = QByteArray::fromHex("000010100c1a09000000000000000001");

    EXPECT_EQ(t.sendTicket(online, false), 1u);
    EXPECT_EQ(t.sendTicket(stored1, true), 2u);
    EXPECT_EQ(t.sendTicket(stored2, true), 3u);
    // Four lines are the connection and the three tickets; mid(1) below skips the first.
    ASSERT_TRUE(waitFor([&] { return events.size() == 4; })) << events.join(" | ").toStdString();
    EXPECT_EQ(events.mid(1), QStringList({"ticket 9 " + online.toHex() + " 0",
                                          "ticket 9 " + stored1.toHex() + " 1",
                                          "ticket 9 " + stored2.toHex() + " 1"}));

    // SendResponse takes no ticket number, so the server gives each response to the oldest ticket
    // that still waits for one. Ticket 1 was sent without asking for an answer and is passed over:
    // the two responses go to 2 and 3, and a third has no taker.
    EXPECT_NE(server.SendResponse(9, 6), 0);
    EXPECT_NE(server.SendResponse(9, 6), 0);
    EXPECT_EQ(server.SendResponse(9, 6), 0) << "no ticket left waiting";
    EXPECT_EQ(server.SendResponse(10, 6), 0) << "not connected";
    ASSERT_TRUE(waitFor([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers, (QList<QPair<quint32, quint8>>{{2u, 6}, {3u, 6}}));
}

TEST_F(LinkTest, DroppedTerminalComesBackAndFinishCommRaisesNothing) {
    TerminalEndpoint& t = onlineTerminal(11);
    t.disconnectFromServer();
    ASSERT_TRUE(waitEvent("disconnected 11"));
    EXPECT_EQ(server.SendData(11, 26, {}, 0), 0);
    EXPECT_EQ(t.sendTicket(QByteArray(24, 1), false), 0u) << "nothing leaves while offline";
    EXPECT_FALSE(t.ack(LinkCommand{1, CommandKind::Send, 26, 0, 0, {}}));

    // The line of the first connection is still in the list and would make the wait below succeed
    // before the terminal is back.
    events.clear();
    t.reconnect();
    ASSERT_TRUE(waitEvent("connected 11"));
    QObject::connect(&t, &TerminalEndpoint::commandReceived,
                     [&](const LinkCommand& c) { t.ack(c); });
    ASSERT_NE(server.SendData(11, 26, {}, 0), 0);
    ASSERT_TRUE(waitEvent("ack 11 26"));
    EXPECT_EQ(t.sendTicket(QByteArray(24, 1), false), 1u) << "ticket numbers restart";

    // From here any line would come from FinishComm. The event loop has not run since the last
    // ticket was sent, so the server has not yet read it.
    events.clear();
    server.FinishComm();
    ASSERT_TRUE(waitFor([&] { return !t.isOnline(); }));
    settle();
    EXPECT_TRUE(events.isEmpty()) << events.join(" | ").toStdString();
    EXPECT_EQ(server.SendData(11, 26, {}, 0), 0);
}

TEST_F(LinkTest, ConnectionThatNeverIdentifiesIsClosedOnTheClock) {
    QTcpSocket raw;
    raw.connectToHost(QHostAddress::LocalHost, server.serverPort());
    // A complete challenge shows that the server has registered the connection, so its time to
    // identify itself starts before the clock is moved.
    ASSERT_TRUE(waitFor([&] { return raw.bytesAvailable() >= kWireHeaderSize + kWireNonceSize; }));
    manual.advanceMs(server.limits().identifyTimeoutMs);
    server.poll();
    EXPECT_TRUE(waitFor([&] { return raw.state() == QAbstractSocket::UnconnectedState; }));
}

}  // namespace
}  // namespace zelvar::test
