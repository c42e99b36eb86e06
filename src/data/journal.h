#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>
#include <QWaitCondition>
#include <optional>

#include "common/log_line.h"
#include "data/history_record.h"
#include "data/history_spool.h"

namespace zelvar {

// Which queue of the database a journalled record waits in. Online passages go before
// stored tickets, so catching up after an outage never delays the people at the gates. A
// file mark is no queue: it says that the monthly file holds the lines of every ticket up
// to the one of its key.
enum class JournalLane { Passage, Ticket, FileMark };

// One record of the write-ahead journal: an online passage, or a stored ticket with the
// row it makes (if any) and the bytes the terminal sent (its collected mark).
struct JournalRecord {
    JournalLane lane = JournalLane::Passage;
    SpoolKey key;                      // its identity in the database, given at append
    std::optional<HistoricoPassagem> row;  // a ticket of nobody, or refused, has none
    // passage: a badge to disable once its passage is in (the card kept by the urn); a
    // record may carry only this
    QString disableBadge;
    int terminal = 0;   // ticket: the terminal that stored it
    QByteArray ticket;  // ticket: its bytes as received; may be empty
    QByteArray line;    // ticket: its line of the monthly file
    QDate day;          // ticket: the day whose month's file takes the line
    quint64 seq = 0;    // its place in this run's journal (not stored)

    QByteArray toLine() const;
    // Empty when the line is not a complete record.
    static std::optional<JournalRecord> fromLine(const QByteArray& line);
};

// The point of durability of every passage and stored ticket: one append-only file in the
// home. Records are appended on the caller's thread and written and synced by a thread of
// its own, in groups: whatever arrives while a sync is under way goes in the next one, so
// many terminals share one sync. `synced` (queued to the caller's thread) tells that
// `durableSeq` moved. A write that fails is undone (the file cut back to where it was) and
// retried; the records stay in memory meanwhile, and `failing` says so.
class Journal final : public QThread {
    Q_OBJECT
  public:
    Journal(QString path, LogSink log, QObject* parent = nullptr);
    ~Journal() override;

    const QString& path() const { return path_; }
    // Records the database refused or that could not be read, for a person to look at.
    QString rejectedPath() const { return path_ + QStringLiteral(".rejeitados"); }

    // Reads what an earlier run left (in order), cuts off a last line a crash left half
    // written, sets unreadable lines aside, and starts the writer thread. Appends continue
    // the file's batch. False when the file cannot be opened; `error` says why.
    bool open(QList<JournalRecord>* left, QString* error = nullptr);

    // Gives the record its key and place and queues it for the next sync; returns its place.
    // A record may come with a key of its own (taken in from an older site's files).
    quint64 append(JournalRecord& record);
    // Every record up to this place is synced to the disk.
    quint64 durableSeq() const;
    quint64 lastSeq() const;
    // A write or sync is failing now.
    bool failing() const;
    // Waits until every record appended so far is synced or `timeoutMs` passed.
    bool waitDurable(int timeoutMs);
    // Every record up to `seq` is in the database: once nothing else is waiting, the file
    // starts over empty, with a new batch.
    void settledUpTo(quint64 seq);
    // Writes one line to the rejected file.
    bool reject(const QByteArray& line, QString* error = nullptr);
    // Tries a failing write again now instead of at the next interval.
    void retryNow() { changed_.wakeAll(); }
    // Ends the writer thread after the records appended are written (or `timeoutMs`).
    void stop(int timeoutMs = 5000);

    // How often a failing write is tried again.
    static constexpr int kRetryMs = 1000;
    // The file starts over only past this size, so an idle site does not sync for nothing.
    static constexpr qint64 kResetBytes = 1 << 20;

  signals:
    void synced();

  protected:
    void run() override;

  private:
    bool writeAndSync(const QByteArray& data, QString* error);
    void resetFile();

    const QString path_;
    LogSink log_;
    int fd_ = -1;
    mutable QMutex mutex_;
    QWaitCondition changed_;
    QWaitCondition durable_;
    QString batch_;
    qint64 nextKeySeq_ = 1;
    quint64 lastSeq_ = 0;
    quint64 durableSeq_ = 0;
    QByteArray buffered_;  // appended, not yet handed to the disk
    quint64 bufferedSeq_ = 0;
    quint64 settledSeq_ = 0;
    qint64 fileBytes_ = 0;
    bool failing_ = false;
    bool stopping_ = false;
    int failures_ = 0;
};

}  // namespace zelvar
