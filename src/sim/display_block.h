#pragma once

#include <QByteArray>
#include <QString>

namespace zelvar::sim {

// The terminal's reading of a 33-byte message command (104): 32 display bytes and the
// closing 255. Byte 0 = 254 marks a message of line 2 only (bytes 1..15 blank); byte 0 =
// 255 shows nothing; otherwise bytes 0..31 are the two lines. Anything else is malformed
// and named in `problem`, so a server that lays a block out wrong is seen at once.
struct DisplayBlock {
    QString problem;  // empty when well formed
    bool blank = false;
    QString line1, line2;
    bool ok() const { return problem.isEmpty(); }
};

inline constexpr int kDisplayBlockSize = 33;

DisplayBlock readDisplayBlock(const QByteArray& data);

// The 32 display bytes of a block (offline and change-over messages carry several, each
// without the closing 255).
DisplayBlock readDisplayBytes(const QByteArray& bytes32);

}  // namespace zelvar::sim
