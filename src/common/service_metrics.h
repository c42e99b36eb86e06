#pragma once

#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <array>
#include <atomic>

namespace zelvar {

// Counters of what the server did, for the metrics endpoint. Written from the hot paths
// (every decision, passage and collected ticket), so the common ones are plain atomics;
// read whole by `snapshot`.
class ServiceMetrics {
  public:
    // Upper edges of the read-to-release and database-call histograms, in microseconds.
    static constexpr std::array<qint64, 12> kBucketsMicros = {
        500, 1000, 2000, 5000, 10000, 20000, 50000, 100000, 250000, 500000, 1000000, 5000000};

    struct Histogram {
        std::array<quint64, kBucketsMicros.size()> cumulative{};  // samples <= each edge
        quint64 count = 0;
        qint64 sumMicros = 0;
    };

    struct Snapshot {
        QMap<int, quint64> decisions;  // by result code
        quint64 passages = 0;
        quint64 ticketsCollected = 0;
        QMap<QString, quint64> boundsHit;  // by bound name
        Histogram readToRelease;
        Histogram databaseCall;
        Histogram journalSync;
        quint64 journalRecords = 0;
        quint64 decisionsTotal() const;
    };

    // An online decision with its result code (0 granted).
    void countDecision(int resultado);
    // A passage recorded (the turnstile turned or the door opened for a granted read).
    void countPassage();
    // Stored tickets the database took from a terminal's memory.
    void countTicketsCollected(int n);
    // A bound (sessions, buffered bytes, clients…) refused something.
    void countBoundHit(const QString& bound);
    // The bounds the server has, each shown from the start (at 0 until it first bites):
    // terminal connections ("sessions"), bytes held in incomplete frames ("buffered"), a
    // connection that does not identify in time ("identify"), a frame left incomplete too
    // long ("frame"), clients of the command port ("clients").
    static const QStringList& knownBounds();
    static bool isKnownBound(const QString& bound);
    // From the read reaching the server to the release command leaving it.
    void recordReadToRelease(qint64 micros);
    // One call of the access decision on the database.
    void recordDatabaseCall(qint64 micros);
    // One write and sync of the journal, of `records` records.
    void recordJournalSync(qint64 micros, int records);

    Snapshot snapshot() const;
    void reset();

    // The steady clock the latencies are measured with, in nanoseconds.
    static qint64 nowNs();

  private:
    struct AtomicHistogram {
        std::array<std::atomic<quint64>, kBucketsMicros.size()> buckets{};  // not cumulative
        std::atomic<quint64> count{0};
        std::atomic<qint64> sumMicros{0};
        void record(qint64 micros);
        Histogram read() const;
        void reset();
    };

    static constexpr int kResultados = 256;
    std::array<std::atomic<quint64>, kResultados> decisions_{};
    std::atomic<quint64> passages_{0};
    std::atomic<quint64> tickets_{0};
    mutable QMutex boundsMutex_;
    QMap<QString, quint64> bounds_;
    AtomicHistogram readToRelease_;
    AtomicHistogram databaseCall_;
    AtomicHistogram journalSync_;
    std::atomic<quint64> journalRecords_{0};
};

// The process's one set of counters.
ServiceMetrics& serviceMetrics();

}  // namespace zelvar
