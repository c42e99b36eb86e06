/*
 * Holds or watches one server's claim on row 1 of SERVIDOR_ATIVO. run() starts a round every
 * LeaseRules::kRenewMs or so; runOnce() goes to renew() while generation_ is non-zero and to
 * watch() otherwise. The result is published in the atomics generation_ and actUntilMs_, which
 * mayAct() and fenceWrite() read from other threads, and by roleChanged. rules_ and the problem
 * texts have no lock and belong to whoever runs the rounds; mutex_ guards only stopping_.
 */
#include "data/server_lease.h"

#include <QDeadlineTimer>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>
#include <exception>
#include <stdexcept>

#include "common/clock.h"
#include "data/database_connection.h"
#include "data/db_helpers.h"

namespace zelvar {
namespace {

// Turns the failures Qt SQL reports by return value into exceptions, so that inTransaction() can
// undo the work.
class LeaseError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Binds `values` by position, in the order of the question marks. The returned query stands before
// its first row, so a reader calls next() first.
QSqlQuery runSql(QSqlDatabase& db, const QString& sql, const QVariantList& values) {
    QSqlQuery q(db);
    if (!q.prepare(sql)) throw LeaseError(databaseErrorText(q.lastError()).toStdString());
    for (const QVariant& v : values) q.addBindValue(v);
    if (!q.exec()) throw LeaseError(databaseErrorText(q.lastError()).toStdString());
    return q;
}

// The LEFT JOIN keeps the lease row in the result when it has no holder, or a holder that has
// never beaten.
LeaseView readView(QSqlDatabase& db) {
    QSqlQuery q =
        runSql(db,
               QStringLiteral("SELECT a.GERACAO, a.SERVIDOR, r.RENOVACAO FROM SERVIDOR_ATIVO "
                              "a LEFT JOIN SERVIDOR_RENOVACAO r ON r.SERVIDOR = a.SERVIDOR "
                              "WHERE a.CODIGO = 1"),
               {});
    if (!q.next())
        throw LeaseError("a tabela SERVIDOR_ATIVO não tem a linha 1 (zelvar-db upgrade a cria)");
    LeaseView v;
    v.geracao = q.value(0).toLongLong();
    if (!q.value(1).isNull()) v.holder = q.value(1).toInt();
    // -1 cannot be mistaken for a heartbeat, because beat() starts counting at 1.
    v.renovacao = q.value(2).isNull() ? -1 : q.value(2).toLongLong();
    return v;
}

// Adds one to this server's own counter: no row yet gives 0 + 1 = 1, and 41 becomes 42. readView()
// reads this count and not the RENOVADO_EM time, so the two servers' clocks are not compared.
void beat(QSqlDatabase& db, int self) {
    runSql(
        db,
        QStringLiteral("UPDATE OR INSERT INTO SERVIDOR_RENOVACAO (SERVIDOR, RENOVACAO, "
                       "RENOVADO_EM) VALUES (?, COALESCE((SELECT RENOVACAO FROM SERVIDOR_RENOVACAO "
                       "WHERE SERVIDOR = ?), 0) + 1, CURRENT_TIMESTAMP) MATCHING (SERVIDOR)"),
        {self, self});
}

// Runs `work` in a transaction of its own on `db`: committed when it returns, undone when
// it throws (and the error passed on).
template <typename Work>
void inTransaction(QSqlDatabase& db, Work&& work) {
    if (!db.transaction()) throw LeaseError(databaseErrorText(db.lastError()).toStdString());
    try {
        work();
        // Thrown inside the try, so a failed commit is also rolled back and the caller does not
        // act on it.
        if (!db.commit()) throw LeaseError(databaseErrorText(db.lastError()).toStdString());
    } catch (...) {
        db.rollback();
        throw;
    }
}

}  // namespace

// rules_ is built from the raised leaseMs_, not from the argument, so leaseMs_ must stay declared
// before it.
ServerLease::ServerLease(int self, qint64 leaseMs, DatabaseSettings settings, QObject* parent)
    : QThread(parent),
      self_(self),
      leaseMs_(std::max(leaseMs, LeaseRules::kMinLeaseMs)),
      settings_(std::move(settings)),
      connectionName_(QStringLiteral("zelvar-lease-") + QUuid::createUuid().toString()),
      rules_(self, leaseMs_) {}

ServerLease::~ServerLease() {
    {
        QMutexLocker lock(&mutex_);
        stopping_ = true;
    }
    wake_.wakeAll();
    wait();
}

// The deadline is tested at each call, so permission runs out by itself even while the thread is
// stuck in a database call. With actUntilMs_ at 9000, 8999 passes and 9000 does not.
bool ServerLease::mayAct() const {
    return generation_.load() != 0 && clock().tickMs() < actUntilMs_.load();
}

void ServerLease::becomeStandby(const QString& why) {
    rules_.lost();
    actUntilMs_.store(0);
    // The exchange tells whether a generation was really held, so each loss is signalled once and
    // a call while already standby stays silent.
    const qint64 had = generation_.exchange(0);
    if (had != 0) emit roleChanged(false, had, why);
}

void ServerLease::runOnce(QSqlDatabase db) {
    try {
        if (generation_.load() != 0)
            renew(db);
        else
            watch(db);
        // An empty text after a good round makes sayProblem() announce that the trouble is over.
        lastProblem_.clear();
    } catch (const std::exception& e) {
        lastProblem_ = QString::fromUtf8(e.what());
        // Without the database the lease cannot be proven: once it could have run out,
        // the server stands down on its own, whether or not anybody took it.
        if (generation_.load() != 0 && !rules_.mayAct(clock().tickMs()))
            becomeStandby(
                QStringLiteral("a concessão não pôde ser renovada (%1)").arg(lastProblem_));
    }
    sayProblem();
}

void ServerLease::sayProblem() {
    if (lastProblem_ == problemSaid_) return;
    problemSaid_ = lastProblem_;
    emit problemChanged(problemSaid_);
}

void ServerLease::renew(QSqlDatabase& db) {
    // Taken before the transaction, because the renewal must not count from later than the beat.
    // Started at 1000 and committed at 1800, the lease time still runs from 1000.
    const qint64 started = clock().tickMs();
    const qint64 mine = generation_.load();
    LeaseView view;
    inTransaction(db, [&] {
        // Touches only this server's own heartbeat row, so it cannot prolong a lease another
        // server has already taken; the view read next decides.
        beat(db, self_);
        view = readView(db);
    });
    holderSeen_.store(view.holder.value_or(0));
    // Both parts are needed: the generation shows a takeover, even one under the same server
    // number, and the holder shows a release, which leaves GERACAO unchanged.
    if (view.geracao != mine || view.holder != self_) {
        becomeStandby(QStringLiteral("o servidor %1 assumiu (geração %2)")
                          .arg(view.holder.value_or(0))
                          .arg(view.geracao));
        return;
    }
    rules_.renewed(started);
    actUntilMs_.store(rules_.actUntilMs());
    // Even a successful renewal may come back too late to act on; the next round then watches like
    // any standby.
    if (!rules_.mayAct(clock().tickMs()))
        becomeStandby(QStringLiteral("a renovação da concessão demorou demais"));
}

void ServerLease::watch(QSqlDatabase& db) {
    LeaseView view;
    inTransaction(db, [&] { view = readView(db); });
    holderSeen_.store(view.holder.value_or(0));
    if (!rules_.mayTakeOver(view)) return;
    const qint64 started = clock().tickMs();
    bool taken = false;
    inTransaction(db, [&] {
        // Takes the lease only if the generation is still the one judged above. If two servers
        // both saw 7, the first makes it 8 and the other cannot also win with 7.
        QSqlQuery q = runSql(db,
                             QStringLiteral("UPDATE SERVIDOR_ATIVO SET GERACAO = GERACAO + 1, "
                                            "SERVIDOR = ? WHERE CODIGO = 1 AND GERACAO = ?"),
                             {self_, view.geracao});
        taken = q.numRowsAffected() == 1;
        // In the same transaction, so the new generation is never visible without a fresh beat
        // from its holder.
        if (taken) beat(db, self_);
    });
    if (!taken) {
        rules_.takeOverFailed();
        return;
    }
    const qint64 geracao = view.geracao + 1;
    rules_.renewed(started);
    // Stored before generation_, so a thread that sees the new generation also sees its deadline.
    actUntilMs_.store(rules_.actUntilMs());
    generation_.store(geracao);
    holderSeen_.store(self_);
    emit roleChanged(true, geracao,
                     !view.holder ? QStringLiteral("a concessão estava livre")
                     : *view.holder == self_
                         ? QStringLiteral("a concessão era deste número, sem renovação")
                         : QStringLiteral("o servidor %1 parou de renovar a "
                                          "concessão")
                               .arg(*view.holder));
}

// Neither commits nor rolls back: the transaction remains the caller's. The local check comes
// first and spares the database a statement when the server is standby.
bool ServerLease::fenceWrite(QSqlDatabase db, QString* why) const {
    const qint64 mine = generation_.load();
    if (mine == 0 || !mayAct()) {
        if (why) *why = QStringLiteral("este servidor está em espera");
        return false;
    }
    if (!db.isValid()) return true;  // the server's own word only
    QSqlQuery q(db);
    q.prepare(
        QStringLiteral("UPDATE SERVIDOR_ATIVO SET GERACAO = GERACAO WHERE CODIGO = 1 AND "
                       "GERACAO = ? AND SERVIDOR = ?"));
    q.addBindValue(mine);
    q.addBindValue(self_);
    if (!q.exec()) {
        if (why) *why = databaseErrorText(q.lastError());
        return false;
    }
    // No row matches after a takeover, nor after a release that emptied SERVIDOR.
    if (q.numRowsAffected() != 1) {
        if (why)
            *why = QStringLiteral("a concessão da geração %1 passou a outro servidor").arg(mine);
        return false;
    }
    return true;
}

void ServerLease::release(QSqlDatabase db) {
    const qint64 mine = generation_.load();
    if (mine == 0) return;
    try {
        inTransaction(db, [&] {
            // Empties the holder but keeps GERACAO, so the next taker still counts upward. The
            // WHERE leaves the row alone if another server has it by now.
            runSql(db,
                   QStringLiteral("UPDATE SERVIDOR_ATIVO SET SERVIDOR = NULL WHERE CODIGO = 1 AND "
                                  "GERACAO = ? AND SERVIDOR = ?"),
                   {mine, self_});
        });
    } catch (const std::exception&) {
        // The other server then takes over once the lease runs out.
    }
    becomeStandby(QStringLiteral("parada planejada"));
}

void ServerLease::stopAndRelease(int timeoutMs) {
    {
        QMutexLocker lock(&mutex_);
        stopping_ = true;
    }
    wake_.wakeAll();
    // The thread may still be running when the timeout passes; the destructor then waits for it
    // without a limit.
    wait(QDeadlineTimer(timeoutMs));
}

void ServerLease::run() {
    {
        for (;;) {
            QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
            if (db.isOpen() || openDatabase(connectionName_, settings_, &lastProblem_)) {
                runOnce(db);
                // Closed only if the database no longer answers, so the next round reopens it; a
                // failed statement on a live connection keeps the connection.
                if (!lastProblem_.isEmpty() && !databaseAnswers(db)) db.close();
            } else {
                // runOnce() is not reached without a connection, so its test for a lease that has
                // run out is made here too.
                if (generation_.load() != 0 && !rules_.mayAct(clock().tickMs()))
                    becomeStandby(
                        QStringLiteral("a concessão não pôde ser renovada (%1)").arg(lastProblem_));
                sayProblem();
            }
            QMutexLocker lock(&mutex_);
            // stopping_ is tested under the lock before sleeping, so a stop requested during the
            // round is not slept through.
            if (!stopping_) wake_.wait(&mutex_, QDeadlineTimer(LeaseRules::kRenewMs));
            if (stopping_) break;
        }
        QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
        // Must come before close(), as the release needs the connection. If it is already closed,
        // the row stays as it is and the lease has to run out.
        if (db.isOpen()) release(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName_);
}

}  // namespace zelvar
