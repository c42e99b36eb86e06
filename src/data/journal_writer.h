#pragma once

#include <QList>
#include <QMutex>
#include <QSqlDatabase>
#include <QString>
#include <QThread>
#include <QWaitCondition>
#include <functional>
#include <memory>
#include <optional>

#include "data/access_database.h"
#include "data/database_settings.h"
#include "data/journal.h"

namespace zelvar {

class OfflineTicketDatabase;
class SqlOfflineTicketDatabase;

// Writes journalled records to the database, a group of one lane at a time, on a thread of
// its own over a connection of its own (a Qt SQL connection belongs to the thread that
// made it), so that neither a slow database nor catching up ever holds the event loop.
// Each group is one transaction, and the key of its last record written is stored in that
// same transaction, under the lane's mark: records of a group committed before a crash, or
// whose commit was reported failed although it happened, are recognised and skipped when
// they come again. The caller hands a group, is told by `groupDone` (queued to the
// caller's thread) and takes the outcome.
class JournalWriter final : public QThread {
    Q_OBJECT
  public:
    // Turns one stored ticket into its history row on `db`, the thread's connection with a
    // group open; `releasedText` is the text of a released passage. Throws when the
    // database fails. Runs on the writer's thread: it may touch nothing of the caller's.
    using ImportRow = TicketImportRow;

    enum class Status {
        Done,          // every record of the group is written (or was already)
        Refused,       // the records before `consumed` are written; that one is refused
        DatabaseAway,  // nothing was written; the group waits
        Fenced,        // nothing was written: this server may not write now (standby)
    };
    struct Outcome {
        JournalLane lane = JournalLane::Passage;
        Status status = Status::DatabaseAway;
        // Records at the head of the group that are in the database now (written now or
        // before).
        int consumed = 0;
        int written = 0;
        // Of each consumed passage, its access number (0 when it was written before).
        QList<int> numeros;
        QString why;
        // The writer's connection was lost since the last group and opened again for this
        // one: the database went away (a restart, a broken link) and is back.
        bool reopened = false;
    };

    // The collected-ticket marks under which each lane keeps the key of its last record
    // written: no terminal has them (terminal numbers travel as one byte, 0 to 255).
    static constexpr int kTicketMark = -1;
    static constexpr int kPassageMark = -2;
    // Each server of a pair keeps its own marks (its own journal's keys), so that one
    // never hides the other's: server n > 1 of a pair uses -2n and -2n + 1.
    static int markOf(JournalLane lane, int slot = 1) {
        const int base = slot > 1 ? 2 * (slot - 1) : 0;
        return (lane == JournalLane::Passage ? kPassageMark : kTicketMark) - base;
    }
    // Checks, inside a group's transaction just before it commits, that this server may
    // still write; false (and why) rolls the group back. Asked first with an invalid
    // database, before any work, for the server's own word (a standby does no work for
    // nothing). Runs on the writer's thread.
    using Fence = std::function<bool(QSqlDatabase, QString*)>;
    // Both before the first group: the pair's fence and this server's marks.
    void setFence(Fence fence, int markSlot) {
        QMutexLocker lock(&mutex_);
        fence_ = std::move(fence);
        markSlot_ = markSlot;
    }
    // Records handed over at once.
    static constexpr int kGroupSize = 256;

    explicit JournalWriter(QObject* parent = nullptr);
    ~JournalWriter() override;

    // Hands a group of one lane over, starting the thread (and its connection) if it is not
    // running. Only when `idle()`.
    void submit(JournalLane lane, QList<JournalRecord> records, const DatabaseSettings& settings,
                bool dbAcesso, ImportRow importRow);
    bool idle() const;
    // The outcome of the group handed over, if it is done; never blocks.
    std::optional<Outcome> takeOutcome();
    // Waits up to `timeoutMs` for the group handed over.
    std::optional<Outcome> waitForOutcome(int timeoutMs);
    // Ends the thread, after the group in hand if any, waiting at most `timeoutMs` (a
    // frozen database may hold it: the thread then ends on its own when it returns). The
    // next group reopens the connection.
    void stop(int timeoutMs = -1);

  signals:
    void groupDone();

  protected:
    void run() override;

  private:
    struct Job {
        JournalLane lane = JournalLane::Passage;
        QList<JournalRecord> records;
        DatabaseSettings settings;
        bool dbAcesso = true;
        ImportRow importRow;
        Fence fence;
        int markSlot = 1;
    };
    Outcome writeGroup(const Job& job);

    const QString connectionName_;
    // The thread's own: made and used on it only.
    std::unique_ptr<SqlOfflineTicketDatabase> banco_;
    bool bancoAcesso_ = true;
    mutable QMutex mutex_;
    QWaitCondition changed_;
    std::optional<Job> job_;
    std::optional<Outcome> outcome_;
    bool inFlight_ = false;
    bool stopping_ = false;
    Fence fence_;
    int markSlot_ = 1;
};

}  // namespace zelvar
