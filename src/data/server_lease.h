#pragma once

#include <QMutex>
#include <QSqlDatabase>
#include <QString>
#include <QThread>
#include <QWaitCondition>
#include <atomic>

#include "data/database_settings.h"
#include "data/lease_rules.h"

namespace zelvar {

// The lease of a pair of servers in the site database (SERVIDOR_ATIVO, SERVIDOR_RENOVACAO),
// kept by a thread of its own over a connection of its own, one round a second: the active
// server renews its heartbeat and checks that the row still holds its generation; the
// standby watches the holder's heartbeat and takes the lease (a new generation) once it
// has stood still for the lease time. The loop only reads the outcome (atomics) and hears
// of a change by `roleChanged`, queued to it.
class ServerLease final : public QThread {
    Q_OBJECT
  public:
    ServerLease(int self, qint64 leaseMs, DatabaseSettings settings, QObject* parent = nullptr);
    ~ServerLease() override;

    int self() const { return self_; }
    qint64 leaseMs() const { return leaseMs_; }

    // One round on `db` (the thread's connection, or a test's): renew or watch and take.
    void runOnce(QSqlDatabase db);

    // The generation this server holds, 0 when standby.
    qint64 generation() const { return generation_.load(); }
    // Whether this server may act as active now: it holds a generation and its last
    // renewal is recent enough that nobody else can have taken the lease. Any thread.
    bool mayAct() const;
    // The holder last seen by the thread (0: none, or not looked yet).
    int holderSeen() const { return holderSeen_.load(); }

    // Checks, inside the caller's open write transaction on `db`, that this server still
    // holds its generation, by touching the lease row under it: the row stays locked until
    // that transaction ends, so a takeover cannot slip in between the check and the
    // commit. False (with `why`) when the server is not active or the row moved on: the
    // caller rolls back. Any thread, any connection; an invalid `db` asks only whether the
    // server itself believes it may write.
    bool fenceWrite(QSqlDatabase db, QString* why) const;

    // A planned stop: the thread ends, and the lease, when held, is given back, so that
    // the other server takes over at its next look instead of after the lease time.
    void release(QSqlDatabase db);
    // Ends the thread and gives the lease back on the thread's own connection.
    void stopAndRelease(int timeoutMs);

  signals:
    void roleChanged(bool active, qint64 generation, const QString& why);
    // The lease could not be read or renewed (`why`), or could again (empty): said when it
    // changes, not at every round.
    void problemChanged(const QString& why);

  protected:
    void run() override;

  private:
    void becomeStandby(const QString& why);
    void sayProblem();
    void renew(QSqlDatabase& db);
    void watch(QSqlDatabase& db);

    const int self_;
    const qint64 leaseMs_;
    const DatabaseSettings settings_;
    const QString connectionName_;
    LeaseRules rules_;  // the round's (the thread's, or a test's) only
    std::atomic<qint64> generation_{0};
    std::atomic<qint64> actUntilMs_{0};
    std::atomic<int> holderSeen_{0};
    QString lastProblem_;
    QString problemSaid_;
    QMutex mutex_;
    QWaitCondition wake_;
    bool stopping_ = false;
};

}  // namespace zelvar
