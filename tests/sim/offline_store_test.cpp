#include <gtest/gtest.h>

#include "sim/offline_list.h"
#include "sim_test_util.h"

namespace zelvar::sim {
namespace {

using test::bytes;
using test::configBlock;

// Extended list image with cards 1234 and 567890 for 6 digits, split into its packets.
QByteArray listPacket(int packet) {
    // Two packets of 65536 bytes. An entry takes four bytes: six digits packed two to a byte, then
    // 101, so card 1234 is 00 12 34. Both cards lie in packet 0; packet 1 is all zeros, and the
    // zero entries must not count as cards.
    QByteArray image(131072, '\0');
    image.replace(0, 8, bytes({0x00, 0x12, 0x34, 101, 0x56, 0x78, 0x90, 101}));
    return image.mid(packet * 65536, 65536);
}

// A terminal configured offline with the list, as the server leaves it during set-up.
struct OfflineTerminal {
    explicit OfflineTerminal(ProductLine line = ProductLine::VexaAcesso)
        : model({.numero = 5, .line = line}) {
        model.onConnected();
        model.onSendData(100, configBlock(0), 0);
        model.onSendData(136, listPacket(0), 0);
        model.onSendData(136, listPacket(1), 1);
    }
    // The order of the members matters: the model is built last, when the manual clock is already
    // in place, and destroyed first, while it still is.
    ManualClock clk;
    ScopedClock scoped{clk};
    TerminalModel model;
};

TEST(OfflineStore, DecidesReadsWithItsList) {
    // The kind tells both the result and the reader: 10 and 11 for a card on the list at reader 1
    // and 2, 12 and 13 for one that is not.
    const struct {
        QString card;
        int reader;
        quint8 kind;
    } cases[] = {{"1234", 1, 10}, {"567890", 2, 11}, {"999", 1, 12}, {"4321", 2, 13}};
    OfflineTerminal t;
    EXPECT_EQ(t.model.offlineList().size(6), 2);
    for (const auto& c : cases) ASSERT_EQ(t.model.read(c.card, c.reader), QString());
    EXPECT_FALSE(t.model.hasOutgoing()) << "offline reads are stored, not sent";
    ASSERT_EQ(t.model.storedTickets().size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(quint8(t.model.storedTickets()[i][0]), 0);
        EXPECT_EQ(quint8(t.model.storedTickets()[i][2]), cases[i].kind) << i;
    }
    // The card fills the last eight bytes, two digits to a byte, with zeros in front.
    EXPECT_EQ(t.model.storedTickets()[0].mid(8).toHex(), "0000000000001234");
}

TEST(OfflineStore, OfflineWhenTheServerFallsSilent) {
    test::OnlineTerminal t;
    QByteArray change(72, ' ');
    // These two bytes make the terminal go offline by itself after 20 s of silence. At exactly 20
    // s it is still online; half a second later it is not.
    change[0] = 2;
    change[1] = 20;
    t.model.onSendData(114, change, 0);
    t.clk.advanceSeconds(20);
    EXPECT_TRUE(t.model.online());
    t.clk.advanceSeconds(0.5);
    EXPECT_FALSE(t.model.online());
    t.model.read("1234", 1);
    EXPECT_EQ(t.model.storedTickets().size(), 1u);
    // One command from the server is enough to bring it back online.
    t.model.onSendData(26, {}, 0);
    EXPECT_TRUE(t.model.online());
}

TEST(OfflineStore, CountVariantSendsOneAtATimeAndKeepsWhatIsNotAcknowledged) {
    OfflineTerminal t;
    for (const char* card : {"1234", "999", "567890"}) t.model.read(card, 1);
    const auto stored = t.model.storedTickets();
    // The answer is the count in two bytes, and asking for it also starts the sending, so the
    // first ticket is ready at once.
    EXPECT_EQ(t.model.onReceiveData(235, 2).data, bytes({0, 3}));
    auto out = t.model.takeOutgoing();
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out[0], stored[0]);
    // 6 is the acknowledgement: it removes the ticket sent and lets the next one out. Until it
    // comes nothing else goes.
    t.model.onTicketResponse(6);
    out = t.model.takeOutgoing();
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out[0], stored[1]);
    t.model.onTicketResponse(21);  // not an acknowledgement: the same ticket again
    out = t.model.takeOutgoing();
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out[0], stored[1]);
    t.model.onDisconnected();  // lost before its answer: it stays
    EXPECT_EQ(t.model.storedTickets().size(), 2u);
    t.model.onConnected();
    // A new connection alone does not resume the delivery. The server has to ask for the count
    // again, which is now 2, and the ticket that was lost comes first.
    EXPECT_FALSE(t.model.hasOutgoing());
    EXPECT_EQ(t.model.onReceiveData(235, 2).data, bytes({0, 2}));
    for (int i = 1; i <= 2; ++i) {
        out = t.model.takeOutgoing();
        ASSERT_EQ(out.size(), 1);
        EXPECT_EQ(out[0], stored[i]);
        t.model.onTicketResponse(6);
    }
    EXPECT_FALSE(t.model.hasOutgoing());
    EXPECT_TRUE(t.model.storedTickets().empty());
    EXPECT_EQ(t.model.onReceiveData(235, 2).data, bytes({0, 0}));
}

TEST(OfflineStore, TimeVariantSendsDuringTheWindow) {
    OfflineTerminal t(ProductLine::VexaNet);
    for (const char* card : {"1234", "999", "567890"}) t.model.read(card, 1);
    const auto stored = t.model.storedTickets();
    EXPECT_FALSE(t.model.hasOutgoing());
    // For this line command 106 opens the window, and the first ticket goes out without a request
    // for the count.
    t.model.onSendData(106, QByteArray(416, ' '), 0);
    auto out = t.model.takeOutgoing();
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out[0], stored[0]);
    t.model.onTicketResponse(6);
    // value(0) gives an empty ticket when nothing was sent, so the comparison fails instead of
    // reading past the list.
    ASSERT_EQ(t.model.takeOutgoing().value(0), stored[1]);
    t.model.onSendData(114, QByteArray(72, ' '), 0);  // window closed by the next step
    t.model.onTicketResponse(6);                      // a late answer still counts
    // The late answer removes the second ticket, but with the window closed the third is not sent
    // and stays in the store.
    EXPECT_FALSE(t.model.hasOutgoing());
    ASSERT_EQ(t.model.storedTickets().size(), 1u);
    EXPECT_EQ(t.model.storedTickets()[0], stored[2]);
}

// A variable list for a terminal with no digit count: each card as long as it is (a last
// odd digit not sent), then the separator, as the server sends it.
OfflineList listaVariavel(const QByteArray& usuarios) {
    OfflineList lista;
    QByteArray bloco;
    bloco += char(0);
    bloco += char(usuarios.size() + 2 + 4);
    bloco += usuarios + QByteArray(4, 0);  // the zero fill
    EXPECT_TRUE(lista.setVariable(bloco));
    return lista;
}

TEST(OfflineListWithoutDigitCount, TakesEveryCardAsLongAsItIs) {
    // 1001, 123456, 98765 (sent as 9876), each followed by 101.
    const OfflineList lista =
        listaVariavel(QByteArray::fromHex("100165123456659876"
                                          "65"));
    struct Caso {
        const char* cartao;
        bool naLista;
    };
    for (const Caso& c : {Caso{"1001", true}, Caso{"123456", true}, Caso{"98765", true},
                          Caso{"3456", false}, Caso{"1002", false}, Caso{"100", false}})
        EXPECT_EQ(lista.contains(QString::fromLatin1(c.cartao), 0), c.naLista) << c.cartao;
    EXPECT_EQ(lista.size(0), 3);
    // A pair 65 inside a card is not taken for its end.
    EXPECT_TRUE(listaVariavel(QByteArray::fromHex("651065")).contains(QStringLiteral("6510"), 0));
}

}  // namespace
}  // namespace zelvar::sim
