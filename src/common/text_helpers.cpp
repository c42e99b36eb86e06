/*
 * Pads, cuts, filters and searches short texts, and writes dates as SQL literals. The functions
 * keep no state between calls; they share constant letter tables, date limits and a guard that
 * turns a negative width into zero.
 */
#include "common/text_helpers.h"

#include <cmath>

namespace zelvar {

namespace {
// The two texts pair up by position: ç at index 12 here becomes the c at index 12 below. A letter
// added to one needs its partner at the same place in the other.
const QString kComAcento = QStringLiteral("àâêôûãõáéíóúçüÀÂÊÔÛÃÕÁÉÍÓÚÇÜ");
const QString kSemAcento = QStringLiteral("aaeouaoaeioucuAAEOUAOAEIOUCU");

// Range of dates a day count may stand for: 0001-01-01 to 9999-12-31.
constexpr double kFirstDay = -693593.0;
// The limit itself is excluded, which leaves the whole of day 2958465, 9999-12-31, in range.
constexpr double kLastDay = 2958466.0;

qsizetype atLeastZero(int n) {
    return n < 0 ? 0 : n;
}
}  // namespace

TSplit Split(const QString& s, QChar delimiter) {
    // Splitting an empty text would give one empty piece, not none.
    if (s.isEmpty()) return {};
    TSplit parts = s.split(delimiter);
    if (s.endsWith(delimiter)) parts.removeLast();
    return parts;
}

QString LPad(const QString& Str, qint16 tamanho, const QString& CompletarCom, bool Cortar) {
    if (Str.size() > tamanho) return Cortar ? Str.right(atLeastZero(tamanho)) : Str;
    // An empty fill would never lengthen the text, and the loop below would not end.
    if (CompletarCom.isEmpty()) return Str;
    QString result = Str;
    while (result.size() < tamanho) result.prepend(CompletarCom);
    return result;
}

QString RPad(const QString& Str, qint16 tamanho, const QString& CompletarCom) {
    if (Str.size() > tamanho) return Str.left(atLeastZero(tamanho));
    if (CompletarCom.isEmpty()) return Str;
    QString result = Str;
    while (result.size() < tamanho) result.append(CompletarCom);
    return result;
}

QString Centraliza16(const QString& S) {
    constexpr qsizetype kWidth = 16;
    if (S.size() > kWidth) return S.left(kWidth);
    // A text of 5 characters gets 5 blanks in front and 6 behind.
    const qsizetype before = (kWidth - S.size()) / 2;
    return (QString(before, u' ') + S).leftJustified(kWidth, u' ');
}

QString ApenasNumerosStr(const QString& s) {
    QString digits;
    for (const QChar c : s) {
        if (c >= u'0' && c <= u'9') digits.append(c);
    }
    return digits;
}

QString RemoveAcento(const QString& s) {
    QString result = s;
    for (QChar& c : result) {
        const qsizetype at = kComAcento.indexOf(c);
        if (at >= 0) c = kSemAcento.at(at);
    }
    return result;
}

QString RemoverZeroEsquerda(const QString& s) {
    qsizetype first = 0;
    while (first < s.size() && s.at(first) == u'0') ++first;
    return s.mid(first);
}

QString CortaString(const QString& s, int tam) {
    return s.size() > tam ? s.left(atLeastZero(tam)) : s;
}

QString FormataDataHoraSql(TDateTime d) {
    // NaN needs isfinite, since every one of these comparisons is false for it.
    if (d == 0.0 || !std::isfinite(d) || d < kFirstDay || d >= kLastDay) {
        return QStringLiteral("null");
    }
    QString text = fromTDateTime(d).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return u'\'' + text.replace(u'\'', QStringLiteral("''")) + u'\'';
}

int fLocateInArrayS(const QStringList& aArray, const QString& aValue) {
    for (qsizetype i = 0; i < aArray.size(); ++i) {
        if (aArray.at(i).compare(aValue, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
    }
    return -1;
}

int fLocateInArray(const QList<int>& aArray, int aValue) {
    return static_cast<int>(aArray.indexOf(aValue));
}

}  // namespace zelvar
