#pragma once

#include <QByteArray>
#include <QString>

namespace zelvar {

// Single-byte WIN1252 text, the code page of the terminals' displays, the database and the
// files shared with the main application. Works without ICU, so it behaves the same on
// every build.

// Characters that WIN1252 cannot hold become "?" (one per character, also outside the
// basic plane).
QByteArray toWin1252(const QString& text);

// Every byte maps to a character; the five bytes WIN1252 leaves unassigned become the
// control characters of the same value, so any byte sequence survives a round trip.
QString fromWin1252(const QByteArray& bytes);

}  // namespace zelvar
