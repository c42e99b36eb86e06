#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>

namespace zelvar::sim {

class Simulator;

// Percentile (0..100) of samples by the nearest-rank method; 0 for no samples.
qint64 percentile(QList<qint64> samples, double p);

// Load mode: reads at a given total rate, spread over the terminals that are online and
// free (no read of theirs waiting, turnstile closed), and the time from each read's
// ticket leaving the terminal to the server's answer: a release (23, 24, 25, or relay 1
// on a terminal without turnstile) or a refusal (red LED or long beep, counted apart).
class LoadRunner : public QObject {
    Q_OBJECT
  public:
    struct Report {
        int reads = 0, released = 0, refused = 0, unanswered = 0;
        // Read-to-release latency, microseconds.
        qint64 p50 = 0, p90 = 0, p99 = 0, max = 0;
        double seconds = 0;  // from the start to the last answer counted
        QString text() const;
    };

    // A read unanswered for this long is given up (counted unanswered).
    static constexpr qint64 kAnswerLimitMs = 5000;

    LoadRunner(Simulator& sim, double readsPerSecond, QStringList cards, QObject* parent = nullptr);
    // Reads until `seconds` have passed, waits up to `graceMs` for the answers still due,
    // then emits finished().
    void start(int seconds, int graceMs = 2000);
    Report report() const;

    // Issues the reads due by now and ends the run when due; the timer calls it, tests too.
    void step();

  signals:
    void finished();

  private:
    void onCommand(int numero, quint8 comando);
    void answered(int numero, bool released);

    Simulator& sim_;
    double rate_;
    QStringList cards_;
    QTimer timer_;
    qint64 startMs_ = 0;
    qint64 endMs_ = 0;
    qint64 graceMs_ = 0;
    int issued_ = 0;
    int next_ = 0;
    QElapsedTimer since_;
    QHash<int, qint64> pending_;  // terminal -> ns (since_) its read ticket left
    QList<qint64> latencies_;     // microseconds
    int refused_ = 0;
    int lost_ = 0;  // reads whose terminal lost its server, or given up, before the answer
    QHash<int, qint64> issuedAtMs_;  // terminal -> tick its pending read was made
    qint64 lastAnswerNs_ = 0;
};

}  // namespace zelvar::sim
