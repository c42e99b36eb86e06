/*
 * Checks the conversion between QString and Windows-1252 bytes. Decoding must keep all 256 byte
 * values apart, while encoding puts a question mark for what the code page lacks, so bytes survive
 * a round trip and arbitrary text may not.
 */
#include <gtest/gtest.h>

#include "common/win1252.h"

namespace zelvar {

using namespace Qt::StringLiterals;

TEST(Win1252, EncodesAndDecodesEachRange) {
    struct Case {
        QString text;
        QByteArray bytes;
    };
    // The row with the embedded zero gives its length, 3, because an array built from the literal
    // alone would end after "a".
    const Case cases[] = {
        {QString(), QByteArray()},
        {u"Crachá Liberado"_s, QByteArray("Crach\xE1 Liberado")},
        {u"ÀÿÇ×"_s, QByteArray("\xC0\xFF\xC7\xD7")},
        {u"€Š‰™Ÿ–…"_s, QByteArray("\x80\x8A\x89\x99\x9F\x96\x85")},
        {u"a\u0000b"_s, QByteArray("a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toWin1252(c.text), c.bytes) << c.text.toStdString();
        EXPECT_EQ(fromWin1252(c.bytes), c.text) << c.text.toStdString();
    }
}

TEST(Win1252, CharactersOutsideTheCodePageBecomeQuestionMarks) {
    struct Case {
        QString text;
        QByteArray bytes;
    };
    const Case cases[] = {
        {u"Ωx"_s, QByteArray("?x")},
        {u"a\U0001F600b"_s, QByteArray("a?b")},     // outside the basic plane: one "?"
        {u"\u0080\u0099"_s, QByteArray("??")},      // C1 controls that have a glyph byte
        {QString(QChar(0xD800)), QByteArray("?")},  // lone surrogate
    };
    for (const auto& c : cases) EXPECT_EQ(toWin1252(c.text), c.bytes) << c.text.toStdString();
}

TEST(Win1252, EveryByteSurvivesARoundTrip) {
    QByteArray all;
    // Includes the five bytes Windows-1252 leaves undefined; each needs a character of its own to
    // come back.
    for (int b = 0; b < 256; ++b) all.append(static_cast<char>(b));
    const QString text = fromWin1252(all);
    EXPECT_EQ(text.size(), 256);
    EXPECT_EQ(toWin1252(text), all);
}

}  // namespace zelvar
