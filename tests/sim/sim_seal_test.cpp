// The simulated terminal told to tamper with its next frame: the real server refuses the
// frame (one line, the connection closed), the terminal comes back by itself two seconds
// later and is served again, and the other terminal never notices.

#include <gtest/gtest.h>

#include "sim_link_fixture.h"
#include "sim_test_util.h"

namespace zelvar::sim {
namespace {

using test::configBlock;
using test::SimLinkTest;
using test::waitFor;

TEST_F(SimLinkTest, ATamperedFrameCostsOnlyThatTerminalAReconnection) {
    start({{.numero = 3, .setup = RelaySetup::Turnstile},
           {.numero = 4, .setup = RelaySetup::Turnstile}});
    const struct {
        const char* tamper;
        int readsTaken;  // tickets of the read the server raised
    } cases[] = {{"altered", 0}, {"replayed", 1}, {"reordered", 0}, {"truncated", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tamper);
        // Configured, the terminal sends its reads to the server.
        ASSERT_NE(server.SendData(3, 100, configBlock(1), 0), 0);
        ASSERT_TRUE(expectEvent("ack 3 100"));
        tickets.clear();
        events.clear();
        ASSERT_EQ(sim.execute(QStringLiteral("tamper 3 %1").arg(c.tamper)), "ok");
        ASSERT_EQ(sim.execute("read 3 1001"), "ok");
        // A reordered frame goes after the next: the answer to a ping overtakes the read.
        if (QLatin1String(c.tamper) == QLatin1String("reordered")) {
            ASSERT_NE(server.SendData(3, 26, {}, 0), 0);
        }
        ASSERT_TRUE(expectEvent("disconnected 3")) << events.join(" | ").toStdString();
        EXPECT_EQ(tickets.size(), c.readsTaken);
        EXPECT_TRUE(events.filter("ack 3").isEmpty());

        ASSERT_NE(server.SendData(4, 26, {}, 0), 0);
        EXPECT_TRUE(expectEvent("ack 4 26"));

        clk.advanceMs(2'000);
        ASSERT_TRUE(waitFor([&] {
            sim.tick();
            return server.isConnected(3) && sim.terminal(3)->endpoint().isOnline();
        }));
        ASSERT_NE(server.SendData(3, 26, {}, 0), 0);
        EXPECT_TRUE(expectEvent("ack 3 26"));
    }
    EXPECT_EQ(sim.execute("tamper 3 sideways"),
              "error: tamper N altered|replayed|reordered|truncated|none");
}

}  // namespace
}  // namespace zelvar::sim
