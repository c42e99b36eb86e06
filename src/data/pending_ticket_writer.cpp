/*
 * Passes groups of rows to a worker thread and their results back, one at a time. submit() puts
 * the group in job_; run() takes it, opens the connection when needed, lets writeGroup() write it
 * in one transaction, stores the result in outcome_ and emits groupDone. The caller then collects
 * the result with takeOutcome(), and only that makes idle() true again, so the order is submit,
 * groupDone, takeOutcome, next submit. mutex_ guards the job, the outcome and both flags, and is
 * not held during database work.
 */
#include "data/pending_ticket_writer.h"

#include <QSqlDatabase>
#include <QUuid>
#include <utility>

#include "data/database_connection.h"
#include "data/db_helpers.h"
#include "data/descreve_erro_db.h"
#include "data/offline_ticket_database.h"

namespace zelvar {

PendingTicketWriter::PendingTicketWriter(QObject* parent)
    : QThread(parent),
      connectionName_(QStringLiteral("zelvar-pending-tickets-") + QUuid::createUuid().toString()) {}

PendingTicketWriter::~PendingTicketWriter() {
    stop();
}

void PendingTicketWriter::submit(QList<KeyedHistoryRow> rows, const DatabaseSettings& settings,
                                 bool dbAcesso, ImportRow importRow) {
    {
        QMutexLocker lock(&mutex_);
        Q_ASSERT(!inFlight_);
        job_ = Job{std::move(rows), settings, dbAcesso, std::move(importRow)};
        inFlight_ = true;
        // Clears what an earlier stop() left; otherwise a restarted thread would end after this
        // one group.
        stopping_ = false;
    }
    changed_.wakeAll();
    if (!isRunning()) start();
}

bool PendingTicketWriter::idle() const {
    QMutexLocker lock(&mutex_);
    return !inFlight_;
}

std::optional<PendingTicketWriter::Outcome> PendingTicketWriter::takeOutcome() {
    QMutexLocker lock(&mutex_);
    if (!outcome_) return std::nullopt;
    // Cleared here and not when the thread finishes, so a new group cannot replace an outcome
    // nobody has collected.
    inFlight_ = false;
    return std::exchange(outcome_, std::nullopt);
}

void PendingTicketWriter::stop() {
    {
        QMutexLocker lock(&mutex_);
        stopping_ = true;
    }
    changed_.wakeAll();
    // Waits with the mutex released, because run() needs it to finish; returns at once when the
    // thread was never started.
    wait();
}

PendingTicketWriter::Outcome PendingTicketWriter::writeGroup(const Job& job) {
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    SqlOfflineTicketDatabase banco([&db] { return db; }, job.dbAcesso);
    Outcome outcome;
    try {
        banco.iniciarGrupo();
        // Read inside the transaction: what the last committed group left.
        const SpoolKey last =
            SpoolKey::fromText(QString::fromLatin1(banco.ultimoColetado(kMarkTerminal)));
        const TextosBloqueio textos = textosBloqueioFrom(db);
        const QString releasedText = DescreveErro(0, &textos);
        SpoolKey lastWritten;
        for (const KeyedHistoryRow& r : job.rows) {
            // Covered rows count as consumed but not as written. With five rows of which the first
            // two are covered, a full run gives consumed 5 and written 3; if the fourth is
            // refused, consumed is 3, which is also the index of the refused row.
            if (r.key.coveredBy(last)) {
                ++outcome.consumed;
                continue;
            }
            try {
                job.importRow(banco, r.row, releasedText);
            } catch (const std::exception&) {
                // A failed statement undoes only itself: the group goes on. Only a failure
                // of the same row again, on a database that answers, is about the row.
                if (!databaseAnswers(db)) throw;
                try {
                    job.importRow(banco, r.row, releasedText);
                } catch (const std::exception& again) {
                    if (!databaseAnswers(db)) throw;
                    outcome.status = Status::Refused;
                    outcome.why = QString::fromStdString(again.what());
                    if (outcome.why.isEmpty())
                        outcome.why = QStringLiteral("erro sem descrição do banco de dados");
                    // Leaves only the loop: the rows before the refused one are still marked and
                    // committed below.
                    break;
                }
            }
            ++outcome.consumed;
            ++outcome.written;
            // A row with a null key is written but cannot move the mark.
            if (!r.key.isNull()) lastWritten = r.key;
        }
        if (!lastWritten.isNull())
            banco.marcarColetado(kMarkTerminal, lastWritten.toText().toLatin1());
        banco.confirmarGrupo();
        if (outcome.status != Status::Refused) outcome.status = Status::Done;
        return outcome;
    } catch (const std::exception& e) {
        banco.desfazerGrupo();
        // A fresh Outcome drops the counts of rows that were just undone: DatabaseAway, 0
        // consumed, 0 written.
        Outcome away;
        away.why = QString::fromStdString(e.what());
        if (away.why.isEmpty()) away.why = QStringLiteral("o banco de dados não responde");
        return away;
    }
}

void PendingTicketWriter::run() {
    {
        for (;;) {
            Job job;
            {
                QMutexLocker lock(&mutex_);
                // A group already handed over is written before the thread ends.
                while (!job_ && !stopping_) changed_.wait(&mutex_);
                if (!job_) break;
                job = std::exchange(job_, std::nullopt).value();
            }
            Outcome outcome;
            QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
            // If the connection cannot be opened, the outcome keeps its default, DatabaseAway with
            // nothing consumed.
            if (db.isOpen() || openDatabase(connectionName_, job.settings, &outcome.why)) {
                outcome = writeGroup(job);
                // A connection lost since the last group is reopened once. A commit that
                // happened although reported as failed is found by its key.
                db = QSqlDatabase::database(connectionName_, false);
                if (outcome.status == Status::DatabaseAway && !databaseAnswers(db) &&
                    openDatabase(connectionName_, job.settings, &outcome.why))
                    outcome = writeGroup(job);
            }
            {
                QMutexLocker lock(&mutex_);
                outcome_ = std::move(outcome);
            }
            // Emitted after the outcome is stored and the lock released, so a slot that runs
            // directly can call takeOutcome() without a deadlock.
            emit groupDone();
        }
        if (QSqlDatabase::contains(connectionName_))
            QSqlDatabase::database(connectionName_, false).close();
    }
    // The inner block has ended, so no QSqlDatabase handle is left; Qt requires that before a
    // connection is removed.
    QSqlDatabase::removeDatabase(connectionName_);
}

}  // namespace zelvar
