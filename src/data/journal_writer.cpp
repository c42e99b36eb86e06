/*
 * Writes groups of journal records to the database on a worker thread, one transaction per group.
 * The caller's submit leaves a job under mutex_, run picks it up and passes it to writeGroup, and
 * the result waits in outcome_ until takeOutcome or waitForOutcome collects it. Until then
 * inFlight_ stays set, so callers that respect idle() have one group under way at most. The key
 * stored with the last commit decides which records are skipped when a group is handed over again.
 */
#include "data/journal_writer.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>
#include <map>
#include <utility>

#include "data/access_rules.h"
#include "data/database_connection.h"
#include "data/db_helpers.h"
#include "data/descreve_erro_db.h"
#include "data/history_writer.h"
#include "data/offline_ticket_database.h"

namespace zelvar {

JournalWriter::JournalWriter(QObject* parent)
    : QThread(parent),
      connectionName_(QStringLiteral("zelvar-journal-") + QUuid::createUuid().toString()) {}

// Waits without limit, because the thread uses this object's members until run returns.
JournalWriter::~JournalWriter() {
    stop();
}

void JournalWriter::submit(JournalLane lane, QList<JournalRecord> records,
                           const DatabaseSettings& settings, bool dbAcesso, ImportRow importRow) {
    {
        QMutexLocker lock(&mutex_);
        Q_ASSERT(!inFlight_);
        // The fence and the mark slot are copied under the lock, so writeGroup can use them on its
        // own thread without taking it.
        job_ = Job{lane,   std::move(records), settings, dbAcesso, std::move(importRow),
                   fence_, markSlot_};
        inFlight_ = true;
        // A flag left by an earlier stop would end the thread right after this group.
        stopping_ = false;
    }
    changed_.wakeAll();
    if (!isRunning()) start();
}

bool JournalWriter::idle() const {
    QMutexLocker lock(&mutex_);
    return !inFlight_;
}

std::optional<JournalWriter::Outcome> JournalWriter::takeOutcome() {
    QMutexLocker lock(&mutex_);
    if (!outcome_) return std::nullopt;
    // Cleared here and not when the group finishes: idle() stays false until the outcome is taken,
    // so the next group cannot replace it unseen.
    inFlight_ = false;
    return std::exchange(outcome_, std::nullopt);
}

std::optional<JournalWriter::Outcome> JournalWriter::waitForOutcome(int timeoutMs) {
    // A fixed end time, so that wakeups for other reasons on the shared changed_ do not lengthen
    // the wait. After a timeout inFlight_ stays set and the outcome can still be taken later.
    QDeadlineTimer deadline(timeoutMs);
    QMutexLocker lock(&mutex_);
    while (inFlight_ && !outcome_)
        if (!changed_.wait(&mutex_, deadline)) break;
    if (!outcome_) return std::nullopt;
    inFlight_ = false;
    return std::exchange(outcome_, std::nullopt);
}

void JournalWriter::stop(int timeoutMs) {
    {
        QMutexLocker lock(&mutex_);
        stopping_ = true;
    }
    changed_.wakeAll();
    if (timeoutMs < 0)
        wait();
    else
        wait(QDeadlineTimer(timeoutMs));
}

JournalWriter::Outcome JournalWriter::writeGroup(const Job& job) {
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    // One for the thread's connection: what it learnt of the database (its marks table)
    // is not asked again at every group.
    if (!banco_ || bancoAcesso_ != job.dbAcesso) {
        const QString nome = connectionName_;
        banco_ = std::make_unique<SqlOfflineTicketDatabase>(
            [nome] { return QSqlDatabase::database(nome, false); }, job.dbAcesso);
        bancoAcesso_ = job.dbAcesso;
    }
    SqlOfflineTicketDatabase& banco = *banco_;
    Outcome outcome;
    outcome.lane = job.lane;
    // For slot 2 the base is 2, which gives -4 for passages and -3 for tickets; slot 1 keeps -2
    // and -1.
    const int mark = markOf(job.lane, job.markSlot);
    // Asked before the transaction opens, so this return has nothing to roll back.
    if (QString fenced; job.fence && !job.fence(QSqlDatabase(), &fenced)) {
        outcome.status = Status::Fenced;
        outcome.why = fenced;
        return outcome;
    }
    try {
        banco.iniciarGrupo();
        // Read inside the transaction: what the last committed group left.
        const SpoolKey last = SpoolKey::fromText(QString::fromLatin1(banco.ultimoColetado(mark)));
        QString releasedText;
        std::optional<QSqlQuery> insert;
        if (job.lane == JournalLane::Ticket) {
            const TextosBloqueio textos = textosBloqueioFrom(db);
            releasedText = DescreveErro(0, &textos);
        } else {
            insert.emplace(db);
            if (!prepareHistoryInsert(*insert))
                throw OfflineImportError(databaseErrorText(insert->lastError()).toStdString());
        }
        SpoolKey lastWritten;
        std::map<int, QByteArray> lastTicket;
        for (const JournalRecord& r : job.records) {
            // Already committed by an earlier group: counted as consumed but not as written. With
            // two of five records covered and the rest accepted, consumed is 5, written is 3 and
            // numeros starts with two zeros.
            if (r.key.coveredBy(last)) {
                ++outcome.consumed;
                outcome.numeros.append(0);
                continue;
            }
            int numero = 0;
            const auto writeOne = [&] {
                if (job.lane == JournalLane::Passage) {
                    if (r.row) {
                        QString why;
                        const std::optional<int> n = runHistoryInsert(*insert, *r.row, &why);
                        if (!n) throw OfflineImportError(why.toStdString());
                        numero = *n;
                    }
                    if (!r.disableBadge.isEmpty() && !ChecaDesabilitarCracha(r.disableBadge, db))
                        throw OfflineImportError("o crachá não pôde ser desabilitado");
                    return;
                }
                // A ticket without a row writes no history here, yet it still counts as consumed
                // and its bytes can still become the terminal's mark.
                if (r.row) job.importRow(banco, *r.row, releasedText);
            };
            try {
                writeOne();
            } catch (const std::exception&) {
                // A failed statement undoes only itself: the group goes on. Only a failure
                // of the same record again, on a database that answers, is about the record.
                if (!databaseAnswers(db)) throw;
                try {
                    writeOne();
                } catch (const std::exception& again) {
                    if (!databaseAnswers(db)) throw;
                    // The loop ends here but the transaction still goes on to commit. If the third
                    // of five records is refused, consumed is 2, which is also the index of the
                    // refused one.
                    outcome.status = Status::Refused;
                    outcome.why = QString::fromStdString(again.what());
                    if (outcome.why.isEmpty())
                        outcome.why = QStringLiteral("erro sem descrição do banco de dados");
                    break;
                }
            }
            ++outcome.consumed;
            ++outcome.written;
            outcome.numeros.append(numero);
            lastWritten = r.key;
            // A terminal's mark is its last ticket: written once per group.
            if (job.lane == JournalLane::Ticket && !r.ticket.isEmpty())
                lastTicket[r.terminal] = r.ticket;
        }
        insert.reset();
        for (const auto& [terminal, ticket] : lastTicket) banco.marcarColetado(terminal, ticket);
        // Null when every record was skipped or the first new one was refused; the stored mark
        // then stays as it was.
        if (!lastWritten.isNull()) banco.marcarColetado(mark, lastWritten.toText().toLatin1());
        QString fenced;
        if (job.fence && !job.fence(db, &fenced)) {
            // A fence can also fail because the connection dropped. That is reported as
            // DatabaseAway through the catch below, not as Fenced.
            if (!databaseAnswers(db)) throw OfflineImportError(fenced.toStdString());
            banco.desfazerGrupo();
            // A fresh outcome, since the counts gathered so far describe rows that were just
            // rolled back.
            Outcome none;
            none.lane = job.lane;
            none.status = Status::Fenced;
            none.why = fenced;
            return none;
        }
        banco.confirmarGrupo();
        if (outcome.status != Status::Refused) outcome.status = Status::Done;
        return outcome;
    } catch (const std::exception& e) {
        banco.desfazerGrupo();
        // Keeps the default DatabaseAway status and a consumed count of 0, so the whole group is
        // still to be written.
        Outcome away;
        away.lane = job.lane;
        away.why = QString::fromStdString(e.what());
        if (away.why.isEmpty()) away.why = QStringLiteral("o banco de dados não responde");
        return away;
    }
}

void JournalWriter::run() {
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
            outcome.lane = job.lane;
            QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
            // If opening fails, the outcome keeps its DatabaseAway status and carries the reason
            // in why.
            if (db.isOpen() || openDatabase(connectionName_, job.settings, &outcome.why)) {
                outcome = writeGroup(job);
                // A connection lost since the last group is reopened once. A commit that
                // happened although reported as failed is found by its key.
                db = QSqlDatabase::database(connectionName_, false);
                if (outcome.status == Status::DatabaseAway && !databaseAnswers(db) &&
                    openDatabase(connectionName_, job.settings, &outcome.why)) {
                    // The second pass reads the mark again, so records whose commit did go through
                    // are skipped instead of inserted twice.
                    outcome = writeGroup(job);
                    outcome.reopened = true;
                }
            }
            {
                QMutexLocker lock(&mutex_);
                // Stored before the signal, so a receiver of groupDone finds it. The lock is
                // released first, as takeOutcome needs the same mutex.
                outcome_ = std::move(outcome);
            }
            changed_.wakeAll();
            emit groupDone();
        }
        banco_.reset();
        if (QSqlDatabase::contains(connectionName_))
            QSqlDatabase::database(connectionName_, false).close();
    }
    // Outside the block above, because Qt requires that no QSqlDatabase handle to a connection is
    // alive when it is removed.
    QSqlDatabase::removeDatabase(connectionName_);
}

}  // namespace zelvar
