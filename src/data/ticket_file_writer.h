#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>
#include <QWaitCondition>
#include <atomic>

#include "common/log_line.h"
#include "data/history_spool.h"
#include "data/offline_ticket_file.h"

namespace zelvar {

// Writes the monthly ticket file on a thread of its own, from the journal: a stored ticket
// is answered once its record (which holds its line) is synced in the journal; its line
// then comes here, in the journal's order, and is appended with the lines that came with
// it, so the file's sync is shared and never delays an answer. `written` (queued to the
// caller's thread) tells the journal place up to which every line is durable (in the
// month's file or its waiting file); until then the journal keeps the records, and a
// restart writes their lines again, skipping one already there. A write that neither file
// takes is retried, never dropped.
class TicketFileWriter final : public QThread {
    Q_OBJECT
  public:
    TicketFileWriter(QString folder, QString pendingPath, LogSink log, QObject* parent = nullptr);
    ~TicketFileWriter() override;

    // Queues the line of the ticket at journal place `seq` (with its key). `replay`: the
    // line of a record an earlier run may have written already: skipped when the file
    // holds it.
    void post(quint64 seq, const SpoolKey& key, const QByteArray& line, const QDate& day,
              bool replay = false);
    // Tries the waiting lines again now.
    void retryNow();
    // Waits until every line posted is written (or `timeoutMs`); true when none waits.
    bool waitIdle(int timeoutMs);

    // Mirrors of the file's state, for /health and the operator.
    bool failing() const { return failing_.load(); }
    int pendingCount() const { return pendingCount_.load(); }
    const QString& folder() const { return folder_; }
    const QString& pendingPath() const { return pendingPath_; }
    QString monthFile(const QDate& day) const;

    // Lines that came together within this time share one write and one sync.
    static constexpr int kGatherMs = 20;
    // How often lines the disk refused are tried again.
    static constexpr int kRetryMs = 5000;

  signals:
    void written(quint64 seq, const SpoolKey& key);

  protected:
    void run() override;

  private:
    struct Item {
        quint64 seq = 0;
        SpoolKey key;
        QByteArray line;
        QDate day;
        bool replay = false;
    };

    const QString folder_;
    const QString pendingPath_;
    LogSink log_;
    mutable QMutex mutex_;
    QWaitCondition changed_;
    QWaitCondition idle_;
    QList<Item> queue_;
    bool busy_ = false;
    bool retry_ = false;
    bool stopping_ = false;
    std::atomic<bool> failing_{false};
    std::atomic<int> pendingCount_{0};
};

}  // namespace zelvar
