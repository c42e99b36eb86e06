#include <gtest/gtest.h>

#include <QTcpSocket>

#include "sim/control_channel.h"
#include "sim/fleet_file.h"
#include "sim/load_runner.h"
#include "sim/simulator.h"
#include "sim_link_fixture.h"

namespace zelvar::sim {
namespace {

TEST(FleetFile, ReadsTheTerminalTableExport) {
    const FleetParse p = parseFleet(
        "# Zelvar fleet: number;model;relay mode (ACIONAMENTOLEITOR1);firmware line\n"
        "1;Orbita Catraca;1;Vexa Acesso\n"
        "\n"
        "2;Orbita Urna;12;Vexa Net\n"
        "3;Orbita Cancela;11;Vexa Bio;pass=250\n"
        "4;Orbita Porta;door;net\n"
        "5;Orbita;10;Vexa Acesso\n"
        "2;Orbita Outra;1;Vexa Acesso\n"
        "x;Orbita;1;Vexa Acesso\n"
        "7;Orbita;99;Vexa Acesso\n"
        "8;Orbita;1;Vexa Zeta\n"
        "9;Orbita;1\n"
        "10;Orbita;1;Vexa Net;speed=3\n");
    const struct {
        int numero;
        RelaySetup setup;
        ProductLine line;
        // -1 stands for a line without a pass field.
        int pass;
    } expected[] = {
        {1, RelaySetup::Turnstile, ProductLine::VexaAcesso, -1},
        {2, RelaySetup::CollectorUrn, ProductLine::VexaNet, -1},
        {3, RelaySetup::BarrierGate, ProductLine::VexaBio, 250},
        {4, RelaySetup::Door, ProductLine::VexaNet, -1},
        {5, RelaySetup::TurnstileWithUrn, ProductLine::VexaAcesso, -1},
    };
    // Stops the test here if the count is wrong, since the loop indexes five terminals.
    ASSERT_EQ(p.terminals.size(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(p.terminals[i].numero, expected[i].numero);
        EXPECT_EQ(p.terminals[i].setup, expected[i].setup) << i;
        EXPECT_EQ(p.terminals[i].line, expected[i].line) << i;
        EXPECT_EQ(p.terminals[i].passDelayMs, expected[i].pass) << i;
    }
    // The first entry for a number wins; the repeated one only adds an error.
    EXPECT_EQ(p.terminals[1].model, "Orbita Urna");
    const QStringList errors = {
        "line 8: terminal 2 listed twice",
        "line 9: bad terminal number \"x\"",
        "line 10: unknown relay mode \"99\"",
        "line 11: unknown firmware line \"Vexa Zeta\"",
        "line 12: expected number;model;relay mode;firmware",
        "line 13: unknown field \"speed=3\"",
    };
    EXPECT_EQ(p.errors, errors);
    // A file that cannot be read gives an error, so it can be told from an empty fleet.
    EXPECT_FALSE(readFleetFile("/nonexistent/fleet.txt").errors.isEmpty());
}

// "firmware=" picks one of the line's families; a family of another line, or one that
// does not exist, is reported with its line number and the other terminals still run.
TEST(FleetFile, FirmwareFamilyOption) {
    const FleetParse p = parseFleet(
        "1;Orbita;1;Vexa Acesso;firmware=acesso-3\n"
        "2;Orbita;1;Vexa Acesso;pass=100;firmware=line18\n"
        "3;Orbita;1;net;firmware=NET-3\n"
        "4;Orbita Bio;1;Vexa Bio;firmware=bio-4-light\n"
        "5;Orbita;1;Vexa Acesso\n"
        "6;Orbita;1;Vexa Acesso;firmware=bio-5\n"
        "7;Orbita;1;Vexa Acesso;firmware=acesso-9\n");
    ASSERT_EQ(p.terminals.size(), 5);
    EXPECT_EQ(familyOf(p.terminals[0]), FirmwareFamily::Acesso3);
    EXPECT_EQ(familyOf(p.terminals[1]), FirmwareFamily::Line18);
    EXPECT_EQ(p.terminals[1].passDelayMs, 100);
    EXPECT_EQ(familyOf(p.terminals[2]), FirmwareFamily::Net3);
    EXPECT_EQ(familyOf(p.terminals[3]), FirmwareFamily::Bio4Light);
    EXPECT_EQ(familyOf(p.terminals[4]), FirmwareFamily::Acesso6) << "the line's newest";
    EXPECT_EQ(p.errors, (QStringList{"line 6: firmware bio-5 is not of the acesso line",
                                     "line 7: unknown firmware family \"acesso-9\""}));
    for (FirmwareFamily f : allFirmwareFamilies()) {
        EXPECT_EQ(parseFirmwareFamily(toString(f)), f);
        EXPECT_EQ(defaultFamily(lineOf(f)),
                  lineOf(f) == ProductLine::VexaAcesso ? FirmwareFamily::Acesso6
                  : lineOf(f) == ProductLine::VexaNet  ? FirmwareFamily::Net5
                                                       : FirmwareFamily::Bio6);
    }
}

TEST(LoadRunner, PercentilesByNearestRank) {
    // Out of order on purpose, as percentile has to sort. With 10 samples the 90th is rank 9, so
    // 90, and the 99th is rank 9.9 rounded up to 10, so 100. Nothing is interpolated: the result
    // is one of the samples, or 0 when there are none.
    const QList<qint64> samples = {50, 10, 40, 20, 30, 60, 70, 80, 90, 100};
    EXPECT_EQ(percentile(samples, 50), 50);
    EXPECT_EQ(percentile(samples, 90), 90);
    EXPECT_EQ(percentile(samples, 99), 100);
    EXPECT_EQ(percentile(samples, 100), 100);
    EXPECT_EQ(percentile({}, 50), 0);
    EXPECT_EQ(percentile({7}, 1), 7);
}

TEST(ControlChannel, AnswersEachLineOverTcp) {
    test::ensureApp();
    Simulator sim;
    ASSERT_TRUE(sim.addTerminal({.numero = 3}));
    ControlChannel control(sim);
    // Port 0 lets the system choose, and control.port() tells the client which one it got.
    ASSERT_TRUE(control.listen(0));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, control.port());
    ASSERT_TRUE(test::waitFor([&] { return client.state() == QAbstractSocket::ConnectedState; }));
    QStringList answers;
    // Sends the lines in one write and waits until count answers have come. The old answers are
    // cleared first, so that they cannot satisfy the wait.
    auto ask = [&](const QByteArray& lines, int count) {
        client.write(lines);
        answers.clear();
        test::waitFor([&] {
            while (client.canReadLine()) answers << QString::fromUtf8(client.readLine()).trimmed();
            return answers.size() >= count;
        });
    };
    // Five commands in a single write must be split at their line ends and answered in order, and
    // an error must not stop those after it. The refusal to pass comes from the terminal itself,
    // as nothing has released it.
    ask("read 3 4321\nfault 3 silent\nnopass 3\nfrobnicate\nstate 9\n", 5);
    EXPECT_EQ(answers, QStringList({"ok", "ok", "error: catraca não liberada",
                                    "error: unknown command \"frobnicate\" (try help)",
                                    "error: no terminal 9"}));
    ask("state 3\n", 1);
    ASSERT_EQ(answers.size(), 1);
    EXPECT_TRUE(answers[0].startsWith("{\"beeps\":{\"long\":1")) << answers[0].toStdString();
    // The fault command sent above has reached the simulator's own terminal, not just been
    // answered with ok.
    EXPECT_EQ(sim.terminal(3)->fault(), Fault::Silent);
    // A line without end beyond the limit closes that control connection only.
    client.write(QByteArray(ControlChannel::kMaxLine + 10, 'x'));
    EXPECT_TRUE(test::waitFor([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
}

}  // namespace
}  // namespace zelvar::sim

namespace zelvar::sim {
namespace {

// The load mode against a server stand-in: terminals 1 and 3 are released after their
// reads, terminal 2 is refused with a long beep. Latency is real time (the manual clock
// only paces the reads), so it is only checked to be there.
using LoadModeTest = test::SimLinkTest;

TEST_F(LoadModeTest, MeasuresReadToRelease) {
    start(genericFleet(3, 1, 0));
    QByteArray config(50, '\0');
    config[0] = 1;   // online
    config[7] = 1;   // reader 1 enabled, entry
    config[14] = 4;  // card digits
    // The reads must wait for all three configurations to be handled, or a terminal could be asked
    // to read before its reader is enabled.
    for (int t = 1; t <= 3; ++t) ASSERT_NE(server.SendData(t, 100, config, 0), 0);
    ASSERT_TRUE(test::waitFor([&] { return handled == 3; }));
    // 1000 reads a second, so the 10 ms below make 10 reads due.
    LoadRunner load(sim, 1000.0, {"1001", "666"});
    load.start(60);
    clk.advanceMs(10);
    load.step();  // the rate allows 10 reads; each of the three terminals takes one
    // The answers may only go out once the tickets are here, since an answer is matched to a read
    // already under way.
    ASSERT_TRUE(test::waitFor([&] { return tickets.size() == 3; }));
    clk.advanceMs(25);
    // Commands 23 and 24 both release, one for entry and one for exit, and both count as released.
    // The long beep, 9, counts as a refusal.
    ASSERT_NE(server.SendData(1, 23, {}, 0), 0);
    ASSERT_NE(server.SendData(2, 9, {}, 0), 0);
    ASSERT_NE(server.SendData(3, 24, {}, 0), 0);
    // Three configurations and three answers make six handled commands; before that the report
    // could miss an answer.
    ASSERT_TRUE(test::waitFor([&] { return handled == 6; }));
    const LoadRunner::Report r = load.report();
    EXPECT_EQ(r.reads, 3);
    EXPECT_EQ(r.released, 2);
    EXPECT_EQ(r.refused, 1);
    EXPECT_EQ(r.unanswered, 0);
    EXPECT_GT(r.p50, 0);
    EXPECT_GE(r.max, r.p50);
    // The cards are handed out in turn, so the second read, by terminal 2, gets 666.
    EXPECT_EQ(quint8(tickets[1][4]), 6) << "terminal 2 read the second card";
}

}  // namespace
}  // namespace zelvar::sim
