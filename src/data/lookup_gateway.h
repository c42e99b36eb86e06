#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QThread>
#include <functional>
#include <memory>

#include "data/database_settings.h"
#include "data/worker_thread.h"

namespace zelvar {

// A look-up asked off the event loop. Dropping it gives it up: a look-up not started yet
// is skipped, one under way runs to its end and wakes nobody.
class PendingLookup {
  public:
    virtual ~PendingLookup() = default;
    // Its work has run (whatever the database said); never blocks.
    virtual bool done() const = 0;
};

// The reads the rules around a decision make (personal messages, the inspection draw,
// the outside system's question) and the other look-ups of a running server, on a thread
// and a connection of their own: the event loop hands the work over and is woken when it
// has run, so a slow or frozen database costs the asker its deadline, never the loop.
// Its queue is not the decisions' queue: a look-up that hangs never holds a decision.
//
// The work runs in order, one at a time. Objects that read through `connection()` (the
// site's message, inspection and Orvalo readers) live on the gateway's thread: only work
// handed to it touches them.
//
// Everything public but `connection()` is called on the thread that made the gateway.
class LookupGateway final : public QObject {
    Q_OBJECT
  public:
    // The work of one look-up, on the gateway's thread with its connection (closed while
    // the database cannot be reached). False when the database failed it, so the
    // connection is checked and, when lost, opened again before the next.
    using Work = std::function<bool(const QSqlDatabase& db)>;

    explicit LookupGateway(QObject* parent = nullptr);
    ~LookupGateway() override;

    // Starts the thread, which opens its connection with `settings` at once.
    void start(const DatabaseSettings& settings);
    // Ends the thread once the work under way has run (a hung read holds this until the
    // database lets it go); the work still queued is given up.
    void stop();
    bool running() const;

    // Queues `work`; `wake` runs on this thread once it has run, unless the look-up was
    // dropped. Null when the queue is full or the gateway is not running: the asker takes
    // its answer without the database at once.
    std::unique_ptr<PendingLookup> submit(Work work, std::function<void()> wake);
    // Queues work nobody waits for (a row written behind a decision). False when it
    // could not be queued.
    bool post(Work work);

    // On the gateway's thread: its connection. Elsewhere an invalid one.
    QSqlDatabase connection() const;

    // Look-ups queued and not given up beyond this are refused.
    static constexpr int kMaxQueued = 512;
    // A lost connection is opened again at most once per this interval.
    static constexpr qint64 kReconnectIntervalMs = 1000;

  private:
    struct Job;
    class Ticket;
    struct Core;

    std::shared_ptr<Job> enqueue(Work work, std::function<void()> wake);
    void run();
    void deliver(const std::shared_ptr<Job>& job);

    std::shared_ptr<Core> core_;
    WorkerThread worker_;
};

}  // namespace zelvar
