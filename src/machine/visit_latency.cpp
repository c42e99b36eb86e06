/*
 * Counts each latency in a log-spaced bucket and answers percentiles by adding up buckets until
 * the wanted rank is reached.
 */
#include "machine/visit_latency.h"

#include <cmath>

namespace zelvar {

// Edges grow by a factor of about 1.5 from 10 µs: 10, 15, 22, ... up to minutes.
qint64 VisitLatency::upperEdge(int bucket) {
    return qint64(10.0 * std::pow(1.5, bucket));
}

void VisitLatency::record(qint64 micros) {
    if (micros < 0) micros = 0;
    int i = 0;
    while (i < kBuckets - 1 && micros > upperEdge(i)) ++i;
    ++buckets_[size_t(i)];
    ++count_;
    if (micros > max_) max_ = micros;
}

qint64 VisitLatency::percentileMicros(double fraction) const {
    if (count_ == 0) return 0;
    const auto alvo = quint64(std::ceil(fraction * double(count_)));
    quint64 acumulado = 0;
    for (int i = 0; i < kBuckets; ++i) {
        acumulado += buckets_[size_t(i)];
        // Fraction 0 gives a target of 0, so the second test passes over leading empty buckets. A
        // lone 12 µs sample falls under edge 15 and is reported as 12, the maximum.
        if (acumulado >= alvo && acumulado > 0) return std::min(upperEdge(i), max_);
    }
    return max_;
}

}  // namespace zelvar
