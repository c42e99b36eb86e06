/*
 * Runs database work on one worker thread and reports back to the loop that asked for it. enqueue
 * puts a job in a mutex-guarded queue, run takes it in order and executes it with the thread's own
 * connection, and a queued call brings it back to deliver, which calls `wake` on the loop's
 * thread. Queue, worker and ticket share the job, so one may let go before the others. start has
 * to come before submit or post, which refuse work while no worker runs.
 */
#include "data/lookup_gateway.h"

#include <QMutex>
#include <QMutexLocker>
#include <QUuid>
#include <QWaitCondition>
#include <deque>
#include <optional>
#include <utility>

#include "common/clock.h"
#include "data/database_connection.h"
#include "data/db_helpers.h"

namespace zelvar {

// One look-up between the loop and the gateway's thread.
struct LookupGateway::Job {
    Work work;
    // Guarded by Core::mutex.
    bool givenUp = false;
    bool done = false;
    // The loop's thread only.
    std::function<void()> wake;
};

// What the loop, the gateway's thread and the tickets share; a ticket may outlive the
// gateway.
struct LookupGateway::Core {
    mutable QMutex mutex;
    QWaitCondition changed;
    // Guarded by `mutex`.
    std::deque<std::shared_ptr<Job>> queue;
    bool stopping = false;
    DatabaseSettings settings;
    // Set before the thread starts, read-only while it runs.
    QString connectionName;
};

class LookupGateway::Ticket final : public PendingLookup {
  public:
    Ticket(std::shared_ptr<Core> core, std::shared_ptr<Job> job)
        : core_(std::move(core)), job_(std::move(job)) {}
    ~Ticket() override {
        job_->wake = nullptr;
        QMutexLocker lock(&core_->mutex);
        job_->givenUp = true;
    }

    bool done() const override {
        QMutexLocker lock(&core_->mutex);
        return job_->done;
    }

  private:
    std::shared_ptr<Core> core_;
    std::shared_ptr<Job> job_;
};

// The worker is handed the mutex, condition and stop flag inside Core, so `core_` must stay
// declared before `worker_`.
LookupGateway::LookupGateway(QObject* parent)
    : QObject(parent),
      core_(std::make_shared<Core>()),
      worker_(core_->mutex, core_->changed, core_->stopping) {}

LookupGateway::~LookupGateway() {
    stop();
}

void LookupGateway::start(const DatabaseSettings& settings) {
    stop();
    {
        QMutexLocker lock(&core_->mutex);
        core_->settings = settings;
    }
    // Qt finds connections by name across the whole process, so a fresh name keeps two gateways
    // from replacing each other's. Written without the lock because stop has just ended the old
    // worker.
    core_->connectionName = QStringLiteral("zelvar-lookups-") + QUuid::createUuid().toString();
    worker_.start([this] { run(); });
}

void LookupGateway::stop() {
    worker_.stop();
    QMutexLocker lock(&core_->mutex);
    core_->queue.clear();
}

bool LookupGateway::running() const {
    return worker_.running();
}

QSqlDatabase LookupGateway::connection() const {
    const QThread* worker = worker_.thread();
    if (!worker || QThread::currentThread() != worker) return {};
    // False means the connection is not opened here: run alone paces the reopening.
    return QSqlDatabase::database(core_->connectionName, false);
}

std::shared_ptr<LookupGateway::Job> LookupGateway::enqueue(Work work, std::function<void()> wake) {
    if (!worker_.running()) return nullptr;
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    job->wake = std::move(wake);
    {
        QMutexLocker lock(&core_->mutex);
        // Dropped jobs are swept out before counting: with 512 queued and 12 of them given up, 500
        // remain and the new job fits.
        std::erase_if(core_->queue, [](const std::shared_ptr<Job>& j) { return j->givenUp; });
        if (int(core_->queue.size()) >= kMaxQueued) return nullptr;
        core_->queue.push_back(job);
    }
    core_->changed.wakeAll();
    return job;
}

std::unique_ptr<PendingLookup> LookupGateway::submit(Work work, std::function<void()> wake) {
    std::shared_ptr<Job> job = enqueue(std::move(work), std::move(wake));
    if (!job) return nullptr;
    return std::make_unique<Ticket>(core_, std::move(job));
}

bool LookupGateway::post(Work work) {
    return enqueue(std::move(work), {}) != nullptr;
}

void LookupGateway::deliver(const std::shared_ptr<Job>& job) {
    {
        QMutexLocker lock(&core_->mutex);
        // The ticket may have been dropped after the worker queued this call. The lock ends before
        // `wake` runs, since `wake` may call submit or done, which take the same mutex.
        if (job->givenUp) return;
    }
    if (job->wake) job->wake();
}

void LookupGateway::run() {
    Core& core = *core_;
    {
        // Declared in this inner block so that the handle is gone before removeDatabase, which
        // needs the connection to be out of use.
        QSqlDatabase db;
        std::optional<qint64> lastOpenMs;
        // Opened at once, and again at most once per interval while it is lost.
        const auto open = [&] {
            const qint64 now = clock().tickMs();
            // Attempts count whether they succeed or not: after one at tick 5000, a job at 5600
            // gets the closed connection and one at 6000 tries again.
            if (lastOpenMs && now - *lastOpenMs < kReconnectIntervalMs) return;
            lastOpenMs = now;
            DatabaseSettings settings;
            {
                QMutexLocker lock(&core.mutex);
                settings = core.settings;
            }
            QString why;
            if (openDatabase(core.connectionName, settings, &why))
                db = QSqlDatabase::database(core.connectionName, false);
        };
        open();
        for (;;) {
            std::shared_ptr<Job> job;
            {
                QMutexLocker lock(&core.mutex);
                // Leaves with a job to run, or with none once a stop is asked; jobs still queued
                // then are not started.
                while (!job && !core.stopping) {
                    if (core.queue.empty()) {
                        core.changed.wait(&core.mutex);
                        continue;
                    }
                    std::shared_ptr<Job> next = std::move(core.queue.front());
                    core.queue.pop_front();
                    if (!next->givenUp) job = std::move(next);
                }
            }
            if (!job) break;
            if (!db.isOpen()) open();
            const bool ok = job->work(db);
            // A lost connection is opened again before the next look-up.
            if (!ok && db.isOpen() && !databaseAnswers(db)) db.close();
            // Frees what the work captured here, on the worker's thread, although a ticket may
            // still hold the job.
            job->work = nullptr;
            {
                QMutexLocker lock(&core.mutex);
                job->done = true;
                if (job->givenUp) continue;
            }
            QMetaObject::invokeMethod(
                this, [this, job] { deliver(job); }, Qt::QueuedConnection);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(core.connectionName);
}

}  // namespace zelvar
