// What terminals send arrives at the server in batches: however the bytes were cut into
// reads and however many terminals share a batch, each terminal's events come in the
// order it sent them, and a terminal that leaves mid-batch has its frames raised before
// its disconnection.

#include "link_fixture.h"

#include <QEventLoop>
#include <QTimer>

#include <map>

namespace zelvar::test {
namespace {

QByteArray ticketBytes(int terminal, int i) {
    return QByteArray::number(terminal * 1000 + i).rightJustified(8, '0');
}

QString ticketEvent(int terminal, int i, bool answer = false) {
    return QStringLiteral("ticket %1 %2 %3")
        .arg(terminal)
        .arg(QString::fromLatin1(ticketBytes(terminal, i).toHex()))
        .arg(answer ? 1 : 0);
}

// The lines of one terminal, in the order raised.
QStringList of(const QStringList& events, int terminal) {
    QStringList mine;
    for (const QString& e : events)
        if (e.section(u' ', 1, 1) == QString::number(terminal)) mine << e;
    return mine;
}

TEST_F(LinkTest, EachTerminalsEventsComeInTheOrderItSentThemWhateverTheBatches) {
    const QList<int> numeros{3, 4, 5, 6};
    for (int n : numeros) onlineTerminal(n);
    events.clear();
    // Tickets of every terminal interleaved, flushed so that many share a read and a
    // batch; commands answered meanwhile.
    for (int i = 1; i <= 60; ++i) {
        for (size_t k = 0; k < terminals.size(); ++k) {
            terminals[k]->sendTicket(ticketBytes(numeros[int(k)], i), false);
            terminals[k]->flushNow();
        }
        if (i % 20 == 0) QCoreApplication::processEvents();
    }
    ASSERT_TRUE(waitFor([&] { return events.size() >= 60 * numeros.size(); }));
    for (int n : numeros) {
        SCOPED_TRACE(n);
        QStringList expected;
        for (int i = 1; i <= 60; ++i) expected << ticketEvent(n, i);
        EXPECT_EQ(of(events, n), expected);
        EXPECT_TRUE(server.isConnected(n));
    }
}

TEST_F(LinkTest, AFrameCutAcrossReadsIsTakenWhole) {
    TerminalEndpoint& t = onlineTerminal(8);
    const QByteArray first =
        encodeFrame({kWireVersion, WireType::Ticket, 1, encodeTicket({false, ticketBytes(8, 1)})});
    const QByteArray second =
        encodeFrame({kWireVersion, WireType::Ticket, 2, encodeTicket({false, ticketBytes(8, 2)})});
    // Cut inside the header, inside the payload, and with the second frame begun in the
    // read that ends the first: each piece a read of its own.
    const QByteArray stream = first + second;
    const QList<qsizetype> cuts{0, 5, kWireHeaderSize + 3, first.size() + 2, stream.size()};
    for (qsizetype i = 0; i + 1 < cuts.size(); ++i) {
        t.sendRaw(stream.mid(cuts[i], cuts[i + 1] - cuts[i]));
        t.flushNow();
        if (i + 2 < cuts.size()) {
            ASSERT_TRUE(waitFor([&] { return server.bufferedBytes() > 0 || events.size() > 1; }));
            settle();
        }
    }
    ASSERT_TRUE(waitEvent(ticketEvent(8, 2)));
    EXPECT_EQ(of(events, 8),
              (QStringList{QStringLiteral("connected 8"), ticketEvent(8, 1), ticketEvent(8, 2)}));
    EXPECT_EQ(server.bufferedBytes(), 0);
}

TEST_F(LinkTest, ATerminalLeavingMidBatchHasItsFramesRaisedFirst) {
    TerminalEndpoint& leaving = onlineTerminal(9);
    TerminalEndpoint& staying = onlineTerminal(10);
    QObject::connect(&staying, &TerminalEndpoint::commandReceived,
                     [&](const LinkCommand& c) { staying.ack(c); });
    events.clear();
    leaving.sendTicket(ticketBytes(9, 1), true);
    leaving.sendTicket(ticketBytes(9, 2), false);
    leaving.flushNow();
    staying.sendTicket(ticketBytes(10, 1), false);
    staying.flushNow();
    leaving.disconnectFromServer();
    ASSERT_TRUE(waitEvent(QStringLiteral("disconnected 9")));
    EXPECT_EQ(of(events, 9), (QStringList{ticketEvent(9, 1, true), ticketEvent(9, 2),
                                          QStringLiteral("disconnected 9")}));
    // Its ticket can no longer be answered; the other terminal is served as before.
    EXPECT_EQ(server.SendResponse(9, 1), 0);
    ASSERT_TRUE(waitEvent(ticketEvent(10, 1)));
    ASSERT_NE(server.SendData(10, 26, {}, 0), 0);
    ASSERT_TRUE(waitEvent(QStringLiteral("ack 10 26")));
}

// In a loop that waits for events (the server's own, not a test's hand-run one), what a
// step wrote leaves as the loop turns, and each terminal gets its frames in order.
TEST_F(LinkTest, WhatIsWrittenLeavesWhenTheLoopWaitsForMore) {
    TerminalEndpoint& a = onlineTerminal(11);
    TerminalEndpoint& b = onlineTerminal(12);
    std::map<int, QList<int>> got;
    QEventLoop loop;
    for (TerminalEndpoint* t : {&a, &b})
        QObject::connect(t, &TerminalEndpoint::commandReceived, [&, t](const LinkCommand& c) {
            got[t->numero()] << c.comando;
            t->ack(c);
        });
    recordLinkEvents(server, [&](const QString& line) {
        if (line == QLatin1String("ack 12 27")) loop.quit();
    });
    QTimer::singleShot(0, [&] {
        ASSERT_NE(server.SendData(11, 26, {}, 0), 0);
        ASSERT_NE(server.SendData(12, 26, {}, 0), 0);
        ASSERT_NE(server.SendData(12, 27, {}, 0), 0);
    });
    // The bound only keeps a broken test from hanging.
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(got[11], QList<int>({26}));
    EXPECT_EQ(got[12], QList<int>({26, 27}));
}

}  // namespace
}  // namespace zelvar::test
