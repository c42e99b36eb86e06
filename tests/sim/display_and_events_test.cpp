// What the terminal makes of message blocks, and the lines it logs for what an operator
// would see: display, LEDs, beeps, relays, the release and its sense, events sent.

#include <gtest/gtest.h>

#include <QJsonArray>

#include "protocol/constantes.h"
#include "sim/display_block.h"
#include "sim_test_util.h"

namespace zelvar::sim {
namespace {

using test::OnlineTerminal;

// Pads or cuts the text to the 32 characters of the two lines and adds the closing byte, 33 bytes
// in all. Tests pass another closing value to get a malformed block.
QByteArray block(QByteArray text32, int closing = 255) {
    text32 = text32.leftJustified(32, ' ', true);
    return text32 + char(closing);
}

QByteArray line2Only(const char* text) {
    QByteArray b(33, ' ');
    b[0] = char(254);
    b.replace(16, 16, QByteArray(text).leftJustified(16, ' ', true));
    b[32] = char(255);
    return b;
}

TEST(DisplayBlock, ReadsTheLayoutsAndNamesWhatIsWrong) {
    // Both blocks start out valid and get one wrong byte each, so the problem named can only come
    // from that byte.
    QByteArray textOnLine1 = line2Only("ACESSO");
    textOnLine1[3] = 'X';
    QByteArray control = block("ACESSO NEGADO");
    control[20] = '\0';
    const struct {
        const char* name;
        QByteArray data;
        QString line1, line2, problem;
    } cases[] = {
        {"message from position 0", block("ACESSO NEGADO   SEM PERMISSAO"), "ACESSO NEGADO   ",
         "SEM PERMISSAO   ", ""},
        {"short message behind the marker", line2Only("Acesso liberado"), QString(16, u' '),
         "Acesso liberado ", ""},
        {"Latin-1 text", block("FALHA NO        ACESSO \xC0 PORTA"), "FALHA NO        ",
         QString::fromUtf8("ACESSO À PORTA  "), ""},
        {"32 bytes", QByteArray(32, ' '), "", "", "message block of 32 bytes, 33 expected"},
        {"34 bytes", QByteArray(34, ' '), "", "", "message block of 34 bytes, 33 expected"},
        {"no closing 255", block("ACESSO", ' '), "", "",
         "message block closed by 32 instead of 255"},
        {"marker with text on line 1", textOnLine1, "", "",
         "marker 254 with text on line 1 (position 3)"},
        {"control byte", control, "", "", "control byte 0 at position 20"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DisplayBlock b = readDisplayBlock(c.data);
        EXPECT_EQ(b.problem, c.problem);
        // For a malformed block only the problem is checked, since its lines have no meaning.
        if (!c.problem.isEmpty()) continue;
        EXPECT_EQ(b.line1, c.line1);
        EXPECT_EQ(b.line2, c.line2);
    }
}

TEST(DisplayBlock, AMalformedMessageIsRefusedAndLeavesTheDisplay) {
    OnlineTerminal t({.numero = 4});
    // A good message goes first, so that there is a text the refused one could have overwritten.
    // The second differs in its closing byte, 0, which is enough for a Nack.
    ASSERT_EQ(t.model.onSendData(104, line2Only("ON-LINE"), 0).kind, Reply::Kind::Ack);
    EXPECT_EQ(t.model.onSendData(104, block("ACESSO LIBERADO", 0), 0).kind, Reply::Kind::Nack);
    EXPECT_EQ(t.model.displayLine2(), "ON-LINE         ");
    // Only the refused block is counted, and its reason is kept for whoever looks at the terminal
    // later.
    EXPECT_EQ(t.model.malformedBlocks(), 1);
    EXPECT_EQ(t.model.lastMalformed(), "message block closed by 0 instead of 255");
    EXPECT_EQ(t.model.stateJson().value("malformedBlocks").toInt(), 1);
}

TEST(TerminalEvents, OneLinePerVisibleChangeInOrder) {
    OnlineTerminal t({.numero = 2, .passDelayMs = 1000});
    ASSERT_EQ(t.model.read("1001", 1), QString());
    // The queue is emptied and the length of the log noted, so that the comparison below starts
    // after the connection, set-up and read.
    t.model.takeOutgoing();
    const int before = int(t.model.events().size());
    // Seven commands, but only six lines are expected after the display one: a command that
    // changes nothing visible leaves no line. Command 14 is the one here that carries a byte.
    const quint8 sequence[] = {27, 9, 8, 14, 28, 14, 23};
    t.model.onSendData(104, block("ACESSO LIBERADO"), 0);
    for (quint8 c : sequence)
        t.model.onSendData(c, c == 14 ? QByteArray(1, '\0') : QByteArray(), 0);
    EXPECT_EQ(t.model.releasedSense(), "entry");
    EXPECT_EQ(t.model.stateJson().value("releasedSense").toString(), "entry");
    // With passDelayMs at 1000 the simulated person passes by themselves at the first tick after 1
    // s. That sends the rotation and ends the release, which is why releasedSense is empty at the
    // end.
    t.clk.advanceSeconds(1);
    t.model.tick();
    t.model.onSendData(1, {}, 0);  // relay 1 pulse, configured 3 s
    t.model.onSendData(4, {}, 0);
    t.model.onSendData(6, {}, 0);

    const QStringList seen(t.model.events().begin() + before, t.model.events().end());
    const QStringList expected = {
        R"(display "ACESSO LIBERADO " / "                ")",
        "red LED on",
        "long beep",
        "short beep",
        "green LED on",
        "red LED off",
        "released entry",
        "rotation entry sent",
        "relay 1 pulse 3 s",
        "relay 1 held",
        "relay 1 off",
    };
    // The lists are compared whole, so an extra line or a changed order fails as well as a missing
    // one.
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(t.model.releasedSense(), QString());
    // The state shows the last lines too.
    EXPECT_EQ(t.model.stateJson().value("events").toArray().last().toString(), "relay 1 off");
}

TEST(TerminalEvents, ReleasedSenseFollowsTheCommandAndTheTimeOutIsLogged) {
    const struct {
        quint8 comando;
        const char* sense;
    } cases[] = {{23, "entry"}, {24, "exit"}, {25, "both"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sense);
        // This terminal has no passDelayMs, so nobody passes and the release can only end by time.
        // No read comes first: the command alone is enough to release.
        OnlineTerminal t({.numero = 3});
        t.model.onSendData(c.comando, {}, 0);
        EXPECT_EQ(t.model.releasedSense(), c.sense);
        EXPECT_EQ(t.model.events().back(), QString("released ") + c.sense);
        // After 3 s the tick finds the time used up, reports it to the server and takes the
        // release back.
        t.clk.advanceSeconds(3);
        t.model.tick();
        EXPECT_EQ(t.model.events().back(), "release time over sent");
        EXPECT_FALSE(t.model.released());
    }
}

}  // namespace
}  // namespace zelvar::sim
