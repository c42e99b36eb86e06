#pragma once

#include <QtGlobal>
#include <array>

namespace zelvar {

// A histogram of latencies in microseconds, log-spaced buckets, for percentiles without
// keeping every sample. Cheap enough to feed on every visit.
class VisitLatency {
  public:
    void record(qint64 micros);
    quint64 count() const { return count_; }
    // The latency under which `fraction` (0..1) of the samples fell, as the upper edge of
    // its bucket; 0 without samples.
    qint64 percentileMicros(double fraction) const;
    qint64 maxMicros() const { return max_; }
    void reset() { *this = VisitLatency{}; }

  private:
    // Bucket i holds samples up to upperEdge(i) µs; the last one everything above.
    static constexpr int kBuckets = 40;
    static qint64 upperEdge(int bucket);
    std::array<quint64, kBuckets> buckets_{};
    quint64 count_ = 0;
    qint64 max_ = 0;
};

}  // namespace zelvar
