#include "data/history_group_writer.h"

#include <QSqlDatabase>
#include <QUuid>
#include <utility>

#include "data/database_connection.h"
#include "data/db_helpers.h"
#include "data/history_writer.h"

namespace zelvar {

HistoryGroupWriter::HistoryGroupWriter(QObject* parent)
    : QThread(parent),
      connectionName_(QStringLiteral("zelvar-history-") + QUuid::createUuid().toString()) {}

HistoryGroupWriter::~HistoryGroupWriter() {
    stop();
}

void HistoryGroupWriter::submit(QList<HistoryRecord> rows, const DatabaseSettings& settings) {
    {
        QMutexLocker lock(&mutex_);
        Q_ASSERT(!inFlight_);
        settings_ = settings;
        job_ = std::move(rows);
        inFlight_ = true;
        stopping_ = false;
    }
    changed_.wakeAll();
    if (!isRunning()) start();
}

bool HistoryGroupWriter::idle() const {
    QMutexLocker lock(&mutex_);
    return !inFlight_;
}

std::optional<HistoryGroupWriter::Outcome> HistoryGroupWriter::takeOutcome() {
    QMutexLocker lock(&mutex_);
    if (!outcome_) return std::nullopt;
    inFlight_ = false;
    return std::exchange(outcome_, std::nullopt);
}

std::optional<HistoryGroupWriter::Outcome> HistoryGroupWriter::waitForOutcome() {
    QMutexLocker lock(&mutex_);
    // No time limit on purpose: giving up while the thread may still commit would either
    // write the rows twice or let later rows overtake them. The database call itself ends
    // with the client's own network time-outs.
    while (inFlight_ && !outcome_) changed_.wait(&mutex_);
    if (!outcome_) return std::nullopt;
    inFlight_ = false;
    return std::exchange(outcome_, std::nullopt);
}

void HistoryGroupWriter::stop() {
    {
        QMutexLocker lock(&mutex_);
        stopping_ = true;
    }
    changed_.wakeAll();
    wait();
}

void HistoryGroupWriter::run() {
    {
        QSqlDatabase db;
        for (;;) {
            QList<HistoryRecord> rows;
            DatabaseSettings settings;
            {
                QMutexLocker lock(&mutex_);
                // A group already handed over is written before the thread ends.
                while (!job_ && !stopping_) changed_.wait(&mutex_);
                if (!job_) break;
                rows = std::exchange(job_, std::nullopt).value();
                settings = settings_;
            }
            Outcome outcome;
            if (db.isOpen() || openDatabase(connectionName_, settings, &outcome.why)) {
                db = QSqlDatabase::database(connectionName_, false);
                outcome.numeros = insertHistoryGroup(db, rows, &outcome.why);
                // A connection lost since the last group is reopened once.
                if (!outcome.numeros && !databaseAnswers(db) &&
                    openDatabase(connectionName_, settings, &outcome.why))
                    outcome.numeros = insertHistoryGroup(db, rows, &outcome.why);
            }
            outcome.rows = std::move(rows);
            {
                QMutexLocker lock(&mutex_);
                outcome_ = std::move(outcome);
            }
            changed_.wakeAll();
            emit groupDone();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName_);
}

}  // namespace zelvar
