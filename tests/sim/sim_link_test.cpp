/*
 * Plays the server's part against simulated terminals over loopback sockets: each step sends a
 * command or a console line, then looks for the result in the event lines, the received tickets or
 * the terminal's own model. start() comes first in each test, since it waits for the fleet to be
 * online and empties the event log. Server calls return before the answer arrives, so a waitFor or
 * expectEvent has to come before the checks that depend on it. The clock is manual: after
 * clk.advanceMs, server.poll() or sim.tick() makes that side look at its delays.
 */
#include <gtest/gtest.h>

#include <QSet>

#include "model/ticket_decoder.h"
#include "protocol/constantes.h"
#include "sim/fleet_file.h"
#include "sim/ticket_encoder.h"
#include "sim_link_fixture.h"
#include "sim_test_util.h"

namespace zelvar::sim {
namespace {

using test::bytes;
using test::configBlock;
using test::SimLinkTest;
using test::waitFor;

// The literal is exactly 16 characters, so replace() keeps the block at 33 bytes: the marker in
// byte 0, the second display line in bytes 16 to 31, the terminator in byte 32. A text of another
// length would change the block size.
QByteArray standardMessage() {
    QByteArray b(33, ' ');
    b[0] = char(0xFE);
    b.replace(16, 16, "     On-Line    ");
    b[32] = char(0xFF);
    return b;
}

TEST_F(SimLinkTest, IdentifiesAndAnswersTheServer) {
    start({{.numero = 3, .line = ProductLine::VexaAcesso},
           {.numero = 4, .line = ProductLine::VexaNet}});
    // The calls are lambdas so that each request leaves only when its row is reached. Data events
    // carry the reply in hex: 05 01 1a 08 00 00 is day 5, month 1, year 26, 08:00:00.
    const struct {
        const char* name;
        std::function<qint16()> call;
        QString event;
    } cases[] = {
        {"connection probe answers the clock", [&] { return server.ReceiveData(3, 217, 6); },
         "data 3 217 05011a080000"},
        {"firmware of a Vexa Acesso", [&] { return server.ReceiveData(3, 250, 16); },
         "data 3 250 0e000006020100000000010000000000"},
        {"firmware of a Vexa Net", [&] { return server.ReceiveData(4, 250, 16); },
         "data 4 250 0d000005010000000000010000000000"},
        {"configuration", [&] { return server.SendData(3, 100, configBlock(1), 0); }, "ack 3 100"},
        {"standard message", [&] { return server.SendData(3, 104, standardMessage(), 0); },
         "ack 3 104"},
        {"clock",
         [&] {
             return server.SendData(4, 117, bytes({3, 3, 26, 9, 5, 7}), 0);
         },
         "ack 4 117"},
        {"ping", [&] { return server.SendData(4, 26, {}, 0); }, "ack 4 26"},
        {"message of the wrong size", [&] { return server.SendData(3, 104, bytes({254}), 0); },
         "nack 3 104"},
        {"empty count", [&] { return server.ReceiveData(3, 235, 2); }, "data 3 235 0000"},
    };
    // expectEvent removes the line it matched, so one row's answer cannot satisfy a later row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.call(), 0);
        EXPECT_TRUE(expectEvent(c.event)) << events.join(" | ").toStdString();
    }
    const TerminalModel& m3 = sim.terminal(3)->model();
    EXPECT_EQ(m3.lastBlock(100), configBlock(1));
    // The wrong-sized message was refused after this one was accepted, so the kept block must
    // still be the good one.
    EXPECT_EQ(m3.lastBlock(104), standardMessage());
    EXPECT_EQ(m3.displayLine2(), "     On-Line    ");
    EXPECT_EQ(sim.terminal(4)->model().terminalNow(), QDateTime(QDate(2026, 3, 3), QTime(9, 5, 7)));
    // The 0xFE in position 0 is not displayed: the first line reads as sixteen spaces.
    EXPECT_TRUE(
        sim.execute("state 3").contains("\"display\":[\"                \",\"     On-Line    \"]"))
        << sim.execute("state 3").toStdString();
}

// "badread": a read whose card bytes the server cannot decode, from the reader asked
// for; a terminal without the server refuses it by itself and sends nothing.
TEST_F(SimLinkTest, BadReadReachesTheServerAsAnUndecodableRead) {
    start({{.numero = 7, .setup = RelaySetup::Turnstile}});
    EXPECT_EQ(sim.execute("badread 7"), "ok");
    // start() only brings the link up. Until a configuration block with mode 1 arrives, the model
    // is not online and refuses reads locally.
    EXPECT_EQ(sim.terminal(7)->model().longBeeps(), 1) << "offline: refused by the terminal";
    ASSERT_NE(server.SendData(7, 100, configBlock(1), 0), 0);
    ASSERT_TRUE(expectEvent("ack 7 100"));
    EXPECT_EQ(sim.execute("badread 7"), "ok");
    EXPECT_EQ(sim.execute("badread 7 2"), "ok");
    EXPECT_EQ(sim.execute("badread 7 x"), "error: badread N [READER]");
    EXPECT_EQ(sim.execute("badread 7 3"), "error: leitor inválido: 3");
    // Only the two well-formed commands sent after the configuration give a ticket; the offline
    // read and the two rejected commands add none.
    ASSERT_TRUE(waitFor([&] { return tickets.size() == 2; }));
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tickets[i].size(), 24);
        // Byte 2 tells the reader: 2 for reader 1, which is used when the command names none, and
        // 3 for reader 2.
        EXPECT_EQ(quint8(tickets[i][2]), i == 0 ? 2 : 3);
        EXPECT_FALSE(DecodificarBilhete(tickets[i]));
        EXPECT_TRUE(LeituraIlegivel(tickets[i]));
    }
}

TEST_F(SimLinkTest, ReadsReachTheServerAsTickets) {
    start({{.numero = 7, .setup = RelaySetup::TurnstileWithUrn}});
    ASSERT_NE(server.SendData(7, 100, configBlock(1), 0), 0);
    ASSERT_TRUE(expectEvent("ack 7 100"));
    // The origin is byte 2 of the ticket and the complement byte 3. Tickets arrive in the order of
    // the commands, so ticket i belongs to row i.
    const struct {
        QString command;
        quint8 origin, complement;
    } cases[] = {
        {"read 7 12345", 2, 1},    {"read 7 12345 2", 3, 0},  {"key 7 99", 1, 35},
        {"finger 7 0042", 12, 13}, {"sensor 7 1 open", 8, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(sim.execute(c.command), "ok") << c.command.toStdString();
    ASSERT_TRUE(waitFor([&] { return tickets.size() == 5; }));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(tickets[i].size(), 24);
        EXPECT_EQ(quint8(tickets[i][2]), cases[i].origin) << i;
        EXPECT_EQ(quint8(tickets[i][3]), cases[i].complement) << i;
    }
    // Release, then the person turns the turnstile.
    ASSERT_NE(server.SendData(7, 24, {}, 0), 0);
    // The acknowledgement shows that the terminal has handled the release; a pass tried before
    // that would find the turnstile locked.
    ASSERT_TRUE(expectEvent("ack 7 24"));
    EXPECT_EQ(sim.execute("pass 7"), "ok");
    ASSERT_TRUE(waitFor([&] { return tickets.size() == 6; }));
    EXPECT_EQ(quint8(tickets[5][2]), 6);
    EXPECT_EQ(quint8(tickets[5][3]), 0);
    // The urn opens with relay 2 and the card falls in.
    ASSERT_NE(server.SendData(7, 2, {}, 0), 0);
    ASSERT_TRUE(expectEvent("ack 7 2"));
    EXPECT_EQ(sim.execute("urn 7"), "ok");
    ASSERT_TRUE(waitFor([&] { return tickets.size() == 7; }));
    EXPECT_EQ(quint8(tickets[6][2]), 7);
    // The clock has not moved since relay 2 was pulsed, so it is the first card that closed the
    // urn, not the end of a delay.
    EXPECT_EQ(sim.execute("urn 7"), "error: urna fechada");
    EXPECT_EQ(sim.execute("read 99 1"), "error: no terminal 99");
}

// Collects like the server does: count, then one acknowledgement per stored ticket.
TEST_F(SimLinkTest, CountVariantServesTheStoreWithoutLossOrRepeat) {
    start({{.numero = 5, .line = ProductLine::VexaAcesso}});
    // Ticket i has card 1000 + i and day i: the third is card 1003 on 2026-03-03 at 08:00.
    for (int i = 1; i <= 5; ++i)
        ASSERT_EQ(
            sim.execute(
                QStringLiteral("offline-ticket 5 10 %1 2026-03-0%2T08:00").arg(1000 + i).arg(i)),
            "ok");
    // A copy taken before collecting, because each acknowledgement removes a ticket from the
    // store.
    const auto stored = sim.terminal(5)->model().storedTickets();
    ASSERT_EQ(stored.size(), 5u);

    // First collection: two acknowledged, the third lost with the connection.
    ASSERT_NE(server.ReceiveData(5, 235, 2), 0);
    ASSERT_TRUE(expectEvent("data 5 235 0005"));
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(waitFor([&] { return tickets.size() == i + 1; }));
        // Gives a ticket sent too early the time to arrive; without it the size check could pass
        // before the mistake showed.
        test::settle();
        EXPECT_EQ(tickets.size(), i + 1) << "the next ticket waits for the answer";
        ASSERT_NE(server.SendResponse(5, CnsACK), 0);
    }
    ASSERT_TRUE(waitFor([&] { return tickets.size() == 3; }));
    EXPECT_EQ(sim.execute("disconnect 5"), "ok");
    ASSERT_TRUE(expectEvent("disconnected 5"));
    EXPECT_EQ(sim.terminal(5)->model().storedTickets().size(), 3u) << "unanswered ticket stays";

    // Back again: the rest, the unanswered one first.
    EXPECT_EQ(sim.execute("connect 5"), "ok");
    ASSERT_TRUE(expectEvent("connected 5"));
    QList<QByteArray> second;
    // Asks for the count and takes that many tickets until the count is zero. The count line is
    // removed each round, so that the wait for exactly one such line works again.
    for (;;) {
        ASSERT_NE(server.ReceiveData(5, 235, 2), 0);
        ASSERT_TRUE(waitFor([&] { return events.filter("data 5 235").size() == 1; }));
        const QString count = events.filter("data 5 235").first();
        events.removeAll(count);
        if (count.endsWith("0000")) break;
        // Reads the last two hex digits as decimal, which agrees up to 9; here the count is 3.
        const int n = count.right(2).toInt();
        for (int i = 0; i < n; ++i) {
            // The list still holds the three tickets of the first collection, so the first one of
            // this round makes it four.
            ASSERT_TRUE(waitFor([&] { return tickets.size() == 3 + second.size() + 1; }));
            second.append(tickets.last());
            ASSERT_NE(server.SendResponse(5, CnsACK), 0);
        }
    }
    ASSERT_EQ(second.size(), 3);
    // The first delivery of the third ticket is left out because it was never acknowledged; it
    // opens the second collection. Two plus three gives the five stored tickets, in order.
    QList<QByteArray> all = tickets.mid(0, 2) + second;
    EXPECT_EQ(all, QList<QByteArray>(stored.begin(), stored.end()));
    EXPECT_TRUE(sim.terminal(5)->model().storedTickets().empty());
}

// No count is asked for here: command 106 starts the sending, each acknowledgement lets the next
// ticket go, and 114 ends it.
TEST_F(SimLinkTest, TimeVariantSendsDuringTheWindow) {
    start({{.numero = 6, .line = ProductLine::VexaNet}});
    for (int i = 1; i <= 3; ++i)
        ASSERT_EQ(sim.execute(QStringLiteral("offline-ticket 6 11 %1").arg(2000 + i)), "ok");
    const auto stored = sim.terminal(6)->model().storedTickets();
    test::settle();
    EXPECT_TRUE(tickets.isEmpty()) << "nothing leaves before the window";
    ASSERT_NE(server.SendData(6, 106, QByteArray(416, ' '), 0), 0);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(waitFor([&] { return tickets.size() == i + 1; }));
        ASSERT_NE(server.SendResponse(6, CnsACK), 0);
    }
    ASSERT_TRUE(waitFor([&] { return tickets.size() == 3; }));
    // The window ends before the third is acknowledged: it stays for next time.
    ASSERT_NE(server.SendData(6, 114, QByteArray(72, ' '), 0), 0);
    ASSERT_TRUE(expectEvent("ack 6 114"));
    // All three were received but only two acknowledged, so the terminal still keeps the last one.
    EXPECT_EQ(tickets, QList<QByteArray>(stored.begin(), stored.end()));
    ASSERT_EQ(sim.terminal(6)->model().storedTickets().size(), 1u);
    EXPECT_EQ(sim.terminal(6)->model().storedTickets()[0], stored[2]);
}

TEST_F(SimLinkTest, FaultsOnDemand) {
    start({{.numero = 8}});
    EXPECT_EQ(sim.execute("fault 8 nack"), "ok");
    ASSERT_NE(server.SendData(8, 26, {}, 0), 0);
    EXPECT_TRUE(expectEvent("nack 8 26"));

    EXPECT_EQ(sim.execute("fault 8 silent"), "ok");
    ASSERT_NE(server.SendData(8, 26, {}, 0), 0);
    // handled counts unanswered commands too: the refused ping was the first, this one the second.
    // Waiting for it makes sure the ping arrived before the clock jumps.
    ASSERT_TRUE(waitFor([&] { return handled == 2; }));
    clk.advanceMs(server.limits().commandTimeoutMs + 1);
    server.poll();
    EXPECT_TRUE(expectEvent("timeout 8 26"));

    // A late answer arrives after the server gave up; the link stays up.
    EXPECT_EQ(sim.execute("fault 8 late"), "ok");
    sim.terminal(8)->setLateDelayMs(server.limits().commandTimeoutMs + 5000);
    ASSERT_NE(server.SendData(8, 26, {}, 0), 0);
    ASSERT_TRUE(waitFor([&] { return handled == 3; }));
    clk.advanceMs(server.limits().commandTimeoutMs + 1);
    server.poll();
    EXPECT_TRUE(expectEvent("timeout 8 26"));
    // The answer is due 5000 ms after the timeout, and the clock already stands 1 ms past the
    // timeout, so this step makes it due and tick() sends it.
    clk.advanceMs(5000);
    sim.tick();
    test::settle();
    EXPECT_TRUE(events.filter("ack 8").isEmpty());
    EXPECT_TRUE(server.isConnected(8));

    // Garbage closes that connection; the terminal comes back by itself.
    EXPECT_EQ(sim.execute("fault 8 garbage"), "ok");
    ASSERT_NE(server.SendData(8, 26, {}, 0), 0);
    EXPECT_TRUE(expectEvent("disconnected 8"));
    EXPECT_EQ(sim.execute("fault 8 none"), "ok");
    // The server reports the closing first; the terminal must have noticed it too before the clock
    // moves, or its reconnect delay would not have begun.
    ASSERT_TRUE(waitFor([&] { return !sim.terminal(8)->endpoint().isOnline(); }));
    clk.advanceMs(2000);
    sim.tick();
    EXPECT_TRUE(expectEvent("connected 8"));
    ASSERT_TRUE(waitFor([&] { return sim.terminal(8)->endpoint().isOnline(); }));
    ASSERT_NE(server.SendData(8, 26, {}, 0), 0);
    EXPECT_TRUE(expectEvent("ack 8 26"));
}

TEST_F(SimLinkTest, AThousandTerminalsAtOnce) {
    start(genericFleet(1000, 100));
    for (int n = 100; n < 1100; ++n) ASSERT_NE(server.ReceiveData(n, 250, 16), 0);
    ASSERT_TRUE(waitFor([&] { return events.filter("data ").size() == 1000; }));
    // A thousand lines could include repeats, so the set of terminal numbers, the second word of
    // each line, shows that each terminal answered once.
    QSet<QString> numbers;
    for (const QString& e : events.filter("data ")) numbers.insert(e.section(u' ', 1, 1));
    EXPECT_EQ(numbers.size(), 1000);
}

}  // namespace
}  // namespace zelvar::sim
