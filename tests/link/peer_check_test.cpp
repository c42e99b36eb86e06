/*
 * Connects real terminals to the server over loopback and checks whom it lets in, with what reason
 * it turns the others away, and that a refusal leaves existing connections alone. A test sets the
 * server's key, allowance and roster first, then connects a terminal and waits for its welcome or
 * its refusal. The server's view is checked as well, through isConnected() and the event lines the
 * fixture records. Settings and roster entries outlast a connection, so each test controls which
 * terminal numbers it uses again.
 */
#include "link_fixture.h"

namespace zelvar::test {
namespace {

TEST_F(LinkTest, PeerChecksDecideWhoMayConnect) {
    struct Case {
        const char* name;
        QByteArray serverKey;
        QByteArray terminalKey;
        // An empty string differs from nothing: the number joins the roster with no address to
        // check, so only a key or the allowance can admit it.
        std::optional<QString> rosterAddress;  // nothing: the number is not in the roster
        bool allowUnverified;
        // Null leaves the terminal's local address unset, and the system picks it.
        const char* from;
        std::optional<RefuseReason> refusal;
    };
    const Case cases[] = {
        {"number outside the roster", "k", "k", std::nullopt, false, nullptr,
         RefuseReason::NotInRoster},
        {"outside the roster on an open site",
         {},
         {},
         std::nullopt,
         true,
         nullptr,
         RefuseReason::NotInRoster},
        {"neither address nor key",
         {},
         {},
         QString(),
         false,
         nullptr,
         RefuseReason::Authentication},
        {"neither address nor key, allowed", {}, {}, QString(), true, nullptr, {}},
        {"right key", "chave-do-local", "chave-do-local", QString(), false, nullptr, {}},
        {"wrong key", "chave-do-local", "outra-chave", QString(), false, nullptr,
         RefuseReason::Authentication},
        {"missing proof",
         "chave-do-local",
         {},
         QString(),
         false,
         nullptr,
         RefuseReason::Authentication},
        {"missing proof, unverified allowed",
         "chave",
         {},
         QString(),
         true,
         nullptr,
         RefuseReason::Authentication},
        {"registered address", {}, {}, " 127.0.0.1 ", false, "127.0.0.1", {}},
        {"other loopback address", {}, {}, "127.0.0.2", false, "127.0.0.2", {}},
        {"wrong address", {}, {}, "127.0.0.2", false, "127.0.0.1", RefuseReason::Address},
        {"unreadable address",
         {},
         {},
         "catraca-7.local",
         false,
         "127.0.0.1",
         RefuseReason::Address},
        {"key checked before address", "k", "x", "127.0.0.2", false, "127.0.0.1",
         RefuseReason::Authentication},
        {"right key from another address", "k", "k", "127.0.0.2", false, "127.0.0.1",
         RefuseReason::Address},
        {"registered address without the key",
         "k",
         {},
         "127.0.0.1",
         false,
         "127.0.0.1",
         RefuseReason::Authentication},
        {"right key from the registered address", "k", "k", "127.0.0.1", false, "127.0.0.1", {}},
    };
    int numero = 100;
    int accepted = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh number for each row, from 101 on: accepted terminals stay connected and roster
        // entries stay set, so a reused number could be refused as a duplicate or be found in the
        // roster when the row wants it absent.
        ++numero;
        server.setSiteKey(c.serverKey);
        server.setAllowUnverified(c.allowUnverified);
        if (c.rosterAddress) server.setExpectedAddress(numero, *c.rosterAddress);
        TerminalEndpoint& t =
            stranger(numero, c.terminalKey, c.from ? QHostAddress(c.from) : QHostAddress());
        // Either outcome ends the wait, so a wrong one fails in the checks below instead of
        // running into the timeout.
        ASSERT_TRUE(waitFor([&] { return t.isOnline() || t.lastRefusal(); }));
        if (c.refusal) {
            ASSERT_TRUE(t.lastRefusal());
            EXPECT_EQ(t.lastRefusal()->reason, *c.refusal);
            const QString text = t.lastRefusal()->text;
            // Empty values are skipped here and below, since every text contains the empty string.
            EXPECT_TRUE(c.serverKey.isEmpty() || !text.toUtf8().contains(c.serverKey));
            EXPECT_TRUE(!c.rosterAddress || c.rosterAddress->isEmpty() ||
                        !text.contains(c.rosterAddress->trimmed()))
                << "the registered address stays private";
            EXPECT_TRUE(
                waitFor([&] { return t.state() == TerminalEndpoint::State::Disconnected; }));
            EXPECT_FALSE(server.isConnected(numero));
        } else {
            ++accepted;
            EXPECT_TRUE(waitFor([&] { return server.isConnected(numero); }));
        }
    }
    settle();
    // Neither a refusal nor a later row's change of key or allowance may raise a disconnection.
    // This also has to hold before the count below, because filter("connected") matches
    // "disconnected" lines too.
    for (const auto& line : events)
        EXPECT_FALSE(line.startsWith("disconnected")) << line.toStdString();
    EXPECT_EQ(events.filter("connected").size(), accepted);
}

TEST_F(LinkTest, SecondConnectionClaimingAConnectedNumberIsRefused) {
    TerminalEndpoint& first = onlineTerminal(12);
    TerminalEndpoint& second = terminal(12);
    ASSERT_TRUE(waitFor([&] { return second.lastRefusal().has_value(); }));
    EXPECT_EQ(second.lastRefusal()->reason, RefuseReason::Duplicate);
    EXPECT_FALSE(second.isOnline());

    // The first terminal answers a command after the refusal, which shows that the number still
    // leads to its connection.
    QObject::connect(&first, &TerminalEndpoint::commandReceived,
                     [&](const LinkCommand& c) { first.ack(c); });
    ASSERT_NE(server.SendData(12, 26, {}, 0), 0);
    ASSERT_TRUE(waitEvent("ack 12 26"));
    EXPECT_EQ(events.filter("connected 12").size(), 1);
    EXPECT_TRUE(events.filter("disconnected").isEmpty());
}

// Start-up names every terminal of the roster that nothing can verify; FinishComm
// forgets the roster, so the next start brings its own.
TEST_F(LinkTest, TerminalsWithNothingToCheckAreNamedAndTheRosterEndsWithCommunication) {
    server.setExpectedAddress(3, {});
    server.setExpectedAddress(1, QStringLiteral("127.0.0.1"));
    server.setExpectedAddress(2, QStringLiteral("  "));
    // Blanks alone count as no address, so 2 is named with 3, in ascending order although 3 was
    // added first.
    EXPECT_EQ(server.warnUnverified(), QList<int>({2, 3}));
    // A site key gives the server something to check for every terminal, so none is named.
    server.setSiteKey("k");
    EXPECT_TRUE(server.warnUnverified().isEmpty());

    server.FinishComm();
    EXPECT_FALSE(server.inRoster(1));
    ASSERT_NE(server.InitComm(0), 0);
    // stranger() and not terminal(), which would put 1 back in the roster and hide whether it was
    // forgotten.
    TerminalEndpoint& t = stranger(1, "k");
    ASSERT_TRUE(waitFor([&] { return t.lastRefusal().has_value(); }));
    EXPECT_EQ(t.lastRefusal()->reason, RefuseReason::NotInRoster);
}

}  // namespace
}  // namespace zelvar::test
