// Every frame after a keyed handshake carries a counter and a tag: a frame recorded on the
// path and sent again, altered, cut or out of its order closes that connection, with one
// line, and nothing of it reaches the server's events; the terminal comes back cleanly and
// the others are served throughout.

#include "link_fixture.h"

#include <QTcpSocket>

#include "support/recording_proxy.h"

namespace zelvar::test {
namespace {

using Way = RecordingProxy::Way;

constexpr const char* kKey = "chave-do-local";

QByteArray flipLast(QByteArray frame) {
    frame[frame.size() - 1] = char(frame.back() ^ 0x40);
    return frame;
}

// Sealing and opening alone: what the receiving side makes of each change to a frame.
TEST(FrameSeal, OpensEachFrameOnceInOrderAndNothingChanged) {
    const SessionSecrets keys =
        deriveSession(kKey, QByteArray(kWireNonceSize, 1), QByteArray(kWireNonceSize, 2), 7);
    FrameSealer sealer(keys.toServerKey);
    const WireFrame ticket{kWireVersion, WireType::Ticket, 1, encodeTicket({false, "\x01\x02"})};
    const QByteArray first = sealer.seal(ticket);
    const QByteArray second = sealer.seal({kWireVersion, WireType::Ack, 1, QByteArray(1, 26)});
    const QByteArray third = sealer.seal({kWireVersion, WireType::Welcome, 0, {}});
    ASSERT_EQ(first.size(), kWireHeaderSize + ticket.payload.size() + kWireSealSize);

    auto changed = [&](qsizetype at) {
        QByteArray b = first;
        b[at] = char(b[at] ^ 0x01);
        return b;
    };
    QByteArray retyped = second;
    retyped[3] = char(WireType::Nack);
    using V = FrameOpener::Verdict;
    const struct {
        const char* name;
        QList<QByteArray> frames;  // fed in this order; the last one's verdict is checked
        QByteArray key;
        V verdict;
    } cases[] = {
        {"in order", {first, second, third}, keys.toServerKey, V::Ok},
        {"replayed", {first, first}, keys.toServerKey, V::Repeated},
        {"an older one after a newer", {first, second, first}, keys.toServerKey, V::Repeated},
        {"one skipped (reordered)", {second}, keys.toServerKey, V::Skipped},
        {"version changed", {changed(2)}, keys.toServerKey, V::Forged},
        {"type changed (ack to nack)", {retyped}, keys.toServerKey, V::Forged},
        {"sequence changed", {withSequence(first, 2)}, keys.toServerKey, V::Forged},
        {"payload changed", {changed(kWireHeaderSize + 1)}, keys.toServerKey, V::Forged},
        {"counter changed",
         {changed(first.size() - kWireTagSize - 1)},
         keys.toServerKey,
         V::Forged},
        {"tag changed", {flipLast(first)}, keys.toServerKey, V::Forged},
        {"the other direction's key", {first}, keys.toTerminalKey, V::Forged},
        {"another session's key",
         {first},
         deriveSession(kKey, QByteArray(kWireNonceSize, 1), QByteArray(kWireNonceSize, 3), 7)
             .toServerKey,
         V::Forged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameOpener opener(c.key);
        WireDecoder decoder;
        decoder.expectSeal(kWireSealSize);
        V verdict = V::Ok;
        WireFrame frame;
        for (const QByteArray& bytes : c.frames) {
            decoder.feed(bytes);
            ASSERT_EQ(decoder.next(frame), WireDecoder::Status::Frame);
            verdict = opener.open(frame);
            if (verdict != V::Ok) break;
        }
        EXPECT_EQ(verdict, c.verdict);
        if (c.verdict == V::Ok) {
            EXPECT_EQ(frame.payload, QByteArray());  // the welcome, opened
        }
    }
    // Opened, a frame is the one sealed.
    FrameOpener opener(keys.toServerKey);
    WireDecoder decoder;
    decoder.expectSeal(kWireSealSize);
    decoder.feed(first);
    WireFrame frame;
    ASSERT_EQ(decoder.next(frame), WireDecoder::Status::Frame);
    ASSERT_EQ(opener.open(frame), V::Ok);
    EXPECT_EQ(frame.payload, ticket.payload);
    EXPECT_EQ(frame.seq, 1u);
    // A frame too short to hold a seal.
    decoder.feed(encodeFrame({kWireVersion, WireType::Ack, 1, QByteArray(1, 26)}));
    ASSERT_EQ(decoder.next(frame), WireDecoder::Status::Frame);
    EXPECT_EQ(opener.open(frame), V::Unsealed);
}

class SealTest : public LinkTest {
  protected:
    void SetUp() override {
        LinkTest::SetUp();
        server.setSiteKey(kKey);
        server.setAllowUnverified(false);
    }

    // A keyed terminal connected through the proxy, online.
    TerminalEndpoint& throughProxy(qint32 numero, RecordingProxy& proxy) {
        server.setExpectedAddress(numero, {});
        auto t = std::make_unique<TerminalEndpoint>(numero);
        t->setSiteKey(kKey);
        QObject::connect(t.get(), &TerminalEndpoint::commandReceived,
                         [e = t.get()](const LinkCommand& c) { e->ack(c); });
        t->connectToServer(QHostAddress::LocalHost, proxy.port());
        terminals.push_back(std::move(t));
        TerminalEndpoint& e = *terminals.back();
        EXPECT_TRUE(waitFor([&] { return e.isOnline() && server.isConnected(numero); }));
        return e;
    }

    TerminalEndpoint& keyedBystander(qint32 numero) {
        TerminalEndpoint& b = terminal(numero, kKey);
        QObject::connect(&b, &TerminalEndpoint::commandReceived,
                         [&b](const LinkCommand& c) { b.ack(c); });
        EXPECT_TRUE(waitFor([&] { return b.isOnline(); }));
        return b;
    }

    // The bystander answers a command: the server serves it on.
    void bystanderServed(int numero) {
        events.removeAll(QStringLiteral("ack %1 26").arg(numero));
        ASSERT_NE(server.SendData(numero, 26, {}, 0), 0);
        ASSERT_TRUE(waitEvent(QStringLiteral("ack %1 26").arg(numero)));
    }

    static QByteArray ticketBytes(char fill) { return QByteArray(16, fill); }
};

// On the path from the terminal: the reported attack (a read recorded and sent again with
// the next ticket number), the same frame as it was, two frames swapped, a byte changed,
// the seal cut off. From the server: a command changed or sent twice.
TEST_F(SealTest, TamperedFramesOnThePathCloseThatConnectionAndTheTerminalComesBack) {
    struct Case {
        const char* name;
        Way way;
        RecordingProxy::Tamper tamper;                      // on the frames after the handshake
        std::function<QByteArray(RecordingProxy&)> inject;  // after the first ticket, if any
        int ticketsTaken;                                   // of the terminal's genuine tickets
        const char* logged;
    };
    QByteArray held;
    // Frames of the terminal after its hello (index 0), and of the server after its
    // challenge and welcome (0 and 1).
    const Case cases[] = {
        {"read replayed with the next number", Way::ToServer, nullptr,
         [](RecordingProxy& p) { return withSequence(p.frames(Way::ToServer).at(1), 3); }, 2,
         "não confere"},
        {"read replayed as it was", Way::ToServer, nullptr,
         [](RecordingProxy& p) { return p.frames(Way::ToServer).at(1); }, 2, "repetido"},
        {"two tickets swapped", Way::ToServer,
         [&held](Way w, int i, const QByteArray& f) {
             if (w != Way::ToServer || i == 0) return f;
             if (i == 1) {
                 held = f;
                 return QByteArray();
             }
             return i == 2 ? f + held : f;
         },
         nullptr, 0, "fora de ordem"},
        {"ticket altered", Way::ToServer,
         [](Way w, int i, const QByteArray& f) {
             return w == Way::ToServer && i == 1 ? flipLast(f) : f;
         },
         nullptr, 0, "não confere"},
        {"seal cut off", Way::ToServer,
         [](Way w, int i, const QByteArray& f) {
             if (w != Way::ToServer || i != 1) return f;
             QByteArray cut = f.left(f.size() - kWireSealSize);
             qToBigEndian(quint32(cut.size() - kWireHeaderSize), cut.data() + 8);
             return cut;
         },
         nullptr, 0, "sem selo"},
        {"command altered", Way::ToTerminal,
         [](Way w, int i, const QByteArray& f) {
             return w == Way::ToTerminal && i == 2 ? flipLast(f) : f;
         },
         nullptr, 2, "quadro do servidor com selo que não confere"},
        {"command replayed", Way::ToTerminal, nullptr,
         [](RecordingProxy& p) { return p.frames(Way::ToTerminal).at(2); }, 2,
         "quadro do servidor repetido"},
    };
    TerminalEndpoint& bystander = keyedBystander(1);
    int numero = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++numero;
        LinkWarnings warnings;
        RecordingProxy proxy(server.serverPort());
        proxy.tamper = c.tamper;
        TerminalEndpoint& t = throughProxy(numero, proxy);
        events.clear();
        if (c.way == Way::ToTerminal) {
            // The terminal's two tickets pass; then a command the proxy meddles with.
            t.sendTicket(ticketBytes(1), false);
            t.sendTicket(ticketBytes(2), false);
            ASSERT_TRUE(waitFor([&] { return events.filter("ticket").size() == 2; }));
            ASSERT_NE(server.SendData(numero, 26, {}, 0), 0);
            if (c.inject) {
                ASSERT_TRUE(waitEvent(QStringLiteral("ack %1 26").arg(numero)));
                proxy.inject(Way::ToTerminal, c.inject(proxy));
            }
        } else {
            t.sendTicket(ticketBytes(1), false);
            t.sendTicket(ticketBytes(2), false);
            if (c.inject) {
                ASSERT_TRUE(waitFor([&] { return events.filter("ticket").size() == 2; }));
                proxy.inject(Way::ToServer, c.inject(proxy));
            }
        }
        ASSERT_TRUE(waitEvent(QStringLiteral("disconnected %1").arg(numero)));
        ASSERT_TRUE(waitFor([&] { return t.state() == TerminalEndpoint::State::Disconnected; }));
        settle();
        EXPECT_EQ(events.filter("ticket").size(), c.ticketsTaken)
            << events.join(" | ").toStdString();
        EXPECT_EQ(warnings.count(QStringLiteral("Vexa %1").arg(numero)), 1);
        EXPECT_EQ(warnings.count(QString::fromUtf8(c.logged)), 1);

        // Back through the same path, left alone now: a clean session.
        proxy.tamper = nullptr;
        events.clear();
        t.reconnect();
        ASSERT_TRUE(waitFor([&] { return t.isOnline() && server.isConnected(numero); }));
        t.sendTicket(ticketBytes(3), false);
        ASSERT_TRUE(waitEvent(QStringLiteral("ticket %1 %2 0")
                                  .arg(numero)
                                  .arg(QString::fromLatin1(ticketBytes(3).toHex()))));
        bystanderServed(1);
        EXPECT_TRUE(bystander.isOnline());
    }
}

// Someone who keeps replaying at one terminal's connections costs it a reconnection each
// time and the log one line.
TEST_F(SealTest, ReplaysAtOneTerminalWriteOneLinePerQuietPeriod) {
    LinkWarnings warnings;
    RecordingProxy proxy(server.serverPort());
    TerminalEndpoint& t = throughProxy(5, proxy);
    for (int episode = 0; episode < 3; ++episode) {
        SCOPED_TRACE(episode);
        events.clear();
        if (episode > 0) {
            t.reconnect();
            ASSERT_TRUE(waitFor([&] { return t.isOnline() && server.isConnected(5); }));
        }
        t.sendTicket(ticketBytes(1), false);
        ASSERT_TRUE(waitEvent(
            QStringLiteral("ticket 5 %1 0").arg(QString::fromLatin1(ticketBytes(1).toHex()))));
        proxy.inject(Way::ToServer, proxy.frames(Way::ToServer).at(1));
        ASSERT_TRUE(waitEvent(QStringLiteral("disconnected 5")));
    }
    EXPECT_EQ(warnings.count(QStringLiteral("Vexa 5")), 1);
    manual.advanceMs(BoundLog::kQuietMs);
    events.clear();
    t.reconnect();
    ASSERT_TRUE(waitFor([&] { return t.isOnline() && server.isConnected(5); }));
    t.sendTicket(ticketBytes(1), false);
    ASSERT_TRUE(waitFor([&] { return proxy.frames(Way::ToServer).size() == 2; }));
    proxy.inject(Way::ToServer, proxy.frames(Way::ToServer).at(1));
    ASSERT_TRUE(waitEvent(QStringLiteral("disconnected 5")));
    EXPECT_EQ(warnings.count(QStringLiteral("(3 vezes desde o último aviso)")), 1);
}

// A terminal of version 1 cannot seal: refused by its code on a site with a key, taken
// as before (nothing sealed) where the site has none and unverified terminals are allowed.
TEST_F(LinkTest, AVersion1TerminalIsRefusedWhereTheSiteHasAKeyAndServedWhereNot) {
    const struct {
        const char* name;
        QByteArray key;
        bool accepted;
    } cases[] = {{"site with a key", kKey, false}, {"site without a key", {}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.setSiteKey(c.key);
        server.setExpectedAddress(9, {});
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, server.serverPort());
        WireDecoder decoder;
        WireFrame frame;
        auto nextFrame = [&] {
            return waitFor([&] {
                decoder.feed(s.readAll());
                return decoder.next(frame) == WireDecoder::Status::Frame;
            });
        };
        ASSERT_TRUE(nextFrame());
        ASSERT_EQ(frame.type, WireType::Challenge);
        EXPECT_EQ(frame.version, kWireOldestVersion) << "readable by every terminal";
        s.write(encodeFrame({1, WireType::Hello, 0, encodeHello({9, {}, {}})}));
        ASSERT_TRUE(nextFrame());
        if (!c.accepted) {
            ASSERT_EQ(frame.type, WireType::Refuse);
            EXPECT_EQ(frame.version, kWireOldestVersion);
            ASSERT_TRUE(decodeRefuse(frame.payload));
            EXPECT_EQ(decodeRefuse(frame.payload)->reason, RefuseReason::Version);
            EXPECT_TRUE(decodeRefuse(frame.payload)->text.contains("exige a versão 2"));
            EXPECT_FALSE(server.isConnected(9));
            continue;
        }
        ASSERT_EQ(frame.type, WireType::Welcome);
        EXPECT_EQ(frame.version, 1);
        EXPECT_TRUE(frame.payload.isEmpty());
        ASSERT_TRUE(waitEvent("connected 9"));
        ASSERT_NE(server.SendData(9, 26, {}, 0), 0);
        ASSERT_TRUE(nextFrame());
        EXPECT_EQ(frame.version, 1);
        ASSERT_EQ(frame.type, WireType::Command);
        EXPECT_EQ(frame.payload.size(), 7) << "no seal";
        s.write(encodeFrame({1, WireType::Ack, frame.seq, encodeReply({26, {}})}));
        EXPECT_TRUE(waitEvent("ack 9 26"));
    }
}

// The terminal trusts no server that cannot prove the key: one without a key, or one that
// replays another session's welcome, could be anyone on the path.
TEST_F(LinkTest, AKeyedTerminalTakesNoServerThatCannotProveTheKey) {
    LinkWarnings warnings;
    server.setAllowUnverified(true);  // the server takes anyone; the terminal does not
    TerminalEndpoint& t = terminal(8, kKey);
    ASSERT_TRUE(waitEvent("disconnected 8"));
    EXPECT_FALSE(t.isOnline());
    EXPECT_TRUE(waitFor([&] { return t.state() == TerminalEndpoint::State::Disconnected; }));
    EXPECT_EQ(warnings.count(QStringLiteral("o servidor não provou a chave do local")), 1);
}

}  // namespace
}  // namespace zelvar::test
