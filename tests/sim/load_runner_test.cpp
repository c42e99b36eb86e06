// Load mode against the real link: each read's ticket reaches the server, and the answer
// the server gives decides how the read is counted.

#include <gtest/gtest.h>

#include <QTimer>

#include "protocol/constantes.h"
#include "sim/load_runner.h"
#include "sim_link_fixture.h"
#include "sim_test_util.h"

namespace zelvar::sim {
namespace {

using test::configBlock;
using test::SimLinkTest;
using test::waitFor;

TEST_F(SimLinkTest, LoadCountsReleasesRefusalsAndSilenceByTheServersAnswer) {
    start({{.numero = 3},
           {.numero = 4, .setup = RelaySetup::Door},
           {.numero = 5},
           {.numero = 6},
           {.numero = 7}});
    for (int n : {3, 4, 5, 6, 7}) ASSERT_NE(server.SendData(n, 100, configBlock(1), 0), 0);
    ASSERT_TRUE(waitFor([&] { return handled == 5; }));

    // Turnstile 3 released, door 4 opened by its relay, 5 refused with the red LED, 6 with a
    // long beep, 7 left without an answer. The relay of a turnstile is no release.
    const QMap<int, QList<quint8>> answers = {{3, {CMD::CMD_ACIONAR_RELE1, 23}},
                                              {4, {CMD::CMD_ACIONAR_RELE1}},
                                              {5, {CMD::CMD_ACIONAR_LED_VERMELHO, 9}},
                                              {6, {CMD::CMD_ACIONAR_BIP_LONGO}}};
    QObject::connect(&server, &TVexaInterface::OnTicket, [&](int n, const QByteArray&, bool) {
        QTimer::singleShot(0, [&, n] {
            for (quint8 c : answers.value(n)) server.SendData(n, c, {}, 0);
        });
    });

    LoadRunner load(sim, 10, {QStringLiteral("1001")});
    bool finished = false;
    QObject::connect(&load, &LoadRunner::finished, [&] { finished = true; });
    load.start(2, 500);
    clk.advanceSeconds(0.5);
    load.step();  // five reads due, one per terminal
    ASSERT_TRUE(waitFor([&] { return handled == 5 + 6; }));
    clk.advanceSeconds(1.6);
    load.step();  // past the end: waits for terminal 7
    EXPECT_FALSE(finished);
    clk.advanceSeconds(0.5);
    load.step();
    EXPECT_TRUE(finished);

    const LoadRunner::Report r = load.report();
    EXPECT_EQ(r.reads, 5);
    EXPECT_EQ(r.released, 2);
    EXPECT_EQ(r.refused, 2);
    EXPECT_EQ(r.unanswered, 1);
    EXPECT_GT(r.p50, 0);
    EXPECT_LE(r.p50, r.max);
    EXPECT_TRUE(r.text().startsWith("reads 5, released 2, refused 2, unanswered 1"))
        << r.text().toStdString();
    EXPECT_EQ(tickets.size(), 5);
}

// A read the server never answers is given up after the terminal's limit, and the terminal
// reads again: one lost read never stops a terminal's share of the load.
TEST_F(SimLinkTest, LoadGivesUpAReadNeverAnswered) {
    start({{.numero = 3}});
    ASSERT_NE(server.SendData(3, 100, configBlock(1), 0), 0);
    ASSERT_TRUE(waitFor([&] { return handled == 1; }));
    LoadRunner load(sim, 10, {QStringLiteral("1001")});
    load.start(20, 0);
    clk.advanceSeconds(0.5);
    load.step();
    ASSERT_TRUE(waitFor([&] { return tickets.size() == 1; }));
    clk.advanceMs(LoadRunner::kAnswerLimitMs - 1);
    load.step();
    zelvar::test::settle();
    EXPECT_EQ(tickets.size(), 1) << "a second read while the first may still be answered";
    clk.advanceMs(1);
    load.step();
    ASSERT_TRUE(waitFor([&] { return tickets.size() == 2; }));
    EXPECT_EQ(load.report().reads, 2);
    EXPECT_EQ(load.report().unanswered, 2);
}

}  // namespace
}  // namespace zelvar::sim
