// The link's reactor alone, on real loopback connections: what several connections
// received comes in one batch, each connection's bytes in order and whole; a connection
// that ends mid-batch gives its bytes before its end; a peer that reads nothing holds up
// nobody else and still gets everything, in order, once it reads.

#include <gtest/gtest.h>

#include <QTcpSocket>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <vector>

#include "link/link_listener.h"
#include "link/link_reactor.h"
#include "support/event_loop.h"

namespace zelvar::test {
namespace {

using Id = LinkReactor::ConnectionId;

class LinkReactorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ensureApp();
        QObject::connect(&listener, &LinkListener::accepted,
                         [this](qintptr fd) { accepted.push_back(reactor.adopt(fd)); });
        ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    }

    // A client whose connection the reactor has adopted; its id is accepted.back().
    QTcpSocket& client() {
        clients.push_back(std::make_unique<QTcpSocket>());
        QTcpSocket& c = *clients.back();
        const size_t before = accepted.size();
        c.connectToHost(QHostAddress::LocalHost, listener.serverPort());
        EXPECT_TRUE(waitFor([&] {
            return c.state() == QAbstractSocket::ConnectedState && accepted.size() > before;
        }));
        return c;
    }

    // Everything delivered so far, per connection: its bytes, and whether it ended.
    std::map<Id, QByteArray> received() const {
        std::map<Id, QByteArray> r;
        for (const auto& batch : batches)
            for (const auto& item : batch) r[item.id] += item.closed ? "<end>" : item.bytes;
        return r;
    }

    LinkListener listener;
    std::vector<LinkReactor::Batch> batches;
    LinkReactor reactor{[this](LinkReactor::Batch b) { batches.push_back(std::move(b)); }};
    std::vector<Id> accepted;
    std::vector<std::unique_ptr<QTcpSocket>> clients;
};

TEST_F(LinkReactorTest, WhatSeveralConnectionsReceivedComesInOneBatch) {
    QTcpSocket& a = client();
    QTcpSocket& b = client();
    QTcpSocket& c = client();
    // Flushed, each client's bytes are in the server's socket before the loop runs again.
    for (QTcpSocket* s : {&a, &b, &c}) {
        s->write(QByteArray("from ") + QByteArray::number(quintptr(s)));
        s->flush();
    }
    ASSERT_TRUE(waitFor([&] { return !batches.empty(); }));
    ASSERT_EQ(batches.size(), 1u) << "one wake-up for the three";
    ASSERT_EQ(batches[0].size(), 3u);
    const auto r = received();
    EXPECT_EQ(r.at(accepted[0]), QByteArray("from ") + QByteArray::number(quintptr(&a)));
    EXPECT_EQ(r.at(accepted[1]), QByteArray("from ") + QByteArray::number(quintptr(&b)));
    EXPECT_EQ(r.at(accepted[2]), QByteArray("from ") + QByteArray::number(quintptr(&c)));
}

TEST_F(LinkReactorTest, EachConnectionsBytesComeInTheOrderSentAcrossBatches) {
    std::vector<QTcpSocket*> sockets;
    for (int i = 0; i < 4; ++i) sockets.push_back(&client());
    std::map<Id, QByteArray> sent;
    // Interleaved writes, some large enough to take more than one read.
    for (int round = 0; round < 200; ++round) {
        for (size_t i = 0; i < sockets.size(); ++i) {
            const QByteArray piece =
                QByteArray::number(round) + ':' +
                QByteArray(round % 50 == 0 ? 100'000 : round % 7, char('a' + i)) + ';';
            sockets[i]->write(piece);
            sockets[i]->flush();
            sent[accepted[i]] += piece;
        }
        if (round % 10 == 0) QCoreApplication::processEvents();
    }
    ASSERT_TRUE(waitFor([&] { return received() == sent; }))
        << "every byte of every connection, in order";
    EXPECT_GT(batches.size(), 1u);
}

TEST_F(LinkReactorTest, AConnectionEndingMidBatchGivesItsBytesThenItsEnd) {
    QTcpSocket& leaving = client();
    QTcpSocket& staying = client();
    const Id leavingId = accepted[0];
    const Id stayingId = accepted[1];
    leaving.write("last words");
    leaving.flush();
    staying.write("still here");
    staying.flush();
    leaving.disconnectFromHost();
    ASSERT_TRUE(waitFor([&] { return received()[leavingId].endsWith("<end>"); }));
    EXPECT_EQ(received()[leavingId], "last words<end>");
    for (const auto& batch : batches)
        for (const auto& item : batch)
            if (item.closed) {
                EXPECT_TRUE(item.error.isEmpty()) << item.error.toStdString();
            }

    // Writing to the connection that is gone does nothing; the other one is served.
    reactor.send({{leavingId, "nobody"}, {stayingId, "answer"}});
    ASSERT_TRUE(waitFor([&] { return staying.bytesAvailable() >= 6; }));
    EXPECT_EQ(staying.readAll(), "answer");
    EXPECT_EQ(received()[stayingId], "still here");
}

TEST_F(LinkReactorTest, APeerThatReadsNothingHoldsUpNobodyAndGetsItAllLater) {
    // A bare socket with a small receive buffer that reads only when told.
    const int slow = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(slow, 0);
    const int small = 4096;
    ::setsockopt(slow, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(listener.serverPort());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(slow, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    ASSERT_TRUE(waitFor([&] { return accepted.size() == 1; }));
    const Id slowId = accepted[0];
    QTcpSocket& fast = client();
    const Id fastId = accepted[1];

    // Far more than the system buffers between the two ends.
    QByteArray big(16 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i) big[i] = char(i * 7 + i / 4096);
    reactor.send({{slowId, big}});
    reactor.send({{slowId, "tail"}, {fastId, "ping"}});
    ASSERT_TRUE(waitFor([&] { return fast.bytesAvailable() >= 4; }));
    EXPECT_EQ(fast.readAll(), "ping");
    fast.write("pong");
    fast.flush();
    ASSERT_TRUE(waitFor([&] { return received()[fastId] == "pong"; }));

    // The slow peer reads at last: all of it, in order, the tail after.
    QByteArray got;
    const QByteArray expected = big + "tail";
    std::vector<char> chunk(256 * 1024);
    ASSERT_TRUE(waitFor(
        [&] {
            const ssize_t n = ::recv(slow, chunk.data(), chunk.size(), MSG_DONTWAIT);
            if (n > 0) got.append(chunk.data(), n);
            return got.size() >= expected.size();
        },
        30000));
    EXPECT_TRUE(got == expected);
    ::close(slow);
    ASSERT_TRUE(waitFor([&] { return received()[slowId].endsWith("<end>"); }));
}

TEST_F(LinkReactorTest, ClosingAfterSendingDeliversTheLastBytesAndThenEnds) {
    QTcpSocket& c = client();
    const Id id = accepted[0];
    reactor.send({{id, "goodbye"}});
    reactor.closeAfterSending(id, 60'000);
    EXPECT_EQ(reactor.lingering(), 1);
    ASSERT_TRUE(waitFor([&] { return c.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(c.readAll(), "goodbye");
    // The peer's close ends it here too, long before its time runs out.
    ASSERT_TRUE(waitFor([&] { return reactor.lingering() == 0; }));
    EXPECT_EQ(reactor.connectionCount(), 0);
    settle();
    EXPECT_FALSE(received().count(id)) << "a connection ending so says nothing more";
}

TEST_F(LinkReactorTest, ReadNowTakesWhatTheSystemHoldsWithoutTheLoop) {
    QTcpSocket& a = client();
    QTcpSocket& b = client();
    a.write("one");
    a.flush();
    b.write("two");
    b.flush();
    // No turn of the loop in between: the bytes are taken from the system here.
    const LinkReactor::Batch batch = reactor.readNow();
    std::map<Id, QByteArray> r;
    for (const auto& item : batch) r[item.id] += item.bytes;
    EXPECT_EQ(r[accepted[0]], "one");
    EXPECT_EQ(r[accepted[1]], "two");
    settle();
    EXPECT_TRUE(batches.empty()) << "nothing read twice";
}

}  // namespace
}  // namespace zelvar::test
