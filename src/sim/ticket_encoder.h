#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace zelvar::sim {

// The bytes a terminal puts into its tickets: what the server's ticket decoder reads.

inline constexpr int kOnlineTicketSize = 24;
inline constexpr int kStoredTicketSize = 16;
// Card digits an online ticket can carry (bytes 4..17); unused positions hold 255.
inline constexpr int kOnlineCardDigits = 14;
// An unreadable card: the second card byte of an online read holds a value that is
// neither a digit nor the 255 fill.
inline constexpr int kUnreadableCardByte = 5;
inline constexpr quint8 kUnreadableCardValue = 0x0B;
// Mode byte of an online event; any value but 0 marks it online.
inline constexpr quint8 kOnlineMode = 1;

// Offline ticket kinds: direction and outcome of a passage decided without the server.
inline constexpr quint8 kStoredEntryReleased = 10;
inline constexpr quint8 kStoredExitReleased = 11;
inline constexpr quint8 kStoredEntryBlocked = 12;
inline constexpr quint8 kStoredExitBlocked = 13;

// Online event: mode, 0, origin, complement, 14 card digits (one decimal digit per byte,
// most significant first, then 255 fill), day, month, two-digit year, hour, minute,
// second. Non-digit characters of `card` are skipped; a card longer than 14 digits keeps
// its last 14 (the terminal shows the rightmost digits of a long code).
QByteArray encodeOnlineTicket(quint8 origin, quint8 complement, const QString& card,
                              const QDateTime& when);

// Stored ticket: 0, 0, kind, day, month, two-digit year, hour, minute, then the card as
// 16 decimal digits (left-filled with zeros, the last 16 when longer) in packed BCD.
QByteArray encodeStoredTicket(quint8 kind, const QString& card, const QDateTime& when);

// Card digits of a text: the digits only, in order.
QString digitsOnly(const QString& card);

}  // namespace zelvar::sim
