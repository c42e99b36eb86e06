/*
 * Checks the conversions shared by the protocol code: zero padding, BCD, hex and binary text, the
 * packed user code, WIN1252 text and the seconds clock. Malformed text is expected to raise
 * ConversionError, while ranges and lengths that do not fit are cut or filled. Most tests are
 * tables of inputs and results, and the clock test swaps in a manual clock.
 */
#include "protocol/utils.h"

#include <gtest/gtest.h>

#include "common/clock.h"

namespace zelvar {
namespace {

QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values) out.append(static_cast<char>(v));
    return out;
}

// Formata pads on the left but does not cut, so six digits pass a width of five unchanged.
// Stripping "000" leaves an empty text, not "0".
TEST(ProtocolUtils, TextPaddingAndZeroStripping) {
    EXPECT_EQ(Formata("123", 5), "00123");
    EXPECT_EQ(Formata("123456", 5), "123456");
    EXPECT_EQ(Formata("", 3), "000");
    EXPECT_EQ(RemZeroEsquerda("000"), "");
    EXPECT_EQ(RemZeroEsquerda(""), "");
    EXPECT_EQ(RemZeroEsquerda("0012"), "12");
    EXPECT_EQ(RemZeroEsquerda("1020"), "1020");
}

// Each decimal digit takes four bits, so 1234 becomes 0x1234 and 9999 is the largest value that
// fits in 16 bits.
TEST(ProtocolUtils, BcdRoundTripsEveryFourDigitValue) {
    EXPECT_EQ(IntegerToBCD(12), 0x12);
    EXPECT_EQ(IntegerToBCD(1234), 0x1234);
    EXPECT_EQ(BCDToInteger(0x12), 12);
    for (int v = 0; v <= 9999; ++v) ASSERT_EQ(BCDToInteger(IntegerToBCD(v)), v) << v;
}

TEST(ProtocolUtils, HexToInt) {
    struct Case {
        const char* text;
        int value;
    };
    // Nine digits overflow 32 bits without an error: the low eight, FFFFFFFF, remain and read as
    // -1.
    for (const Case& c : {Case{"ff", 255}, Case{"FF", 255}, Case{"", 0}, Case{"0A", 10},
                          Case{"7FFFFFFF", 0x7FFFFFFF}, Case{"1FFFFFFFF", -1}}) {
        EXPECT_EQ(HexToInt(c.text), c.value) << c.text;
    }
    for (const char* bad : {"G1", "1 ", "-1", "0x1"})
        EXPECT_THROW(HexToInt(bad), ConversionError) << bad;
    // The loop above already proves that "G1" throws, so this block only has to check the message.
    try {
        HexToInt("G1");
    } catch (const ConversionError& e) {
        EXPECT_STREQ(e.what(), "Illegal character in hex string");
    }
}

TEST(ProtocolUtils, IntegerToHexWholeAndRanges) {
    const QByteArray p = bytes({0x0A, 0xFF, 0x00, 0x5C});
    EXPECT_EQ(IntegerToHex(p), "0AFF005C");
    // The arguments after the array are the start index and the byte count: start 1, count 1 gives
    // the second byte, FF.
    EXPECT_EQ(IntegerToHex(bytes({0x0A, 0xFF}), 1, 1), "FF");
    EXPECT_EQ(IntegerToHex(p, 0, 0), "");
    EXPECT_EQ(IntegerToHex(p, 0, -3), "");
    // A range beyond the array is cut to it, never read past the end.
    EXPECT_EQ(IntegerToHex(p, 2, 10), "005C");
    EXPECT_EQ(IntegerToHex(p, 4, 1), "");
    EXPECT_EQ(IntegerToHex(p, -1, 2), "");
}

TEST(ProtocolUtils, StrToArrayByteStaysInsideItsLength) {
    struct Case {
        const char* text;
        int length;
        QByteArray expected;
    };
    const Case cases[] = {
        {"0A1", 2, bytes({0x0A, 0x00})},         // lone last character ignored
        {"", 3, bytes({0, 0, 0})},               // zero-filled
        {"FF01", 4, bytes({0xFF, 0x01, 0, 0})},  // fewer pairs than the length
        {"0102030405", 2, bytes({0x01, 0x02})},  // more pairs than the length
        {"ABCD", 0, QByteArray()},               // no room at all
        {"ABCD", -1, QByteArray()},
    };
    for (const Case& c : cases) {
        // The length alone fixes the size of the result, and a negative one counts as 0.
        const DinamicByte got = StrToArrayByte(c.text, c.length);
        EXPECT_EQ(got, c.expected) << c.text << " / " << c.length;
    }
    EXPECT_THROW(StrToArrayByte("0Z", 1), ConversionError);
    // A pair that would not be stored is not read either.
    EXPECT_NO_THROW(StrToArrayByte("01ZZ", 1));
}

TEST(ProtocolUtils, BinarioToDecimal) {
    // 128 + 4 + 2 + 1 = 135, returned as decimal text.
    EXPECT_EQ(BinarioToDecimal("10000111"), "135");
    EXPECT_EQ(BinarioToDecimal(""), "0");
    EXPECT_EQ(BinarioToDecimal("01100100"), "100");
    EXPECT_EQ(BinarioToDecimal("11111111"), "255");
    EXPECT_THROW(BinarioToDecimal("10a1"), ConversionError);
}

// The card is padded to 16 digits, and each pair is stored as BCD plus one: 12 gives 0x13, 99
// gives 0x9A and 00 gives 0x01. No byte of a valid code is therefore 0.
TEST(ProtocolUtils, MontarUsuarioEnviarEncodesAndCutsToSixteenDigits) {
    struct Case {
        const char* card;
        USUARIO_ENVIAR expected;
    };
    const Case cases[] = {
        {"1234", {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x13, 0x35}},
        {"", {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01}},
        {"1299000000000099", {0x13, 0x9A, 0x01, 0x01, 0x01, 0x01, 0x01, 0x9A}},
        {"9999999999999999", {0x9A, 0x9A, 0x9A, 0x9A, 0x9A, 0x9A, 0x9A, 0x9A}},
        // Longer than 16 digits: the last 16 are kept, like a badge.
        {"771234567890123456", {0x13, 0x35, 0x57, 0x79, 0x91, 0x13, 0x35, 0x57}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MontarUsuarioEnviar(c.card), c.expected) << c.card;
        // Decoding returns all 16 digits with their leading zeros, so the expected card is padded
        // and cut the same way.
        EXPECT_EQ(DesmontarUsuarioEnviar(c.expected), Formata(c.card, 16).right(16)) << c.card;
    }
    EXPECT_THROW(MontarUsuarioEnviar("12A4"), ConversionError);
    EXPECT_THROW(MontarUsuarioEnviar(" 123"), ConversionError);
    // Neither byte can come from a digit pair: 0 lies below the lowest code, and 0x1B less one is
    // 0x1A, whose low half is not a decimal digit.
    EXPECT_THROW(DesmontarUsuarioEnviar({0, 1, 1, 1, 1, 1, 1, 1}), ConversionError);
    EXPECT_THROW(DesmontarUsuarioEnviar({0x1B, 1, 1, 1, 1, 1, 1, 1}), ConversionError);
}

// Only differences between two readings are checked, as the starting value is arbitrary. The 50LL
// factor makes the 50-day product 64-bit, because 4,320,000,000 ms does not fit in a 32-bit int.
TEST(ProtocolUtils, SecondsClockFollowsTheInjectedClock) {
    ManualClock manual;
    ScopedClock scope(manual);
    const double before = Retornar_SegundosSys();
    manual.advanceMs(20'500);
    EXPECT_DOUBLE_EQ(Retornar_SegundosSys() - before, 20.5);
    // Past the 49.7 days where a 32-bit tick count would wrap, differences stay right.
    manual.advanceMs(50LL * 24 * 3600 * 1000);
    const double later = Retornar_SegundosSys();
    manual.advanceMs(1000);
    EXPECT_DOUBLE_EQ(Retornar_SegundosSys() - later, 1.0);
}

TEST(ProtocolUtils, AsciiToStringReadsWin1252) {
    EXPECT_EQ(AsciiToString(bytes({'V', 'e', 'x', 'a'})), "Vexa");
    // Byte 0x80 separates the code pages: it is the euro sign in WIN1252 but a control character
    // in Latin-1.
    EXPECT_EQ(AsciiToString(bytes({0xC7, 0xE3, 0x80})), QString::fromUtf8("Çã€"));
}

}  // namespace
}  // namespace zelvar
