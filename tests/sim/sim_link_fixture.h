#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <functional>

#include "common/clock.h"
#include "link/vexa_link_server.h"
#include "sim/simulator.h"
#include "support/event_loop.h"
#include "support/link_events.h"

namespace zelvar::sim::test {

using zelvar::test::ensureApp;
using zelvar::test::recordLinkEvents;
using zelvar::test::settle;

// A thousand terminals under the sanitizers take longer than the usual bound.
inline bool waitFor(const std::function<bool()>& done, int boundMs = 20000) {
    return zelvar::test::waitFor(done, boundMs);
}

// The real link server on an ephemeral loopback port, the simulator connected to it, a
// manual clock for both, and every server event written down as one line.
class SimLinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ensureApp();
        ASSERT_NE(server.InitComm(0), 0);
        recordLinkEvents(server, [this](QString line) { events << line; });
        QObject::connect(&server, &TVexaInterface::OnTicket,
                         [this](int, const QByteArray& d, bool) { tickets.append(d); });
    }

    void TearDown() override {
        QObject::disconnect(&server, nullptr, nullptr, nullptr);
        server.FinishComm();
    }

    void start(const QList<TerminalSpec>& fleet) {
        // As on a site: the roster is the fleet and every terminal proves the site key.
        server.setSiteKey(kSiteKey);
        sim.setSiteKey(kSiteKey);
        for (const TerminalSpec& s : fleet) {
            server.setExpectedAddress(s.numero, {});
            ASSERT_TRUE(sim.addTerminal(s));
        }
        sim.connectAll(QHostAddress::LocalHost, server.serverPort());
        ASSERT_TRUE(waitFor([&] { return server.connectedCount() == fleet.size(); }));
        ASSERT_TRUE(waitFor([&] { return sim.onlineCount() == fleet.size(); }));
        QObject::connect(&sim, &Simulator::commandHandled, [this] { ++handled; });
        events.clear();
    }

    // Waits for an event line starting with `prefix` and removes it from the log.
    bool expectEvent(const QString& prefix) {
        const bool seen = waitFor([&] {
            for (const QString& e : events)
                if (e.startsWith(prefix)) return true;
            return false;
        });
        for (int i = 0; i < events.size(); ++i)
            if (events[i].startsWith(prefix)) {
                events.removeAt(i);
                break;
            }
        return seen;
    }

    static constexpr const char* kSiteKey = "chave-de-teste";
    ManualClock clk;
    ScopedClock scoped{clk};
    VexaLinkServer server;
    Simulator sim;
    QStringList events;
    QList<QByteArray> tickets;
    int handled = 0;  // commands the terminals got, answered or not
};

}  // namespace zelvar::sim::test
