/*
 * Checks the bytes built from card lists and from the default schedule. One card becomes packed
 * digit pairs closed by 0x65. The variable list strings such users together behind a two-byte
 * length, while the extended image has no length and is zero-filled to a fixed size, then cut into
 * two packets. Both builders also report how many cards were encoded, which were invalid and how
 * many no longer fitted, and MontarListaAcesso picks between them from the terminal's version
 * data.
 */
#include "model/access_lists.h"
#include "model/vexa.h"
#include "protocol/utils.h"

#include <gtest/gtest.h>

namespace zelvar {
namespace {

QByteArray hex(const char* h) {
    return QByteArray::fromHex(h);
}

// Cards "1" to "n" in order, so a card's number also gives its place: with 9-byte users, card k
// starts at (k - 1) * 9 in the extended image.
QStringList numerados(int n) {
    QStringList l;
    for (int i = 0; i < n; ++i) l << QString::number(i + 1);
    return l;
}

// The card is zero-filled on the left to the digit count, then packed two digits to a byte: 1234
// with 6 digits becomes 001234, so 00 12 34 and the closing 65. The digit count is a minimum and
// never cuts a longer card.
TEST(AccessLists, UserEncoding) {
    struct Case {
        const char* cartao;
        int digitos;
        const char* expected;
    } cases[] = {
        {"1234", 6, "00123465"},
        {"12345678901234", 14, "1234567890123465"},
        {"12345", 5, "123465"},          // a last single digit is not sent
        {"1234", 5, "012365"},           // filled to 01234, the 4 is dropped
        {"123456789", 6, "1234567865"},  // a longer card keeps all its pairs
        {"", 4, "000065"},
        {"9999999999999999", 16, "999999999999999965"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CodificarUsuario(QString::fromLatin1(c.cartao), c.digitos).toHex(),
                  QByteArray(c.expected))
            << c.cartao << " / " << c.digitos;
    }
    // Anything but a digit throws, a leading space included: it is neither trimmed nor taken as
    // filling.
    EXPECT_THROW(CodificarUsuario(QStringLiteral("12a4"), 6), ConversionError);
    EXPECT_THROW(CodificarUsuario(QStringLiteral(" 123"), 6), ConversionError);
}

// The leading length is big-endian and counts its own two bytes: two users of 4 bytes give 2 + 8 =
// 10, or 000a. With 5 digits each user takes 3 bytes, which makes 8, yet the block is 9 long and
// ends in a zero byte.
TEST(AccessLists, VariableListBlocks) {
    struct Case {
        const char* name;
        QStringList usuarios;
        int digitos;
        const char* expected;
    } cases[] = {
        {"empty list", {}, 14, "0002"},
        {"two users",
         {"1234", "99"},
         6,
         "000a"
         "00123465"
         "00009965"},
        {"odd digit count leaves a zero tail",
         {"1234", "99"},
         5,
         "0009"
         "012365"
         "000965"
         "00"},
        {"long card stretches the length",
         {"123456789"},
         6,
         "0007"
         "1234567865"},
        {"invalid card skipped",
         {"1234", "12x4", "99"},
         6,
         "000a"
         "00123465"
         "00009965"},
    };
    for (const Case& c : cases) {
        const ListaAcessoCodificada r = MontarListaAcessoVariavel(c.usuarios, c.digitos);
        EXPECT_EQ(r.bytes.toHex(), QByteArray(c.expected)) << c.name;
        // A card skipped as invalid does not count as left out; that number is kept for cards that
        // found no room.
        EXPECT_EQ(r.leftOut, 0) << c.name;
    }
    const ListaAcessoCodificada r = MontarListaAcessoVariavel({"1234", "12x4", "99"}, 6);
    EXPECT_EQ(r.invalidos, QStringList{"12x4"});
    EXPECT_EQ(r.encoded, 2);
}

TEST(AccessLists, VariableListStopsAtItsLimit) {
    // 16 digits: 9 bytes a user; 7281 users make 65531 bytes, one more would pass 65535.
    QStringList usuarios = numerados(7283);
    // The bad card sits well before the limit and takes no space, so it must not cost a valid card
    // its place: 7283 valid cards less 7281 encoded leaves 2.
    usuarios.insert(5, QStringLiteral("abc"));
    const ListaAcessoCodificada r = MontarListaAcessoVariavel(usuarios, 16);
    EXPECT_EQ(r.encoded, 7281);
    EXPECT_EQ(r.leftOut, 2);
    EXPECT_EQ(r.invalidos, QStringList{"abc"});
    ASSERT_EQ(r.bytes.size(), 65531);
    EXPECT_EQ(r.bytes.left(2).toHex(), QByteArray("fffb"));
    // The last user written is card 7281, closing the block.
    EXPECT_EQ(r.bytes.right(9).toHex(), QByteArray("000000000000728165"));
}

TEST(AccessLists, ExtendedImageAndPackets) {
    const ListaAcessoCodificada vazia = MontarListaAcessoEstendida({}, 14);
    // An empty list still gives the full image of two packets, 2 * 65536 = 131072 bytes.
    EXPECT_EQ(vazia.bytes, QByteArray(131072, '\0'));

    const ListaAcessoCodificada r = MontarListaAcessoEstendida(numerados(7282), 16);
    ASSERT_EQ(r.bytes.size(), 131072);
    EXPECT_EQ(r.leftOut, 0);
    EXPECT_EQ(r.bytes.left(18).toHex(), QByteArray("000000000000000165000000000000000265"));
    // Card 7282 starts at 7281 * 9 = 65529 and runs into the second packet.
    EXPECT_EQ(r.bytes.mid(65529, 9).toHex(), QByteArray("000000000000728265"));
    EXPECT_EQ(r.bytes.mid(65538), QByteArray(131072 - 65538, '\0'));

    const QByteArray p0 = PacoteListaAcessoEstendida(r.bytes, 0);
    const QByteArray p1 = PacoteListaAcessoEstendida(r.bytes, 1);
    EXPECT_EQ(p0.size(), 65536);
    EXPECT_EQ(p1.size(), 65536);
    EXPECT_EQ(p0 + p1, r.bytes);
    // Users are not aligned to packets: card 7282 has seven bytes in the first packet, and its
    // last two, 82 65, open the second.
    EXPECT_EQ(p1.left(2).toHex(), QByteArray("8265"));
}

TEST(AccessLists, ExtendedImageStopsAtItsEnd) {
    // 131072 / 9 = 14563 users fit, leaving 5 zero bytes.
    const ListaAcessoCodificada r = MontarListaAcessoEstendida(numerados(14570), 16);
    EXPECT_EQ(r.encoded, 14563);
    EXPECT_EQ(r.leftOut, 7);
    ASSERT_EQ(r.bytes.size(), 131072);
    // The last user ends at 14563 * 9 = 131067. Card 14564 would need 9 bytes where 5 remain, so
    // it is left out whole instead of being cut.
    EXPECT_EQ(r.bytes.mid(131067 - 9).toHex(), QByteArray("000000000001456365"
                                                          "0000000000"));
}

TEST(AccessLists, ScheduleList) {
    const QByteArray b = MontarListaHorarios();
    ASSERT_EQ(b.size(), 5600);
    const QByteArray dia = hex("08000c000d001200");
    // One 8-byte day repeated seven times fills the first 56 bytes; the remaining 5544 are all FF,
    // not zero as in the card image.
    EXPECT_EQ(b.left(56), dia.repeated(7));
    EXPECT_EQ(b.mid(56), QByteArray(5600 - 56, '\xFF'));
}

}  // namespace
}  // namespace zelvar

namespace zelvar {
namespace {

// The same two cards go through both forms: behind the length 000a when VexaAcesso is false, and
// from byte 0 of the full-size image when it is true.
TEST(AccessLists, TerminalListFollowsItsFirmware) {
    TVexa v;
    v.QtdDigitos = 6;
    v.ListCartoes = {TUsuarioLista(QStringLiteral("1234")), TUsuarioLista(QStringLiteral("99"))};
    v.VersaoVexa.VexaAcesso = false;
    EXPECT_EQ(MontarListaAcesso(v).bytes.toHex(), QByteArray("000a0012346500009965"));
    v.VersaoVexa.VexaAcesso = true;
    const QByteArray imagem = MontarListaAcesso(v).bytes;
    ASSERT_EQ(imagem.size(), 131072);
    EXPECT_EQ(imagem.left(10).toHex(), QByteArray("00123465000099650000"));
}

}  // namespace
}  // namespace zelvar
