#include "data/lease_rules.h"

#include <algorithm>

#include "common/clock.h"

namespace zelvar {

LeaseRules::LeaseRules(int self, qint64 leaseMs)
    : self_(self), leaseMs_(std::max(leaseMs, kMinLeaseMs)) {}

bool LeaseRules::mayTakeOver(const LeaseView& view) {
    // Released or never taken: nobody is acting under it. A row naming this server is
    // watched like any other: it may be this server's own earlier run, or another server
    // given the same number by mistake, which must not be thrown out every second.
    if (!view.holder) return true;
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
