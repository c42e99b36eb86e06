/*
 * Gathers the list requests made in one turn of the event loop and answers them together from a
 * worker thread. submit adds a job to `turn`, and the first one queues a call that moves the turn
 * to `ready`. run takes all of `ready`, reads and encodes the lists, stores the answers under the
 * mutex and queues deliver, which logs failures and calls `told` and `wake` on the loop's thread.
 * Tickets share the job and Core, so a stored answer can be read even after the builder is gone.
 */
#include "data/offline_list_builder.h"

#include <QMutexLocker>
#include <QSqlDatabase>
#include <QUuid>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "data/database_connection.h"
#include "data/db_helpers.h"
#include "data/offline_list_query.h"

namespace zelvar {

namespace {

// The error text is put in last, so a percent sign in it is not taken for a placeholder.
QString textoFalha(int terminal, const QString& why) {
    return QStringLiteral("Não foi possível ler a lista off-line do terminal %1: %2")
        .arg(terminal)
        .arg(why);
}

}  // namespace

// One terminal's list between the loop and the builder's thread.
struct OfflineListBuilder::Job {
    int terminal = 0;
    int digits = 0;
    // Guarded by Core::mutex.
    bool givenUp = false;
    // Empty until the request is settled; a failed read fills it too, with an empty list and the
    // reason.
    std::optional<OfflineListAnswer> answer;
    // The loop's thread only.
    std::function<void()> wake;
    std::function<void(const OfflineListAnswer&)> told;
};

struct OfflineListBuilder::Core {
    mutable QMutex mutex;
    QWaitCondition changed;
    // Guarded by `mutex`: the lists asked in turns that have ended, for the next read.
    std::vector<std::shared_ptr<Job>> ready;
    bool stopping = false;
    qint64 reads = 0;
    DatabaseSettings settings;
    // The loop's thread only: the lists asked in the current turn.
    std::vector<std::shared_ptr<Job>> turn;
    LogSink log;
};

class OfflineListBuilder::Ticket final : public PendingOfflineList {
  public:
    Ticket(std::shared_ptr<Core> core, std::shared_ptr<Job> job)
        : core_(std::move(core)), job_(std::move(job)) {}
    ~Ticket() override { giveUp(); }

    std::optional<OfflineListAnswer> answer() const override {
        QMutexLocker lock(&core_->mutex);
        return job_->answer;
    }

  private:
    void giveUp() {
        // Only `wake` is cleared: `told` stays with the job and still hears the answer if the read
        // had begun.
        job_->wake = nullptr;
        QMutexLocker lock(&core_->mutex);
        job_->givenUp = true;
    }

    std::shared_ptr<Core> core_;
    std::shared_ptr<Job> job_;
};

OfflineListBuilder::OfflineListBuilder(LogSink log, QObject* parent)
    : QObject(parent),
      core_(std::make_shared<Core>()),
      worker_(core_->mutex, core_->changed, core_->stopping) {
    core_->log = std::move(log);
}

OfflineListBuilder::~OfflineListBuilder() {
    stop();
    // A ticket that outlives the builder logs nothing.
    core_->log = {};
}

void OfflineListBuilder::start(const DatabaseSettings& settings) {
    stop();
    {
        QMutexLocker lock(&core_->mutex);
        core_->settings = settings;
    }
    worker_.start([this] { run(); });
}

void OfflineListBuilder::stop() {
    if (!worker_.running()) return;
    worker_.stop();
    QMutexLocker lock(&core_->mutex);
    core_->ready.clear();
    // Requests of the unfinished turn are dropped as well. Their hand-over is still queued, and
    // finds nothing to move unless new requests came first.
    core_->turn.clear();
}

bool OfflineListBuilder::running() const {
    return worker_.running();
}

qint64 OfflineListBuilder::reads() const {
    QMutexLocker lock(&core_->mutex);
    return core_->reads;
}

std::unique_ptr<PendingOfflineList> OfflineListBuilder::submit(
    int terminal, int digits, std::function<void()> wake,
    std::function<void(const OfflineListAnswer&)> told) {
    auto job = std::make_shared<Job>();
    job->terminal = terminal;
    job->digits = digits;
    job->wake = std::move(wake);
    job->told = std::move(told);
    if (!worker_.running()) {
        // No worker knows this job yet, so its answer is written without the lock.
        job->answer = OfflineListAnswer{.list = buildSharedOfflineList({}, digits),
                                        .failure = QStringLiteral("banco de dados desconectado")};
        // Sent through the event queue so that `told` and `wake` do not run inside submit, before
        // the caller holds its ticket.
        QMetaObject::invokeMethod(
            this, [this, job] { deliver({job}); }, Qt::QueuedConnection);
        return std::make_unique<Ticket>(core_, std::move(job));
    }
    // The first list of a turn hands the turn over once it ends, so every list asked in it
    // goes into the same read.
    if (core_->turn.empty())
        QMetaObject::invokeMethod(
            this,
            [core = core_] {
                {
                    QMutexLocker lock(&core->mutex);
                    // Added to what is already waiting, not put in its place: if turns of 3 and 2
                    // requests end during a long read, the next read takes all 5.
                    for (auto& j : core->turn) core->ready.push_back(std::move(j));
                }
                // The pointers left here are null after the move. An empty `turn` also tells the
                // next submit to queue a new hand-over.
                core->turn.clear();
                core->changed.wakeAll();
            },
            Qt::QueuedConnection);
    core_->turn.push_back(job);
    return std::make_unique<Ticket>(core_, std::move(job));
}

void OfflineListBuilder::deliver(const std::vector<std::shared_ptr<Job>>& jobs) {
    for (const auto& job : jobs) {
        std::optional<OfflineListAnswer> answer;
        {
            QMutexLocker lock(&core_->mutex);
            // Copied so that the callbacks run without the lock and may ask their tickets for the
            // answer, which takes it.
            answer = job->answer;
        }
        if (!answer) continue;
        // Said even when the terminal took the answer already, or went with its roster:
        // the read failed all the same.
        if (!answer->failure.isEmpty())
            core_->log.error(textoFalha(job->terminal, answer->failure));
        // Before `wake`: if `told` drops the ticket, `wake` is cleared and the test below skips
        // it.
        if (job->told) job->told(*answer);
        if (job->wake) job->wake();
    }
}

void OfflineListBuilder::run() {
    const QString name = QStringLiteral("zelvar-offline-lists-") + QUuid::createUuid().toString();
    Core& core = *core_;
    {
        QSqlDatabase db;
        const auto open = [&](QString* why) {
            DatabaseSettings settings;
            {
                QMutexLocker lock(&core.mutex);
                settings = core.settings;
            }
            if (!openDatabase(name, settings, why)) return false;
            db = QSqlDatabase::database(name, false);
            return true;
        };
        QString why;
        // A failure here is not reported; the next read tries again and puts the reason into its
        // answers.
        open(&why);
        for (;;) {
            std::vector<std::shared_ptr<Job>> jobs;
            {
                QMutexLocker lock(&core.mutex);
                while (core.ready.empty() && !core.stopping) core.changed.wait(&core.mutex);
                // Tested before the swap, so a stop starts no further read and leaves the waiting
                // requests for stop to clear.
                if (core.stopping) break;
                jobs.swap(core.ready);
                // The last point at which a dropped request saves work: from here on it is read
                // and answered like the others. If none is left, no read is made or counted.
                std::erase_if(jobs, [](const std::shared_ptr<Job>& j) { return j->givenUp; });
                if (jobs.empty()) continue;
                ++core.reads;
            }
            // A terminal asked twice in one batch is read once, and both jobs take the same cards.
            QList<int> terminals;
            for (const auto& j : jobs)
                if (!terminals.contains(j->terminal)) terminals << j->terminal;
            OfflineListsRead read;
            why.clear();
            // The connection may have been lost while the thread slept, so it is probed before
            // each read. If it cannot be reopened, `read.lists` stays empty and each job gets an
            // empty list with the reason.
            if (!databaseAnswers(db) && !open(&why))
                read.failure = why;
            else
                read = readOfflineLists(db, terminals);
            // Encoded once per list and digit count; terminals that take the same share it.
            std::map<std::pair<const void*, int>, std::shared_ptr<const SharedOfflineList>> built;
            for (const auto& j : jobs) {
                const QList<TUsuarioLista> cards = read.lists.value(j->terminal);
                // Lists with equal cards share one block of data, so its address serves as the
                // key; `read` keeps the blocks alive, so no address is reused during the loop.
                // Three terminals with the same cards, two asking for 6 digits and one for 8, cost
                // two encodings.
                auto& list = built[{cards.constData(), j->digits}];
                if (!list) list = buildSharedOfflineList(cards, j->digits);
                // Taken for the store alone, so encoding does not hold up a ticket that asks for
                // its answer.
                QMutexLocker lock(&core.mutex);
                j->answer = OfflineListAnswer{.list = list, .failure = read.failure};
            }
            QMetaObject::invokeMethod(
                this, [this, jobs] { deliver(jobs); }, Qt::QueuedConnection);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

}  // namespace zelvar
