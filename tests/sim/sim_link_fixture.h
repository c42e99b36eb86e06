#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <functional>

#include "common/clock.h"
#include "link/vexa_link_server.h"
#include "sim/simulator.h"

namespace zelvar::sim::test {

inline void ensureApp() {
    static int argc = 1;
    static char name[] = "test_sim";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

// Runs the event loop until the condition holds (loopback delivery; the bound only keeps a
// broken test from hanging).
inline bool waitFor(const std::function<bool()>& done, int boundMs = 20000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > boundMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

inline void settle() {
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
}

// The real link server on an ephemeral loopback port, the simulator connected to it, a
// manual clock for both, and every server event written down as one line.
class SimLinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ensureApp();
        ASSERT_NE(server.InitComm(0), 0);
        auto log = [this](QString line) { events << line; };
        QObject::connect(&server, &TVexaInterface::OnConnected,
                         [log](int n) { log(QStringLiteral("connected %1").arg(n)); });
        QObject::connect(&server, &TVexaInterface::OnDisconnected,
                         [log](int n) { log(QStringLiteral("disconnected %1").arg(n)); });
        QObject::connect(&server, &TVexaInterface::OnAck, [log](int n, quint8 c) {
            log(QStringLiteral("ack %1 %2").arg(n).arg(c));
        });
        QObject::connect(&server, &TVexaInterface::OnNack, [log](int n, quint8 c) {
            log(QStringLiteral("nack %1 %2").arg(n).arg(c));
        });
        QObject::connect(&server, &TVexaInterface::OnTimeout, [log](int n, quint8 c) {
            log(QStringLiteral("timeout %1 %2").arg(n).arg(c));
        });
        QObject::connect(&server, &TVexaInterface::OnData,
                         [log](int n, quint8 c, const QByteArray& d) {
                             log(QStringLiteral("data %1 %2 %3")
                                     .arg(n)
                                     .arg(c)
                                     .arg(QString::fromLatin1(d.toHex())));
                         });
        QObject::connect(&server, &TVexaInterface::OnTicket,
                         [this, log](int n, const QByteArray& d, bool a) {
                             tickets.append(d);
                             log(QStringLiteral("ticket %1 %2 %3")
                                     .arg(n)
                                     .arg(QString::fromLatin1(d.toHex()))
                                     .arg(a ? 1 : 0));
                         });
    }

    void TearDown() override {
        QObject::disconnect(&server, nullptr, nullptr, nullptr);
        server.FinishComm();
    }

    void start(const QList<TerminalSpec>& fleet) {
        for (const TerminalSpec& s : fleet) ASSERT_TRUE(sim.addTerminal(s));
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

    ManualClock clk;
    ScopedClock scoped{clk};
    VexaLinkServer server;
    Simulator sim;
    QStringList events;
    QList<QByteArray> tickets;
    int handled = 0;  // commands the terminals got, answered or not
};

}  // namespace zelvar::sim::test
