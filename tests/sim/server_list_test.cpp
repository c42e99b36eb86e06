// A terminal that knows a pair of servers: it goes to the next one when a connection is
// refused (a standby does not listen), drops or goes silent (a paused server keeps its
// connections open), a moment later; after a whole round that found none it waits the
// reconnect delay. All on the manual clock, against two real link servers.

#include <gtest/gtest.h>

#include "sim/load_runner.h"
#include "sim_link_fixture.h"
#include "sim_test_util.h"
#include "support/server_ports.h"

namespace zelvar::sim {
namespace {

using test::configBlock;
using test::SimLinkTest;
using test::waitFor;

class ServerListTest : public SimLinkTest {
  protected:
    void SetUp() override {
        SimLinkTest::SetUp();
        portaA = server.serverPort();
        portaB = zelvar::test::freeLoopbackPort();
        server.setSiteKey(kSiteKey);
        server.setExpectedAddress(3, {});
        sim.setSiteKey(kSiteKey);
        ASSERT_TRUE(sim.addTerminal({.numero = 3}));
        t = sim.terminal(3);
        QObject::connect(&sim, &Simulator::commandHandled, [this] { ++handled; });
    }
    void TearDown() override {
        outro.FinishComm();
        SimLinkTest::TearDown();
    }
    // The second server listening (again) on its port.
    void abrirB() {
        outro.setSiteKey(kSiteKey);
        outro.setExpectedAddress(3, {});
        ASSERT_NE(outro.InitComm(portaB), 0);
    }
    QList<ServerAddress> ambos() const {
        return {{QHostAddress::LocalHost, portaA}, {QHostAddress::LocalHost, portaB}};
    }
    // Lets the clock move, the terminal look at its delays and the sockets settle.
    void passar(qint64 ms) {
        clk.advanceMs(ms);
        sim.tick();
        zelvar::test::settle();
    }

    VexaLinkServer outro;
    quint16 portaA = 0;
    quint16 portaB = 0;
    SimTerminal* t = nullptr;
};

TEST_F(ServerListTest, RefusedOrDroppedItTriesTheNextAtOnceThenWaitsARound) {
    // B is the active one: A does not let it in (a standby answers no connection).
    server.FinishComm();
    abrirB();
    t->connectTo(ambos());
    passar(0);
    EXPECT_FALSE(t->endpoint().isOnline());
    passar(SimTerminal::kNextServerMs);
    ASSERT_TRUE(waitFor([&] { return outro.connectedCount() == 1 && t->endpoint().isOnline(); }));
    EXPECT_EQ(t->serverIndex(), 1);

    // B goes away: A, a moment later, refuses; then a whole delay before B again.
    outro.FinishComm();
    ASSERT_TRUE(waitFor([&] { return !t->endpoint().isOnline(); }));
    passar(SimTerminal::kNextServerMs);
    ASSERT_TRUE(waitFor([&] {
        return t->serverIndex() == 1 &&
               t->endpoint().state() == TerminalEndpoint::State::Disconnected;
    }));
    abrirB();
    passar(2000 - 1);
    EXPECT_EQ(outro.connectedCount(), 0) << "tried again before the reconnect delay";
    passar(1);
    ASSERT_TRUE(waitFor([&] { return outro.connectedCount() == 1; }));
}

TEST_F(ServerListTest, ASilentServerIsLeftForTheNext) {
    abrirB();
    t->setServerSilenceMs(12000);
    t->connectTo(ambos());
    ASSERT_TRUE(waitFor([&] { return server.connectedCount() == 1 && t->endpoint().isOnline(); }));
    // A frame from the server within the limit keeps the terminal where it is.
    passar(10000);
    ASSERT_NE(server.SendData(3, 100, configBlock(1), 0), 0);
    ASSERT_TRUE(waitFor([&] { return handled == 1; }));
    passar(10000);
    EXPECT_TRUE(t->endpoint().isOnline());
    EXPECT_EQ(t->serverIndex(), 0);
    // Then nothing for longer than the limit: the next server.
    passar(2001);
    ASSERT_TRUE(waitFor([&] { return !t->endpoint().isOnline(); }));
    passar(SimTerminal::kNextServerMs);
    ASSERT_TRUE(waitFor([&] { return outro.connectedCount() == 1 && t->endpoint().isOnline(); }));
    EXPECT_EQ(t->serverIndex(), 1);
}

// Load mode: a read whose terminal lost its server is counted unanswered, and the terminal
// reads again once it is online with the other server.
TEST_F(ServerListTest, LoadGoesOnWithTheOtherServer) {
    abrirB();
    t->connectTo(ambos());
    ASSERT_TRUE(waitFor([&] { return server.connectedCount() == 1; }));
    ASSERT_NE(server.SendData(3, 100, configBlock(1), 0), 0);
    ASSERT_TRUE(waitFor([&] { return handled == 1 && t->model().online(); }));

    LoadRunner load(sim, 10, {QStringLiteral("1001")});
    load.start(5, 0);
    passar(500);
    load.step();
    ASSERT_TRUE(waitFor([&] { return tickets.size() == 1; }));
    server.FinishComm();  // gone before it answered
    ASSERT_TRUE(waitFor([&] { return !t->model().online(); }));
    passar(SimTerminal::kNextServerMs);
    ASSERT_TRUE(waitFor([&] { return outro.connectedCount() == 1; }));
    int viaB = 0;
    QObject::connect(&outro, &TVexaInterface::OnTicket,
                     [&](int, const QByteArray&, bool) { ++viaB; });
    ASSERT_NE(outro.SendData(3, 100, configBlock(1), 0), 0);
    ASSERT_TRUE(waitFor([&] { return t->model().online(); }));
    passar(100);
    load.step();
    ASSERT_TRUE(waitFor([&] { return viaB == 1; }));
    EXPECT_EQ(load.report().reads, 2);
    EXPECT_EQ(load.report().unanswered, 2);  // the lost one, and the one B has not answered
}

}  // namespace
}  // namespace zelvar::sim
