#include "link_fixture.h"

namespace zelvar::test {
namespace {

TEST_F(LinkTest, PeerChecksDecideWhoMayConnect) {
    struct Case {
        const char* name;
        QByteArray serverKey;
        QByteArray terminalKey;
        QString expectedAddress;
        const char* from;
        std::optional<RefuseReason> refusal;
    };
    const Case cases[] = {
        {"open site", {}, {}, {}, nullptr, {}},
        {"right key", "chave-do-local", "chave-do-local", {}, nullptr, {}},
        {"wrong key", "chave-do-local", "outra-chave", {}, nullptr, RefuseReason::Authentication},
        {"missing proof", "chave-do-local", {}, {}, nullptr, RefuseReason::Authentication},
        {"proof on an open site", {}, "chave", {}, nullptr, {}},
        {"registered address", {}, {}, " 127.0.0.1 ", "127.0.0.1", {}},
        {"other loopback address", {}, {}, "127.0.0.2", "127.0.0.2", {}},
        {"wrong address", {}, {}, "127.0.0.2", "127.0.0.1", RefuseReason::Address},
        {"unreadable address", {}, {}, "catraca-7.local", "127.0.0.1", RefuseReason::Address},
        {"key checked before address", "k", "x", "127.0.0.2", "127.0.0.1",
         RefuseReason::Authentication},
    };
    int numero = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++numero;
        server.setSiteKey(c.serverKey);
        server.setExpectedAddress(numero, c.expectedAddress);
        TerminalEndpoint& t =
            terminal(numero, c.terminalKey, c.from ? QHostAddress(c.from) : QHostAddress());
        ASSERT_TRUE(waitFor([&] { return t.isOnline() || t.lastRefusal(); }));
        if (c.refusal) {
            EXPECT_EQ(t.lastRefusal()->reason, *c.refusal);
            const QString text = t.lastRefusal()->text;
            EXPECT_TRUE(c.serverKey.isEmpty() || !text.toUtf8().contains(c.serverKey));
            EXPECT_TRUE(c.expectedAddress.isEmpty() || !text.contains(c.expectedAddress.trimmed()))
                << "the registered address stays private";
            EXPECT_TRUE(
                waitFor([&] { return t.state() == TerminalEndpoint::State::Disconnected; }));
            EXPECT_FALSE(server.isConnected(numero));
        } else {
            EXPECT_TRUE(waitFor([&] { return server.isConnected(numero); }));
        }
    }
    settle();
    for (const auto& line : events)
        EXPECT_FALSE(line.startsWith("disconnected")) << line.toStdString();
    EXPECT_EQ(events.filter("connected").size(), 5);
}

TEST_F(LinkTest, SecondConnectionClaimingAConnectedNumberIsRefused) {
    TerminalEndpoint& first = onlineTerminal(12);
    TerminalEndpoint& second = terminal(12);
    ASSERT_TRUE(waitFor([&] { return second.lastRefusal().has_value(); }));
    EXPECT_EQ(second.lastRefusal()->reason, RefuseReason::Duplicate);
    EXPECT_FALSE(second.isOnline());

    QObject::connect(&first, &TerminalEndpoint::commandReceived,
                     [&](const LinkCommand& c) { first.ack(c); });
    ASSERT_NE(server.SendData(12, 26, {}, 0), 0);
    ASSERT_TRUE(waitEvent("ack 12 26"));
    EXPECT_EQ(events.filter("connected 12").size(), 1);
    EXPECT_TRUE(events.filter("disconnected").isEmpty());
}

}  // namespace
}  // namespace zelvar::test
