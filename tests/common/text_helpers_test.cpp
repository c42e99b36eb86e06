/*
 * Runs the text helpers over tables of inputs and expected results, with no fixture and no state
 * carried from one test to the next. Where a table holds results, the helper already runs while
 * the array is built, and the loop just compares. Table checks are EXPECT, so a wrong row does not
 * hide the later ones, and each prints its input or label.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "common/text_helpers.h"

namespace zelvar {

using namespace Qt::StringLiterals;

TEST(TextHelpers, SplitKeepsEmptyPiecesButNoTrailingOne) {
    struct Case {
        QString text;
        QStringList pieces;
    };
    // A separator ends a piece instead of standing between two: ";;" ends two empty pieces and
    // gives two, where a plain split would give three. What follows the last separator counts if
    // it is not empty, so "a;b" and "a;b;" give the same list.
    const Case cases[] = {
        {u""_s, {}},
        {u"x"_s, {u"x"_s}},
        {u"a;b"_s, {u"a"_s, u"b"_s}},
        {u"a;b;"_s, {u"a"_s, u"b"_s}},
        {u"a;;b"_s, {u"a"_s, u""_s, u"b"_s}},
        {u";"_s, {u""_s}},
        {u";;"_s, {u""_s, u""_s}},
        {u"a;;"_s, {u"a"_s, u""_s}},
    };
    for (const auto& c : cases) EXPECT_EQ(Split(c.text, u';'), c.pieces) << c.text.toStdString();
}

TEST(TextHelpers, PaddingAndCutting) {
    struct Case {
        const char* what;
        QString result;
        QString expected;
    };
    // LPad adds the fill whole until the width is reached: for width 4, "7" grows to "ab7" and
    // then to "abab7", which stays when cut is off. An empty fill can never reach the width, so
    // the text comes back unchanged. LPad cuts from the left, RPad from the right.
    const Case cases[] = {
        {"LPad cut keeps the right end", LPad(u"123"_s, 2, u"0"_s, true), u"23"_s},
        {"LPad without cut keeps a long text", LPad(u"123"_s, 2, u"0"_s, false), u"123"_s},
        {"LPad fills in front", LPad(u"7"_s, 3, u"0"_s, false), u"007"_s},
        {"LPad exact length", LPad(u"07"_s, 2, u"0"_s, true), u"07"_s},
        {"LPad empty fill", LPad(u"7"_s, 3, u""_s, false), u"7"_s},
        {"LPad long fill overshoots", LPad(u"7"_s, 4, u"ab"_s, false), u"abab7"_s},
        {"LPad negative width cut", LPad(u"7"_s, -1, u"0"_s, true), u""_s},
        {"RPad cuts", RPad(u"abcdef"_s, 4, u" "_s), u"abcd"_s},
        {"RPad fills behind", RPad(u"ab"_s, 4, u"*"_s), u"ab**"_s},
        {"RPad empty fill", RPad(u"ab"_s, 4, u""_s), u"ab"_s},
        {"RPad keeps accents as one character", RPad(u"ção"_s, 4, u"."_s), u"ção."_s},
        {"RPad negative width", RPad(u"ab"_s, -3, u" "_s), u""_s},
        {"CortaString longer", CortaString(u"abcdef"_s, 3), u"abc"_s},
        {"CortaString shorter", CortaString(u"ab"_s, 3), u"ab"_s},
        {"CortaString negative", CortaString(u"ab"_s, -1), u""_s},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
}

TEST(TextHelpers, Centraliza16AlwaysGivesSixteenCharacters) {
    struct Case {
        QString text;
        QString expected;
    };
    // Five characters leave 11 spaces, 5 in front and 6 behind. Seventeen characters lose the last
    // one.
    const Case cases[] = {
        {u""_s, QString(16, u' ')},
        {u"ABCDE"_s, u"     ABCDE      "_s},  // odd: the extra space goes behind
        {u"ABCD"_s, u"      ABCD      "_s},
        {u"LIBERADO ENTRADA"_s, u"LIBERADO ENTRADA"_s},
        {u"LIBERADO ENTRADAS"_s, u"LIBERADO ENTRADA"_s},
        {u"Crachá"_s, u"     Crachá     "_s},
    };
    for (const auto& c : cases) {
        const QString line = Centraliza16(c.text);
        EXPECT_EQ(line, c.expected) << c.text.toStdString();
        // Checked apart from the text, so that a row whose expected literal is not 16 long cannot
        // pass.
        EXPECT_EQ(line.size(), 16);
    }
}

TEST(TextHelpers, FilteringHelpers) {
    struct Case {
        const char* what;
        QString result;
        QString expected;
    };
    // U+0663 is a decimal digit to QChar::isDigit, so the digit filter has to compare with the
    // range 0-9. A text of zeros ends up empty, not "0", which matters to a caller that wants a
    // number.
    const Case cases[] = {
        {"digits only", ApenasNumerosStr(u"12.345-678/9x"_s), u"123456789"_s},
        {"no digits", ApenasNumerosStr(u"abc"_s), u""_s},
        {"other scripts' digits are not 0-9", ApenasNumerosStr(u"1\u0663"_s), u"1"_s},
        {"accents removed", RemoveAcento(u"Ação Pública"_s), u"Acao Publica"_s},
        {"capitals too", RemoveAcento(u"ÀÂÊÔÛÃÕÁÉÍÓÚÇÜ"_s), u"AAEOUAOAEIOUCU"_s},
        {"letters outside the table stay", RemoveAcento(u"ñè"_s), u"ñè"_s},
        {"leading zeros", RemoverZeroEsquerda(u"0012"_s), u"12"_s},
        {"zeros only", RemoverZeroEsquerda(u"000"_s), u""_s},
        {"empty", RemoverZeroEsquerda(u""_s), u""_s},
        {"inner zeros kept", RemoverZeroEsquerda(u"1002"_s), u"1002"_s},
        {"a space stops the scan", RemoverZeroEsquerda(u" 012"_s), u" 012"_s},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
}

TEST(TextHelpers, FormataDataHoraSql) {
    struct Case {
        TDateTime value;
        QString expected;
    };
    // A date brings its own quotes and null has none, so the result goes into a statement as it
    // is. Besides 0.0, values that cannot be turned into a date must give null too.
    const Case cases[] = {
        {0.0, u"null"_s},
        {toTDateTime(QDateTime(QDate(2020, 1, 1), QTime(10, 5))), u"'2020-01-01 10:05:00'"_s},
        {toTDateTime(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59))),
         u"'2026-12-31 23:59:59'"_s},
        {std::nan(""), u"null"_s},
        {1e300, u"null"_s},
    };
    for (const auto& c : cases) EXPECT_EQ(FormataDataHoraSql(c.value), c.expected) << c.value;
}

TEST(TextHelpers, Locate) {
    // The search ignores case and stops at the first match: "DEF" finds "def" at 1 before its
    // exact twin at 2. Since 0 is a valid position, absence is -1.
    const QStringList names{u"ABC"_s, u"def"_s, u"DEF"_s};
    EXPECT_EQ(fLocateInArrayS(names, u"DEF"_s), 1);
    EXPECT_EQ(fLocateInArrayS(names, u"abc"_s), 0);
    EXPECT_EQ(fLocateInArrayS(names, u"xyz"_s), -1);
    EXPECT_EQ(fLocateInArrayS({}, u"ABC"_s), -1);

    EXPECT_EQ(fLocateInArray({5, 7, 7}, 7), 1);
    EXPECT_EQ(fLocateInArray({5, 7}, 9), -1);
    EXPECT_EQ(fLocateInArray({}, 0), -1);

    EXPECT_EQ(ifthen(true, 1, 2), 1);
    EXPECT_EQ(ifthen(false, 1, 2), 2);
}

}  // namespace zelvar
