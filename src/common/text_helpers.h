#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "common/clock.h"

// Text helpers for the 16-column terminal display, delimited command texts and SQL
// literals. Every helper returns a new value and leaves its arguments alone.
namespace zelvar {

using TSplit = QStringList;

// Pieces of `s` between delimiters; a trailing delimiter adds no empty piece, so "a;b"
// and "a;b;" both give {"a", "b"}, "a;;b" gives {"a", "", "b"} and "" gives {}.
TSplit Split(const QString& s, QChar delimiter);

// Left-pads with `CompletarCom` while shorter than `tamanho` (a fill of several
// characters may overshoot). Longer texts are cut to their last `tamanho` characters
// when `Cortar` is set, else returned as they are.
QString LPad(const QString& Str, qint16 tamanho, const QString& CompletarCom = QStringLiteral(" "),
             bool Cortar = false);

// Right-pads with `CompletarCom` while shorter than `tamanho`; longer texts are always cut
// to their first `tamanho` characters.
QString RPad(const QString& Str, qint16 tamanho, const QString& CompletarCom = QStringLiteral(" "));

// One display line of exactly 16 characters: centred (the odd space goes behind), or the
// first 16 characters of a longer text.
QString Centraliza16(const QString& S);

// The characters "0" to "9" of the text, in order.
QString ApenasNumerosStr(const QString& s);

// Portuguese accented letters replaced by their plain letters; others are kept.
QString RemoveAcento(const QString& s);

// The text without its leading "0" characters ("000" gives "").
QString RemoverZeroEsquerda(const QString& s);

// The first `tam` characters of the text.
QString CortaString(const QString& s, int tam);

// An SQL date-time literal 'yyyy-mm-dd hh:nn:ss', or the bare word null for zero (and for
// values that are no date at all).
QString FormataDataHoraSql(TDateTime d);

inline int ifthen(bool Condition, int ATrue, int AFalse) {
    return Condition ? ATrue : AFalse;
}

// Index of the first element equal to `aValue` (letter case ignored), or -1.
int fLocateInArrayS(const QStringList& aArray, const QString& aValue);

// Index of the first element equal to `aValue`, or -1.
int fLocateInArray(const QList<int>& aArray, int aValue);

}  // namespace zelvar
