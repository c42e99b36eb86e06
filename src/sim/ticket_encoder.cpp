/*
 * Encodes card passages into the two fixed-size ticket layouts. Both encoders start from a
 * zero-filled buffer, so a byte they don't write stays 0, reduce the card to its digits, and share
 * putDate for the timestamp.
 */
#include "sim/ticket_encoder.h"

namespace zelvar::sim {

namespace {

// Writes five bytes from `at`, or six with seconds; `out` must already be that long. The year 2025
// is stored as 25.
void putDate(QByteArray& out, int at, const QDateTime& when, bool withSeconds) {
    const QDate d = when.date();
    const QTime t = when.time();
    out[at + 0] = char(d.day());
    out[at + 1] = char(d.month());
    out[at + 2] = char(d.year() % 100);
    out[at + 3] = char(t.hour());
    out[at + 4] = char(t.minute());
    if (withSeconds) out[at + 5] = char(t.second());
}

}  // namespace

QString digitsOnly(const QString& card) {
    QString out;
    // Only ASCII digits pass, which lets the encoders subtract '0' and get 0 to 9.
    for (QChar c : card)
        if (c >= u'0' && c <= u'9') out.append(c);
    return out;
}

QByteArray encodeOnlineTicket(quint8 origin, quint8 complement, const QString& card,
                              const QDateTime& when) {
    QByteArray out(kOnlineTicketSize, '\0');
    out[0] = char(kOnlineMode);
    out[2] = char(origin);
    out[3] = char(complement);
    const QString digits = digitsOnly(card).right(kOnlineCardDigits);
    // Card "123" puts 1, 2, 3 in bytes 4 to 6 and 255 in bytes 7 to 17.
    for (int i = 0; i < kOnlineCardDigits; ++i)
        out[4 + i] = i < digits.size() ? char(digits[i].unicode() - u'0') : char(0xFF);
    putDate(out, 18, when, true);
    return out;
}

QByteArray encodeStoredTicket(quint8 kind, const QString& card, const QDateTime& when) {
    QByteArray out(kStoredTicketSize, '\0');
    out[2] = char(kind);
    putDate(out, 3, when, false);
    // The loop reads indexes 0 to 15, so the text must be exactly 16 digits, even for an empty
    // card. "1234" ends in the bytes 0x12, 0x34.
    const QString digits = digitsOnly(card).right(16).rightJustified(16, u'0');
    for (int i = 0; i < 8; ++i) {
        const int hi = digits[2 * i].unicode() - u'0';
        const int lo = digits[2 * i + 1].unicode() - u'0';
        out[8 + i] = char((hi << 4) | lo);
    }
    return out;
}

}  // namespace zelvar::sim
