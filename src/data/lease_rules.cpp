#include "data/lease_rules.h"

#include <algorithm>

#include "common/clock.h"

namespace zelvar {

LeaseRules::LeaseRules(int self, qint64 leaseMs)
    : self_(self), leaseMs_(std::max(leaseMs, kMinLeaseMs)) {}

bool LeaseRules::mayTakeOver(const LeaseView& view) {
    // Released, never taken, or held by this server's own earlier run (the home lock
    // lets only one run at a time): nobody else is acting under it.
    if (!view.holder || *view.holder == self_) return true;
    const qint64 now = clock().tickMs();
    if (!seen_ || *seen_ != view) {
        // Moved, or the first look: how long it has stood still is not known before now.
        seen_ = view;
        seenSinceMs_ = now;
        return false;
    }
    return now - seenSinceMs_ >= leaseMs_;
}

}  // namespace zelvar
