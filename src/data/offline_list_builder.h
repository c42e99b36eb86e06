#pragma once

#include <QMutex>
#include <QObject>
#include <QThread>
#include <QWaitCondition>
#include <functional>
#include <memory>

#include "common/log_line.h"
#include "data/database_settings.h"
#include "data/worker_thread.h"
#include "model/offline_list.h"

namespace zelvar {

// Offline lists read and encoded on a thread of its own, over a connection of its own, so
// the event loop never waits for the database. The lists asked in one turn of the loop
// (a whole roster at the start of communication, every terminal of "28;0") are read
// together in one transaction (readOfflineLists), and a terminal's list is built once for
// every terminal that takes the same cards with the same digit count: they share it.
//
// Nothing is kept between reads: every list asked is read after it was asked, so a person
// changed, a resend, a new day or settings read again never get an older list.
//
// Everything public is called on the thread that made the builder (the event loop).
class OfflineListBuilder final : public QObject {
    Q_OBJECT
  public:
    explicit OfflineListBuilder(LogSink log, QObject* parent = nullptr);
    ~OfflineListBuilder() override;

    // Starts the thread, which opens its connection with `settings` at once.
    void start(const DatabaseSettings& settings);
    // Ends the thread (after the read under way) and closes its connection; the lists still
    // asked are given up.
    void stop();
    bool running() const;

    // Asks for the list of `terminal`, encoded for `digits`. `wake` runs on this thread
    // when the answer is in (never once the request was dropped); `told`, with the answer,
    // also when it was dropped after its read began. A failed read is logged as "Não foi
    // possível ler a lista off-line do terminal N: ..." and answered with the empty list,
    // as it always was.
    std::unique_ptr<PendingOfflineList> submit(
        int terminal, int digits, std::function<void()> wake,
        std::function<void(const OfflineListAnswer&)> told = {});

    // Database reads made so far, each for the lists of one turn.
    qint64 reads() const;

  private:
    struct Job;
    class Ticket;
    struct Core;

    void run();
    // On this thread: the answers of `jobs` are in.
    void deliver(const std::vector<std::shared_ptr<Job>>& jobs);

    std::shared_ptr<Core> core_;
    WorkerThread worker_;
};

}  // namespace zelvar
