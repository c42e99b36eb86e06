#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

#include "common/clock.h"
#include "link/terminal_endpoint.h"
#include "link/vexa_link_server.h"

namespace zelvar::test {

inline void ensureApp() {
    static int argc = 1;
    static char name[] = "test_link";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

// Runs the event loop until the condition holds: loopback delivery, never a time-out.
inline bool waitFor(const std::function<bool()>& done, int boundMs = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > boundMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Lets already delivered traffic settle, so a test can check that nothing happened.
inline void settle() {
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
}

// A server on an ephemeral loopback port with a manual clock, and every event it raises
// written down as one line ("ack 5 26", "data 5 217 0102", "ticket 5 00ab 1"...).
class LinkTest : public ::testing::Test {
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
                         [log](int n, const QByteArray& d, bool a) {
                             log(QStringLiteral("ticket %1 %2 %3")
                                     .arg(n)
                                     .arg(QString::fromLatin1(d.toHex()))
                                     .arg(a ? 1 : 0));
                         });
    }

    // A terminal that connects at once; call waitOnline() to wait for its welcome.
    TerminalEndpoint& terminal(qint32 numero, const QByteArray& key = {},
                               const QHostAddress& from = {}) {
        auto t = std::make_unique<TerminalEndpoint>(numero);
        t->setSiteKey(key);
        if (!from.isNull()) t->setLocalAddress(from);
        t->connectToServer(QHostAddress::LocalHost, server.serverPort());
        terminals.push_back(std::move(t));
        return *terminals.back();
    }

    TerminalEndpoint& onlineTerminal(qint32 numero) {
        TerminalEndpoint& t = terminal(numero);
        EXPECT_TRUE(waitFor([&] { return t.isOnline() && server.isConnected(numero); }));
        EXPECT_TRUE(
            waitFor([&] { return events.contains(QStringLiteral("connected %1").arg(numero)); }));
        return t;
    }

    bool waitEvent(const QString& line) {
        const bool ok = waitFor([&] { return events.contains(line); });
        if (!ok)
            ADD_FAILURE() << "no event " << line.toStdString() << "; got "
                          << events.join(QStringLiteral(" | ")).toStdString();
        return ok;
    }

    ManualClock manual;
    ScopedClock scopedClock{manual};
    VexaLinkServer server;
    QStringList events;
    std::vector<std::unique_ptr<TerminalEndpoint>> terminals;
};

}  // namespace zelvar::test
