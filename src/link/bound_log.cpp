/*
 * Limits repeated warnings by keeping, per kind, the last line's time and a count.
 */
#include "link/bound_log.h"

namespace zelvar {

int BoundLog::bite(const QString& kind, qint64 nowMs) {
    auto it = kinds_.find(kind);
    if (it == kinds_.end()) {
        kinds_.insert(kind, Kind{nowMs, 0});
        return 1;
    }
    if (nowMs - it->loggedAtMs < kQuietMs) {
        ++it->heldBack;
        return 0;
    }
    // With 4 bites held back, this one returns 5 and the count restarts at 0.
    const int bites = it->heldBack + 1;
    *it = Kind{nowMs, 0};
    return bites;
}

QString boundCountText(int bites) {
    return bites > 1 ? QStringLiteral(" (%1 vezes desde o último aviso)").arg(bites) : QString();
}

}  // namespace zelvar
