#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>
#include <optional>

#include "data/database_settings.h"
#include "data/history_record.h"

namespace zelvar {

// Commits groups of history rows on a thread of its own, over a connection of its own
// (a Qt SQL connection belongs to the thread that made it), so the commit does not hold
// the caller's event loop. One group at a time: the caller hands a group, is told by
// `groupDone` (queued to the caller's thread) and takes the outcome; whoever must not
// overtake the group waits for it with `waitForOutcome`.
class HistoryGroupWriter final : public QThread {
    Q_OBJECT
  public:
    struct Outcome {
        QList<HistoryRecord> rows;
        // Each row's access number; empty when nothing was written (rolled back).
        std::optional<QList<int>> numeros;
        QString why;
    };

    explicit HistoryGroupWriter(QObject* parent = nullptr);
    ~HistoryGroupWriter() override;

    // Hands a group over, starting the thread (and its connection, opened with `settings`)
    // if it is not running. Only when `idle()`.
    void submit(QList<HistoryRecord> rows, const DatabaseSettings& settings);
    // No group handed over whose outcome has not been taken.
    bool idle() const;
    // The outcome of the group handed over, if it is done; never blocks.
    std::optional<Outcome> takeOutcome();
    // Waits for the group handed over and returns its outcome; empty when there is none.
    std::optional<Outcome> waitForOutcome();
    // Ends the thread, closing its connection; the next group reopens it. Call when idle.
    void stop();

  signals:
    void groupDone();

  protected:
    void run() override;

  private:
    const QString connectionName_;
    mutable QMutex mutex_;
    QWaitCondition changed_;
    DatabaseSettings settings_;
    std::optional<QList<HistoryRecord>> job_;  // handed, not yet taken by the thread
    std::optional<Outcome> outcome_;           // done, not yet taken by the caller
    bool inFlight_ = false;                    // handed and outcome not yet taken
    bool stopping_ = false;
};

}  // namespace zelvar
