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
#include "support/event_loop.h"
#include "support/link_events.h"

namespace zelvar::test {

// Counts the warnings of the link that contain a text.
class LinkWarnings {
  public:
    LinkWarnings() {
        lines().clear();
        previous_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& ctx,
                                              const QString& msg) {
            if (type == QtWarningMsg && QLatin1String(ctx.category) == QLatin1String("zelvar.link"))
                lines() << msg;
        });
    }
    ~LinkWarnings() { qInstallMessageHandler(previous_); }
    int count(const QString& text) const { return int(lines().filter(text).size()); }

  private:
    static QStringList& lines() {
        static QStringList l;
        return l;
    }
    QtMessageHandler previous_ = nullptr;
};

// A server on an ephemeral loopback port with a manual clock, and every event it raises
// written down as one line ("ack 5 26", "data 5 217 0102", "ticket 5 00ab 1"...). Its
// terminals join the roster as they are made and need prove nothing, unless a test sets
// its own peer checks.
class LinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ensureApp();
        server.setAllowUnverified(true);
        ASSERT_NE(server.InitComm(0), 0);
        recordLinkEvents(server, [this](QString line) { events << line; });
    }

    // A terminal that connects at once; call waitOnline() to wait for its welcome.
    TerminalEndpoint& terminal(qint32 numero, const QByteArray& key = {},
                               const QHostAddress& from = {}) {
        if (!server.inRoster(numero)) server.setExpectedAddress(numero, {});
        return stranger(numero, key, from);
    }

    // A terminal that connects without being put in the roster first.
    TerminalEndpoint& stranger(qint32 numero, const QByteArray& key = {},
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
