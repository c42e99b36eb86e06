#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>
#include <functional>
#include <optional>

#include "data/database_settings.h"
#include "data/history_spool.h"

namespace zelvar {

class OfflineTicketDatabase;

// Writes the stored tickets that waited for the database, a group at a time, on a thread
// of its own over a connection of its own (a Qt SQL connection belongs to the thread that
// made it), so that catching up never holds the event loop. Each group is one
// transaction, and the key of its last row written is stored in that same transaction:
// rows of a group committed before a crash are recognised and skipped when they come
// again. The caller hands a group, is told by `groupDone` (queued to the caller's thread)
// and takes the outcome.
class PendingTicketWriter final : public QThread {
    Q_OBJECT
  public:
    // Turns one waiting ticket into its history row on `db`, the thread's connection with a
    // group open; `releasedText` is the text of a released passage. Throws when the
    // database fails. Runs on the writer's thread: it may touch nothing of the caller's.
    using ImportRow = std::function<void(OfflineTicketDatabase& db, const HistoryRecord& row,
                                         const QString& releasedText)>;

    enum class Status {
        Done,          // every row of the group is written (or was already)
        Refused,       // the rows before `consumed` are written; that one is refused
        DatabaseAway,  // nothing was written; the group waits
    };
    struct Outcome {
        Status status = Status::DatabaseAway;
        // Rows at the head of the group that leave the spool: written now or before.
        int consumed = 0;
        int written = 0;
        QString why;
    };

    // The collected-ticket mark under which the key of the last row written is kept: no
    // terminal has it (terminal numbers travel as one byte, 0 to 255).
    static constexpr int kMarkTerminal = -1;
    // Rows handed over at once.
    static constexpr int kGroupSize = 256;

    explicit PendingTicketWriter(QObject* parent = nullptr);
    ~PendingTicketWriter() override;

    // Hands a group over, starting the thread (and its connection) if it is not running.
    // Only when `idle()`.
    void submit(QList<KeyedHistoryRow> rows, const DatabaseSettings& settings, bool dbAcesso,
                ImportRow importRow);
    bool idle() const;
    // The outcome of the group handed over, if it is done; never blocks.
    std::optional<Outcome> takeOutcome();
    // Ends the thread, after the group in hand if any; the next group reopens it.
    void stop();

  signals:
    void groupDone();

  protected:
    void run() override;

  private:
    struct Job {
        QList<KeyedHistoryRow> rows;
        DatabaseSettings settings;
        bool dbAcesso = true;
        ImportRow importRow;
    };
    Outcome writeGroup(const Job& job);

    const QString connectionName_;
    mutable QMutex mutex_;
    QWaitCondition changed_;
    std::optional<Job> job_;
    std::optional<Outcome> outcome_;
    bool inFlight_ = false;
    bool stopping_ = false;
};

}  // namespace zelvar
