/*
 * Sends broken or misplaced frames to a running server and checks that it drops the sender without
 * raising the frame, then loads the server with a thousand terminals at once. frame() builds
 * well-formed frames, which the case table damages or sends under a wrong number, type or moment.
 * After each fault a bystander terminal must still answer a command. Waits look for lines in the
 * fixture's shared events list, so it is cleared between cases and phases, or an old line would
 * satisfy a new wait.
 */
#include "link_fixture.h"

#include <QLoggingCategory>

namespace zelvar::test {
namespace {

QByteArray frame(WireType type, quint32 seq, const QByteArray& payload) {
    return encodeFrame({kWireVersion, type, seq, payload});
}

// Every fault closes the offender's connection only; the bystander keeps working.
TEST_F(LinkTest, MalformedOversizedOrOutOfOrderFrameClosesOnlyThatConnection) {
    struct Case {
        const char* name;
        bool identified;    // fault sent after the welcome
        bool commandFirst;  // the server sends command 26 before the fault
        QByteArray bytes;
    };
    QByteArray oversized = frame(WireType::Data, 1, {});
    oversized[8] = '\x7f';  // length field: far above the limit
    // Apart from its version byte this is a right answer to command 26, and its case has the
    // server send that command first, so only the version can be at fault.
    QByteArray otherVersion = frame(WireType::Ack, 1, QByteArray(1, 26));
    otherVersion[2] = kWireVersion + 1;
    // A ticket payload here is 17 bytes, a flag and 16 more. Number 5 is wrong because no ticket
    // came before it, while the bad-flag case uses the right number 1 so that only the flag 7 is
    // at fault.
    const Case cases[] = {
        {"garbage", true, false, "GET / HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"oversized frame", true, false, oversized},
        {"ticket out of order", true, false, frame(WireType::Ticket, 5, QByteArray(17, 1))},
        {"malformed ticket flag", true, false,
         frame(WireType::Ticket, 1, "\x07" + QByteArray(16, 1))},
        {"reply to a command never sent", true, false, frame(WireType::Ack, 9, QByteArray(1, 26))},
        {"reply naming another command", true, true, frame(WireType::Ack, 1, QByteArray(1, 27))},
        {"other protocol version", true, true, otherVersion},
        {"command from a terminal", true, false,
         frame(WireType::Command, 1, encodeCommand({CommandKind::Send, 1, 0, 0, {}}))},
        {"second hello", true, false, frame(WireType::Hello, 0, encodeHello({42, {}, {}}))},
        {"reply before hello", false, false, frame(WireType::Ack, 1, QByteArray(1, 26))},
    };
    TerminalEndpoint& bystander = onlineTerminal(1);
    QObject::connect(&bystander, &TerminalEndpoint::commandReceived,
                     [&](const LinkCommand& c) { bystander.ack(c); });
    int numero = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++numero;
        events.clear();
        TerminalEndpoint& t = c.identified ? onlineTerminal(numero) : terminal(numero);
        if (c.commandFirst) {
            bool got = false;
            QObject::connect(&t, &TerminalEndpoint::commandReceived, [&] { got = true; });
            ASSERT_NE(server.SendData(numero, 26, {}, 0), 0);
            ASSERT_TRUE(waitFor([&] { return got; }));
        }
        t.sendRaw(c.bytes);
        ASSERT_TRUE(waitFor([&] { return t.state() == TerminalEndpoint::State::Disconnected; }));
        if (c.identified) {
            ASSERT_TRUE(waitEvent(QStringLiteral("disconnected %1").arg(numero)));
        }
        EXPECT_FALSE(server.isConnected(numero));
        // Checked before the bystander's command below, whose own ack line would otherwise be
        // found here.
        EXPECT_TRUE(events.filter("ack").isEmpty() && events.filter("ticket").isEmpty());

        ASSERT_NE(server.SendData(1, 26, {}, 0), 0);
        ASSERT_TRUE(waitEvent("ack 1 26"));
        EXPECT_TRUE(server.isConnected(1));
    }
    EXPECT_EQ(server.connectedCount(), 1);
}

TEST_F(LinkTest, ThousandTerminalsConnectedAtOnce) {
    constexpr int kTerminals = 1000;
    // A thousand "connected" lines would bury the output.
    struct QuietInfo {
        QuietInfo() { QLoggingCategory::setFilterRules(QStringLiteral("zelvar.link.info=false")); }
        // Restored in a destructor, so that an ASSERT that returns early does not leave later
        // tests without these lines.
        ~QuietInfo() { QLoggingCategory::setFilterRules({}); }
    } quiet;
    int commands = 0;
    for (int n = 1; n <= kTerminals; ++n) {
        TerminalEndpoint& t = terminal(n);
        QObject::connect(&t, &TerminalEndpoint::commandReceived,
                         [&t, &commands](const LinkCommand& c) {
                             ++commands;
                             // Each terminal answers with its own number modulo 256, so a reply
                             // credited to a neighbour shows: 255 gives ff, 256 gives 00 and 1000
                             // gives e8.
                             t.reply(c, QByteArray(6, char(t.numero() % 256)));
                         });
    }
    ASSERT_TRUE(waitFor([&] { return events.size() == kTerminals; }, 60'000)) << events.size();
    EXPECT_EQ(server.connectedCount(), kTerminals);

    events.clear();
    for (int n = 1; n <= kTerminals; ++n) ASSERT_NE(server.ReceiveData(n, 217, 6), 0) << n;
    ASSERT_TRUE(waitFor([&] { return events.size() == kTerminals; }, 60'000)) << events.size();
    EXPECT_EQ(commands, kTerminals);
    for (int n : {1, 255, 256, 1000}) {
        const QByteArray reply(6, char(n % 256));
        EXPECT_TRUE(events.contains(
            QStringLiteral("data %1 217 %2").arg(n).arg(QString::fromLatin1(reply.toHex()))))
            << n;
    }
}

}  // namespace
}  // namespace zelvar::test
