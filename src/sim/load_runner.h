#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>

namespace zelvar::sim {

class Simulator;

// Percentile (0..100) of samples by the nearest-rank method; 0 for no samples.
qint64 percentile(QList<qint64> samples, double p);

// Load mode: reads at a given total rate, spread over the terminals that are online, and
// the time from each read to the server's release (or its refusal, a long beep).
class LoadRunner : public QObject {
    Q_OBJECT
  public:
    struct Report {
        int reads = 0, released = 0, refused = 0, unanswered = 0;
        qint64 p50 = 0, p90 = 0, p99 = 0, max = 0;
        QString text() const;
    };

    LoadRunner(Simulator& sim, double readsPerSecond, QStringList cards, QObject* parent = nullptr);
    // Reads until `seconds` have passed, then emits finished().
    void start(int seconds);
    Report report() const;

    // Issues the reads due by now; the timer calls it, tests may too.
    void step();

  signals:
    void finished();

  private:
    void onCommand(int numero, quint8 comando);

    Simulator& sim_;
    double rate_;
    QStringList cards_;
    QTimer timer_;
    qint64 startMs_ = 0;
    qint64 endMs_ = 0;
    int issued_ = 0;
    int next_ = 0;
    QHash<int, qint64> pending_;  // terminal -> time of its read
    QList<qint64> latencies_;
    int refused_ = 0;
};

}  // namespace zelvar::sim
