#include "data/ticket_file_writer.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>

namespace zelvar {

TicketFileWriter::TicketFileWriter(QString folder, QString pendingPath, LogSink log,
                                   QObject* parent)
    : QThread(parent),
      folder_(std::move(folder)),
      pendingPath_(std::move(pendingPath)),
      log_(std::move(log)) {
    qRegisterMetaType<SpoolKey>("SpoolKey");
    // What an earlier run left waiting is told at once, before anything is written.
    OfflineTicketFile file(folder_, pendingPath_, {});
    pendingCount_ = file.pendingCount();
    failing_ = file.hasPending();
    start();
}

TicketFileWriter::~TicketFileWriter() {
    {
        QMutexLocker lock(&mutex_);
        stopping_ = true;
    }
    changed_.wakeAll();
    wait();
}

QString TicketFileWriter::monthFile(const QDate& day) const {
    return OfflineTicketFile(folder_, pendingPath_, {}).monthFile(day);
}

void TicketFileWriter::post(quint64 seq, const SpoolKey& key, const QByteArray& line,
                            const QDate& day, bool replay) {
    {
        QMutexLocker lock(&mutex_);
        queue_.append({seq, key, line, day, replay});
    }
    changed_.wakeAll();
}

void TicketFileWriter::retryNow() {
    {
        QMutexLocker lock(&mutex_);
        retry_ = true;
    }
    changed_.wakeAll();
}

bool TicketFileWriter::waitIdle(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    QMutexLocker lock(&mutex_);
    // A retry asked and not yet taken by the thread counts as work waiting.
    while (!queue_.isEmpty() || busy_ || retry_)
        if (!idle_.wait(&mutex_, deadline)) break;
    return queue_.isEmpty() && !busy_ && !retry_;
}

void TicketFileWriter::run() {
    // The file's messages go to the caller's log from its own thread.
    OfflineTicketFile file(folder_, pendingPath_, [this](QtMsgType level, const QString& text) {
        QMetaObject::invokeMethod(
            this, [this, level, text] { log_.write(level, text); }, Qt::QueuedConnection);
    });
    QElapsedTimer sinceWrite;
    sinceWrite.start();
    bool refused = false;  // the last write was taken by neither file
    for (;;) {
        QList<Item> batch;
        bool retry = false;
        bool last = false;
        {
            QMutexLocker lock(&mutex_);
            for (;;) {
                if (stopping_) {
                    last = true;  // one last attempt with what is queued
                    break;
                }
                if (retry_) break;
                // Lines that follow one another closely share a write: wait a little for
                // the next ones unless enough are there.
                if (!queue_.isEmpty() && !refused &&
                    (queue_.size() >= 512 || sinceWrite.elapsed() >= kGatherMs))
                    break;
                const bool waitForRetry = refused || (failing_ && queue_.isEmpty());
                const QDeadlineTimer deadline =
                    waitForRetry       ? QDeadlineTimer(kRetryMs)
                    : queue_.isEmpty() ? QDeadlineTimer(QDeadlineTimer::Forever)
                                       : QDeadlineTimer(kGatherMs - sinceWrite.elapsed());
                if (!changed_.wait(&mutex_, deadline) && waitForRetry) {
                    retry_ = true;  // the retry interval passed
                    break;
                }
            }
            retry = std::exchange(retry_, false);
            batch = std::exchange(queue_, {});
            busy_ = true;
        }
        // Waiting lines go first; append() keeps newer ones behind them anyway.
        if (retry && file.hasPending()) file.retry();
        bool ok = true;
        // One write per run of lines of the same day's month, in order.
        qsizetype done = 0;
        while (ok && done < batch.size()) {
            const QDate day = batch.at(done).day;
            QByteArray lines;
            qsizetype n = done;
            for (; n < batch.size() && batch.at(n).day.month() == day.month() &&
                   batch.at(n).day.year() == day.year();
                 ++n) {
                const Item& it = batch.at(n);
                if (it.replay && file.holds(it.line, it.day)) continue;
                lines += it.line;
            }
            ok = file.append(lines, day);
            if (ok) done = n;
        }
        refused = !ok;
        sinceWrite.restart();
        failing_ = file.failing();
        pendingCount_ = file.pendingCount();
        {
            QMutexLocker lock(&mutex_);
            // What the disk did not take goes back first, in order, for the next attempt.
            if (done < batch.size()) queue_ = batch.mid(done) + queue_;
            busy_ = false;
        }
        if (done > 0) emit written(batch.at(done - 1).seq, batch.at(done - 1).key);
        idle_.wakeAll();
        if (last) break;
    }
    idle_.wakeAll();
}

}  // namespace zelvar
