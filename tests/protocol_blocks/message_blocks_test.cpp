#include "protocol/message_blocks.h"
#include "protocol/clock_bytes.h"

#include <gtest/gtest.h>

namespace zelvar {
namespace {

// Literal bytes: pieces are concatenated so a hex escape never swallows the next letter.
QByteArray bytes(std::initializer_list<QByteArray> parts) {
    QByteArray b;
    for (const QByteArray& p : parts) b += p;
    return b;
}
// The explicit length matters once a literal holds a zero byte, as in InputForms: without it
// QByteArray stops at the first zero.
const QByteArray FE("\xFE", 1);
const QByteArray FF("\xFF", 1);
const QByteArray SP15("               ");  // 15 blanks

TEST(MessageBlocks, StandardMessageWithDefaultOnlineText) {
    // The terminal record keeps its messages centred: "On-Line" is 4 + 7 + 5.
    const QByteArray expected = bytes({FE, SP15, "    On-Line     ", FF});
    ASSERT_EQ(expected.size(), 33);
    EXPECT_EQ(MontarMensagemPadrao(QStringLiteral("    On-Line     ")), expected);
}

TEST(MessageBlocks, StandardMessageCutsAndFillsLine2) {
    EXPECT_EQ(MontarMensagemPadrao(QStringLiteral("Bem-vindo à obra XYZ")),
              bytes({FE, SP15, "Bem-vindo \xE0 obra", FF}));
    EXPECT_EQ(MontarMensagemPadrao(QStringLiteral("Oi")),
              bytes({FE, SP15, "Oi              ", FF}));
}

TEST(MessageBlocks, InputForms) {
    // The first argument lands in byte 0 and the second in byte 2: 14 is 0x0E, 135 is 0x87, 100 is
    // 0x64.
    EXPECT_EQ(MontarFormasEntradaOnline(14, 135), QByteArray("\x0E\x01\x87\x0A\x11", 5));
    EXPECT_EQ(MontarFormasEntradaOnline(16, 100), QByteArray("\x10\x01\x64\x0A\x11", 5));
    EXPECT_EQ(MontarBloqueioEntradas(), QByteArray("\x00\x00\x09\x00\x00", 5));
}

TEST(MessageBlocks, OfflineMessages) {
    QByteArray expected = bytes(
        {FE, SP15, "Entrada OFF-LINE", FE, SP15, " Saida OFF-LINE ", FE, SP15, "Modo  OFF-LINE  "});
    // Three messages behind FE and ten blank ones behind FF, 1 + 15 + 16 = 32 bytes each, give 13
    // * 32 = 416.
    for (int i = 0; i < 10; ++i) expected += bytes({FF, SP15, "                "});
    ASSERT_EQ(expected.size(), 416);
    EXPECT_EQ(MontarMensagensOffline(), expected);
}

TEST(MessageBlocks, ChangeOverConfiguration) {
    // The last five of the eight leading bytes equal MontarFormasEntradaOnline(14, 135); two
    // 32-byte messages follow, so 8 + 64 = 72.
    const QByteArray expected = bytes({QByteArray("\x02\x14\x87\x0E\x01\x87\x0A\x11", 8), FE, SP15,
                                       "    On-Line     ", FE, SP15, "    Off-Line    "});
    ASSERT_EQ(expected.size(), 72);
    EXPECT_EQ(MontarConfigMudancaOnOff(135, 14, QStringLiteral("    On-Line     "),
                                       QStringLiteral("    Off-Line    ")),
              expected);
}

TEST(MessageBlocks, AccessMessages) {
    struct Case {
        const char* name;
        QByteArray got;
        QByteArray expected;
    } cases[] = {
        {"refused, two centred lines",
         MontarMensagemAcessoNegado(QStringLiteral("     ACESSO        NEGADO       ")),
         bytes({"     ACESSO        NEGADO       ", FF})},
        {"refused, short text is blank-filled from byte 0",
         MontarMensagemAcessoNegado(QStringLiteral("NEGADO")),
         bytes({"NEGADO                          ", FF})},
        {"refused, longer text is cut at 32 and 255 stays",
         MontarMensagemAcessoNegado(QString(40, QLatin1Char('x'))),
         bytes({QByteArray(32, 'x'), FF})},
        {"released, 16 characters go to line 2",
         MontarMensagemAcessoLiberado(QStringLiteral("Acesso liberado ")),
         bytes({FE, SP15, "Acesso liberado ", FF})},
        {"released, 17 characters are laid out from byte 0",
         MontarMensagemAcessoLiberado(QStringLiteral("Acesso liberado!!")),
         bytes({"Acesso liberado!!               ", FF})},
        {"released, accented text in WIN1252", MontarMensagemAcessoLiberado(QStringLiteral("João")),
         bytes({FE, SP15, "Jo\xE3o            ", FF})},
        {"urn", MontarMensagemUrna(), bytes({FE, SP15, "RECOLHENDO CART.", FF})},
    };
    // Each block is 32 text bytes and a closing FF. Hex output keeps a mismatch in blanks or
    // accented bytes readable.
    for (const Case& c : cases) {
        EXPECT_EQ(c.got.size(), 33) << c.name;
        EXPECT_EQ(c.got.toHex(' '), c.expected.toHex(' ')) << c.name;
    }
}

// The year keeps two digits: 2026 gives 26 and 2000 gives 0. Day and month differ in the second
// date, so swapping them would fail there.
TEST(ClockBytes, PlainBinaryFields) {
    EXPECT_EQ(MontarDataHora(QDateTime(QDate(2026, 3, 3), QTime(9, 5, 7))),
              (DataHoraTerminal{3, 3, 26, 9, 5, 7}));
    EXPECT_EQ(MontarDataHora(QDateTime(QDate(2000, 12, 31), QTime(23, 59, 59))),
              (DataHoraTerminal{31, 12, 0, 23, 59, 59}));
}

}  // namespace
}  // namespace zelvar
