// The link's bounds against hostile or broken peers, on real loopback connections: how
// many connections it holds, how many bytes of unfinished frames and for how long. Each
// bound closes the offender alone and says so once.

#include "link_fixture.h"

#include <QTcpSocket>

namespace zelvar::test {
namespace {

// Gives a header alone, with number 1 and any announced length, by encoding an empty frame and
// writing the length over bytes 8 to 11, high byte first: 700 becomes 00 00 02 bc. Nothing makes a
// payload match, so the caller decides how much of it ever arrives.
QByteArray header(WireType type, quint32 length) {
    QByteArray h = encodeFrame({kWireVersion, type, 1, {}});
    h[8] = char(length >> 24);
    h[9] = char(length >> 16);
    h[10] = char(length >> 8);
    h[11] = char(length);
    return h;
}

// Adds bare sockets to the link fixture, for peers that stay unidentified or write their own
// bytes.
class LinkBoundsTest : public LinkTest {
  protected:
    // A bare TCP connection that never says who it is.
    QTcpSocket& raw() {
        sockets.push_back(std::make_unique<QTcpSocket>());
        QTcpSocket& s = *sockets.back();
        s.connectToHost(QHostAddress::LocalHost, server.serverPort());
        // Bytes from the server prove it has taken this connection in before the next is opened,
        // which fixes the order of age that the roster test relies on.
        EXPECT_TRUE(waitFor([&] { return s.bytesAvailable() > 0; }));  // its challenge
        return s;
    }
    static bool closed(const QTcpSocket& s) {
        return s.state() == QAbstractSocket::UnconnectedState;
    }

    // Held by pointer so that the references raw() returns stay valid as the vector grows.
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
};

TEST_F(LinkBoundsTest, ConnectionsBeyondTheRosterAndItsMarginMakeRoomFromTheOldestUnidentified) {
    LinkWarnings warnings;
    LinkLimits limits;
    limits.sessionMargin = 2;
    server.setLimits(limits);
    server.setExpectedAddress(1, {});
    server.setExpectedAddress(2, {});
    // Two expected terminals plus a margin of two; each connection beyond the fourth costs the
    // oldest unidentified one its place.
    ASSERT_EQ(server.maxSessions(), 4);

    QTcpSocket& oldest = raw();
    QTcpSocket& second = raw();
    raw();
    raw();
    ASSERT_TRUE(waitFor([&] { return server.sessionCount() == 4; }));
    raw();
    ASSERT_TRUE(waitFor([&] { return closed(oldest); }));
    EXPECT_FALSE(closed(second));
    EXPECT_EQ(server.sessionCount(), 4);

    // A terminal of the roster still gets in, and is served.
    TerminalEndpoint& t = onlineTerminal(1);
    EXPECT_TRUE(waitFor([&] { return closed(second); }));
    EXPECT_LE(server.sessionCount(), 4);
    QObject::connect(&t, &TerminalEndpoint::commandReceived,
                     [&](const LinkCommand& c) { t.ack(c); });
    ASSERT_NE(server.SendData(1, 26, {}, 0), 0);
    ASSERT_TRUE(waitEvent("ack 1 26"));
    EXPECT_EQ(warnings.count(QStringLiteral("limite de 4 conexões")), 1)
        << "one line for the bound, however often it bites";
}

TEST_F(LinkBoundsTest, BeforeItsHelloAPeerCanAnnounceNothingLargerThanAHello) {
    for (const WireType type : {WireType::Data, WireType::Hello}) {
        SCOPED_TRACE(int(type));
        QTcpSocket& s = raw();
        // Only the header: the server must not wait for the rest.
        s.write(header(type, kWireMaxData + 1));
        EXPECT_TRUE(waitFor([&] { return closed(s); }));
    }
    EXPECT_EQ(server.bufferedBytes(), 0);
}

TEST_F(LinkBoundsTest, FrameLeftUnfinishedIsClosedOnTheClock) {
    const qint64 limit = server.limits().frameTimeoutMs;
    TerminalEndpoint& slow = onlineTerminal(5);
    TerminalEndpoint& steady = onlineTerminal(6);

    // A frame finished in time leaves nothing behind to time out.
    slow.sendRaw(header(WireType::Ticket, 17) + QByteArray(9, 0));  // ticket number 1
    // The bytes must have reached the server before the clock moves, or the frame would count as
    // begun at the later time.
    ASSERT_TRUE(waitFor([&] { return server.bufferedBytes() > 0; }));
    manual.advanceMs(limit - 1);
    server.poll();
    slow.sendRaw(QByteArray(8, 0));
    ASSERT_TRUE(waitFor([&] { return server.bufferedBytes() == 0; }));
    // Counted from the first bytes, this is nearly twice the limit, so a start time kept after the
    // frame ended would close the connection here.
    manual.advanceMs(limit);
    server.poll();
    settle();
    EXPECT_TRUE(server.isConnected(5));

    // One that stays unfinished is not; the one finished meanwhile stays.
    slow.sendRaw(header(WireType::Data, 100) + QByteArray(10, 0));
    steady.sendRaw(header(WireType::Ticket, 17) + QByteArray(10, 0));
    ASSERT_TRUE(waitFor([&] { return server.bufferedBytes() == 2 * (kWireHeaderSize + 10); }));
    // The three steps add up to the limit: of 100 ms, 50, then 49 with the frame still allowed,
    // then the 1 that ends it. The halves need an even limit, as an odd one would end a
    // millisecond short.
    manual.advanceMs(limit / 2);
    server.poll();
    steady.sendRaw(QByteArray(7, 0));
    ASSERT_TRUE(waitEvent("ticket 6 00000000000000000000000000000000 0"));
    manual.advanceMs(limit / 2 - 1);
    server.poll();
    settle();
    EXPECT_TRUE(server.isConnected(5));
    manual.advanceMs(1);
    server.poll();
    ASSERT_TRUE(waitEvent("disconnected 5"));
    EXPECT_TRUE(server.isConnected(6));
    EXPECT_EQ(server.bufferedBytes(), 0);
}

TEST_F(LinkBoundsTest, UnfinishedFramesOfAllConnectionsTogetherAreBounded) {
    LinkWarnings warnings;
    LinkLimits limits;
    limits.maxBufferedBytes = 1000;
    server.setLimits(limits);
    TerminalEndpoint& first = onlineTerminal(1);
    onlineTerminal(2);
    onlineTerminal(3);

    // Header and payload bytes come to 600, short of the header and 700 announced, so they stay
    // buffered.
    first.sendRaw(header(WireType::Data, 700) + QByteArray(600 - kWireHeaderSize, 0));
    ASSERT_TRUE(waitFor([&] { return server.bufferedBytes() == 600; }));
    for (int n : {2, 3}) {
        SCOPED_TRACE(n);
        // Another 600 would make 1200, over the 1000 allowed, so the newcomer is closed and the
        // 600 already held remain. Terminals were created in the order 1, 2, 3, hence the index n
        // - 1.
        terminals[size_t(n - 1)]->sendRaw(header(WireType::Data, 700) +
                                          QByteArray(600 - kWireHeaderSize, 0));
        ASSERT_TRUE(waitEvent(QStringLiteral("disconnected %1").arg(n)));
        EXPECT_EQ(server.bufferedBytes(), 600);
    }
    EXPECT_TRUE(server.isConnected(1));
    EXPECT_EQ(warnings.count(QStringLiteral("limite de 1000 bytes")), 1);
}

TEST_F(LinkBoundsTest, HelloOfAnotherVersionOrMalformedIsRefusedWithItsCode) {
    QByteArray otherVersion =
        encodeFrame({kWireVersion, WireType::Hello, 0, encodeHello({7, {}, {}})});
    otherVersion[2] = kWireVersion + 1;
    QByteArray badProof = encodeHello({7, {}, {}});
    badProof[4] = 7;  // a proof length that is neither 0 nor 32
    // Seven bytes are added to go with the stated length, so that it is the length itself that
    // gets refused.
    badProof.append(QByteArray(7, 1));
    const struct {
        const char* name;
        QByteArray bytes;
        RefuseReason reason;
    } cases[] = {
        {"other version", otherVersion, RefuseReason::Version},
        {"malformed hello", encodeFrame({kWireVersion, WireType::Hello, 0, badProof}),
         RefuseReason::Protocol},
    };
    // Terminal 7 is expected, so neither refusal can be about the roster.
    server.setExpectedAddress(7, {});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTcpSocket& s = raw();
        WireDecoder decoder;
        // The challenge already waiting goes through the same decoder, which keeps partial frames
        // between reads; the loop below passes over it by type.
        decoder.feed(s.readAll());
        s.write(c.bytes);
        WireFrame frame;
        ASSERT_TRUE(waitFor([&] {
            decoder.feed(s.readAll());
            while (decoder.next(frame) == WireDecoder::Status::Frame)
                if (frame.type == WireType::Refuse) return true;
            return false;
        }));
        const auto refusal = decodeRefuse(frame.payload);
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->reason, c.reason);
        EXPECT_TRUE(waitFor([&] { return closed(s); }));
    }
    EXPECT_EQ(server.connectedCount(), 0);
}

TEST_F(LinkBoundsTest, RepeatedRefusalsOfOneKindWriteOneLine) {
    LinkWarnings warnings;
    for (int i = 0; i < 3; ++i) {
        // Three different numbers, so a single line means the warning is held back per reason and
        // not per terminal.
        TerminalEndpoint& t = stranger(900 + i);
        ASSERT_TRUE(waitFor([&] { return t.lastRefusal().has_value(); }));
        EXPECT_EQ(t.lastRefusal()->reason, RefuseReason::NotInRoster);
    }
    EXPECT_EQ(warnings.count(QStringLiteral("fora dos terminais em operação")), 1);
}

}  // namespace
}  // namespace zelvar::test
