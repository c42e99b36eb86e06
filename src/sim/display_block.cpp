#include "sim/display_block.h"

#include "common/win1252.h"

namespace zelvar::sim {

namespace {

constexpr quint8 kMarkLine2Only = 254;
constexpr quint8 kMarkNothing = 255;
constexpr quint8 kClosing = 255;
constexpr int kLine = 16;

}  // namespace

DisplayBlock readDisplayBytes(const QByteArray& b) {
    DisplayBlock out;
    if (b.size() != 2 * kLine) {
        out.problem = QStringLiteral("%1 display bytes, 32 expected").arg(b.size());
        return out;
    }
    const quint8 mark = quint8(b[0]);
    // The other 31 bytes are not looked at, so they may hold anything.
    if (mark == kMarkNothing) {
        out.blank = true;
        return out;
    }
    const int first = mark == kMarkLine2Only ? 1 : 0;
    for (int i = first; i < 2 * kLine; ++i)
        if (quint8(b[i]) < 0x20) {
            out.problem = QStringLiteral("control byte %1 at position %2").arg(quint8(b[i])).arg(i);
            return out;
        }
    if (mark == kMarkLine2Only) {
        for (int i = 1; i < kLine; ++i)
            if (b[i] != ' ') {
                out.problem = QStringLiteral("marker 254 with text on line 1 (position %1)").arg(i);
                return out;
            }
        out.line1 = QString(kLine, u' ');
    } else {
        out.line1 = fromWin1252(b.left(kLine));
    }
    out.line2 = fromWin1252(b.mid(kLine, kLine));
    return out;
}

DisplayBlock readDisplayBlock(const QByteArray& data) {
    if (data.size() != kDisplayBlockSize) {
        DisplayBlock out;
        out.problem = QStringLiteral("message block of %1 bytes, 33 expected").arg(data.size());
        return out;
    }
    if (quint8(data[32]) != kClosing) {
        DisplayBlock out;
        out.problem =
            QStringLiteral("message block closed by %1 instead of 255").arg(quint8(data[32]));
        return out;
    }
    return readDisplayBytes(data.left(32));
}

}  // namespace zelvar::sim
