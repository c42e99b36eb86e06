#include "sim/offline_list.h"

#include "sim/ticket_encoder.h"

namespace zelvar::sim {

void OfflineList::clear() {
    kind_ = Kind::None;
    image_.clear();
    cachedDigits_ = -1;
}

bool OfflineList::setExtendedPacket(int packet, const QByteArray& data) {
    if (packet < 0 || packet > 1 || data.size() > kPacketSize) return false;
    if (packet == 0 || kind_ != Kind::Extended) image_ = QByteArray(2 * kPacketSize, '\0');
    image_.replace(packet * kPacketSize, data.size(), data);
    kind_ = Kind::Extended;
    cachedDigits_ = -1;
    return true;
}

bool OfflineList::setVariable(const QByteArray& data) {
    if (data.size() < 2) return false;
    const int length = (quint8(data[0]) << 8) | quint8(data[1]);
    // The length includes its own two bytes: 00 08 takes six bytes from offset 2. A length beyond
    // the data is cut to what came.
    image_ = data.mid(2, qMax(0, qMin(length, int(data.size())) - 2));
    kind_ = Kind::Variable;
    cachedDigits_ = -1;
    return true;
}

QByteArray OfflineList::encodeUser(const QString& card, int digits) {
    // "1234" at 6 digits becomes "001234", then the bytes 00 12 34.
    const QString text = digitsOnly(card).rightJustified(digits, u'0');
    QByteArray out;
    for (int i = 0; i + 1 < text.size(); i += 2)
        out.append(char(((text[i].unicode() - u'0') << 4) | (text[i + 1].unicode() - u'0')));
    return out;
}

QSet<QByteArray> OfflineList::entries(int digits) const {
    if (digits == cachedDigits_) return cache_;
    cache_.clear();
    cachedDigits_ = digits;
    if (digits <= 0) {
        // No digit count: every card as long as it is, each closed by its separator.
        for (int at = 0;;) {
            const int end = int(image_.indexOf(char(kSeparator), at));
            if (end < 0) break;  // the zero fill after the last one
            cache_.insert(image_.mid(at, end - at));
            at = end + 1;
        }
        return cache_;
    }
    const int width = qMax(1, digits / 2);
    // Users sit one after another; the zero fill after the last one has no separator.
    for (int at = 0; at + width < image_.size(); at += width + 1) {
        if (quint8(image_[at + width]) != kSeparator) break;
        cache_.insert(image_.mid(at, width));
    }
    return cache_;
}

bool OfflineList::contains(const QString& card, int digits) const {
    const QByteArray user = encodeUser(card, digits);
    if (digits > 0) return entries(digits).contains(user);
    // Cards of their own length: a pair "65" inside one reads like the separator, so the
    // card is looked for wherever a user may begin (the start, or after a separator) and
    // must end at a separator.
    const QByteArray closed = user + char(kSeparator);
    for (qsizetype at = image_.indexOf(closed); at >= 0; at = image_.indexOf(closed, at + 1))
        if (at == 0 || quint8(image_[at - 1]) == kSeparator) return true;
    return false;
}

}  // namespace zelvar::sim
