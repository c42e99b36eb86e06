#include "common/service_metrics.h"

#include <QMutexLocker>
#include <chrono>

namespace zelvar {

quint64 ServiceMetrics::Snapshot::decisionsTotal() const {
    quint64 total = 0;
    for (const quint64 n : decisions) total += n;
    return total;
}

void ServiceMetrics::AtomicHistogram::record(qint64 micros) {
    if (micros < 0) micros = 0;
    // The first edge not below the sample takes it: 500 goes to the 500 bucket, 1500 to the 2000
    // one, and 6000000 to none.
    for (std::size_t i = 0; i < kBucketsMicros.size(); ++i) {
        if (micros <= kBucketsMicros[i]) {
            buckets[i].fetch_add(1, std::memory_order_relaxed);
            break;
        }
    }
    // Above the last edge only the count and the sum see it (the +Inf bucket).
    count.fetch_add(1, std::memory_order_relaxed);
    sumMicros.fetch_add(micros, std::memory_order_relaxed);
}

ServiceMetrics::Histogram ServiceMetrics::AtomicHistogram::read() const {
    Histogram h;
    quint64 acumulado = 0;
    for (std::size_t i = 0; i < kBucketsMicros.size(); ++i) {
        // Buckets holding 2, 0 and 3 read as 2, 2 and 5.
        acumulado += buckets[i].load(std::memory_order_relaxed);
        h.cumulative[i] = acumulado;
    }
    h.count = count.load(std::memory_order_relaxed);
    // Samples recorded between the loads above: the count never shows fewer than the
    // buckets hold.
    if (h.count < acumulado) h.count = acumulado;
    h.sumMicros = sumMicros.load(std::memory_order_relaxed);
    return h;
}

void ServiceMetrics::AtomicHistogram::reset() {
    for (auto& b : buckets) b.store(0);
    count.store(0);
    sumMicros.store(0);
}

void ServiceMetrics::countDecision(int resultado) {
    // Codes outside 0 to 255 share the last slot, so -1 and 300 both count as 255 and the index
    // stays inside the array.
    if (resultado < 0 || resultado >= kResultados) resultado = kResultados - 1;
    decisions_[std::size_t(resultado)].fetch_add(1, std::memory_order_relaxed);
}

void ServiceMetrics::countPassage() {
    passages_.fetch_add(1, std::memory_order_relaxed);
}

void ServiceMetrics::countTicketsCollected(int n) {
    // Zero and negative counts are ignored; converted to unsigned, -1 would add a huge number.
    if (n > 0) tickets_.fetch_add(quint64(n), std::memory_order_relaxed);
}

const QStringList& ServiceMetrics::knownBounds() {
    static const QStringList limites{QStringLiteral("buffered"), QStringLiteral("clients"),
                                     QStringLiteral("frame"), QStringLiteral("identify"),
                                     QStringLiteral("sessions")};
    return limites;
}

bool ServiceMetrics::isKnownBound(const QString& bound) {
    return knownBounds().contains(bound);
}

void ServiceMetrics::countBoundHit(const QString& bound) {
    const QMutexLocker lock(&boundsMutex_);
    ++bounds_[bound];
}

void ServiceMetrics::recordReadToRelease(qint64 micros) {
    readToRelease_.record(micros);
}

void ServiceMetrics::recordDatabaseCall(qint64 micros) {
    databaseCall_.record(micros);
}

void ServiceMetrics::recordJournalSync(qint64 micros, int records) {
    journalSync_.record(micros);
    journalRecords_.fetch_add(quint64(records), std::memory_order_relaxed);
}

ServiceMetrics::Snapshot ServiceMetrics::snapshot() const {
    Snapshot s;
    for (int r = 0; r < kResultados; ++r) {
        const quint64 n = decisions_[std::size_t(r)].load(std::memory_order_relaxed);
        if (n) s.decisions.insert(r, n);
    }
    s.passages = passages_.load(std::memory_order_relaxed);
    s.ticketsCollected = tickets_.load(std::memory_order_relaxed);
    {
        const QMutexLocker lock(&boundsMutex_);
        s.boundsHit = bounds_;
    }
    s.readToRelease = readToRelease_.read();
    s.databaseCall = databaseCall_.read();
    s.journalSync = journalSync_.read();
    s.journalRecords = journalRecords_.load(std::memory_order_relaxed);
    return s;
}

void ServiceMetrics::reset() {
    for (auto& d : decisions_) d.store(0);
    passages_.store(0);
    tickets_.store(0);
    {
        const QMutexLocker lock(&boundsMutex_);
        bounds_.clear();
    }
    readToRelease_.reset();
    databaseCall_.reset();
    journalSync_.reset();
    journalRecords_.store(0);
}

qint64 ServiceMetrics::nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

ServiceMetrics& serviceMetrics() {
    // Built on the first call; C++ runs this initialisation once even when several threads arrive
    // together.
    static ServiceMetrics metrics;
    return metrics;
}

}  // namespace zelvar
