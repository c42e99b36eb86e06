#pragma once

#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>
#include <QWaitCondition>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "common/log_line.h"
#include "data/access_database.h"
#include "data/database_settings.h"

namespace zelvar {

// Access decisions on threads of their own, each over a connection of its own (a Qt SQL
// connection belongs to the thread that made it), so the event loop never waits for the
// database: the loop hands a request over with its deadline and is woken when the
// answer is in; a database that does not answer in time costs that read a refusal
// ("FALHA NO" / "ACESSO"), never the site. Several connections decide side by side, so
// one slow call (a commit behind the disk) does not queue every other read behind it.
//
// Order against the history: a decision runs only once the online passages it must see
// (those of the same badge accepted before it was asked: the caller says how many of the
// accepted passages that takes) are committed or spooled (`historySettled`), so the rules
// of the procedure (anti-passback, minimum interval, daily limits) see the passage the
// server has just accepted. Decisions of one badge run one after the other in the order
// asked; a decision waiting for its history holds no other badge's.
//
// Everything public is called on the thread that made the gateway (the event loop).
class DecisionGateway final : public QObject {
    Q_OBJECT
  public:
    using LogSink = ::zelvar::LogSink;

    explicit DecisionGateway(LogSink log, QObject* parent = nullptr);
    ~DecisionGateway() override;

    // Starts the thread, which opens its connection with `settings` at once.
    void start(const DatabaseSettings& settings);
    // Ends the thread and closes its connection; the decisions still queued are given up.
    void stop();
    bool running() const;

    // How many connections decide side by side (1 to kMaxConnections); takes effect at the
    // next start.
    void setConnections(int count);
    int connections() const { return connections_; }

    // How long a decision may take before it is answered as the database's failure.
    void setDeadlineSeconds(double seconds) { deadlineSeconds_ = seconds; }
    double deadlineSeconds() const { return deadlineSeconds_; }

    // Queues a decision that waits for the first `historyAccepted` online passages to be
    // settled. `wake` runs on this thread when its answer is in (never after the decision
    // was dropped). Answered at once with the failure when the queue is full.
    std::unique_ptr<PendingDecision> submit(const DecisionRequest& request, qint64 historyAccepted,
                                            std::function<void()> wake);
    // The first `count` online passages are committed or spooled.
    void historySettled(qint64 count);

    // Decisions are timing out, or the gateway's connection is lost.
    bool degraded() const;

    // Decisions queued and not given up beyond this are answered at once with the failure.
    static constexpr int kMaxQueued = 256;
    // A lost connection is reopened at most once per this interval. The attempt is the
    // gateway's own (a refused one costs its thread a moment, a frozen server's the connect
    // time-out, while decisions are answered at their deadline anyway), and it bounds how
    // long after the database's return reads are still refused: within a second or so.
    static constexpr qint64 kReconnectIntervalMs = 1000;
    static constexpr double kDefaultDeadlineSeconds = 1.5;
    static constexpr int kDefaultConnections = 2;
    static constexpr int kMaxConnections = 16;

  private:
    struct Job;
    class Ticket;
    struct Core;

    void run();
    // On this thread: the answer of `job` is in.
    void deliver(const std::shared_ptr<Job>& job);
    static void report(Core& core, Job& job, const DecisionAnswer& answer);

    std::shared_ptr<Core> core_;
    std::vector<std::unique_ptr<QThread>> threads_;
    int connections_ = kDefaultConnections;
    double deadlineSeconds_ = kDefaultDeadlineSeconds;
};

}  // namespace zelvar
