#pragma once

#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "common/log_line.h"
#include "data/access_database.h"

namespace zelvar {

// A person's records (online passages, or stored tickets) that are journalled and not yet
// in the database hold her next online decision, so that anti-passback, the daily maximum
// and the minimum interval see them: the decision is asked of the database only once they
// are in, and is answered as the database's failure when that does not happen within its
// deadline. Other people's records never hold a decision, and a held decision holds nobody
// else's: it waits here, not in the database's queue.
//
// Everything is called on one thread (the event loop's).
class PendingRecordsHold {
  public:
    // Asks the database for a decision (the decision gateway), `wake` to run when its
    // answer is in.
    using Submit = std::function<std::unique_ptr<PendingDecision>(const DecisionRequest& request,
                                                                  std::function<void()> wake)>;

    // `what` names the records in the log line of a decision given up ("Bilhetes off-line",
    // "Passagens").
    explicit PendingRecordsHold(QString what, LogSink log = {});
    ~PendingRecordsHold();

    // A record of `badge` journalled at `seq` (its place among the records of this hold,
    // growing), with a row for the history.
    void journalled(const QString& badge, quint64 seq);
    // Every record up to `seq` is in the database (or set aside): the decisions held for
    // them are asked now.
    void settled(quint64 seq);
    // Some decision waits for records.
    bool holding() const;

    // The decision of `request`: asked at once through `submit` when the person has no
    // record waiting for the database, else held until they are in. Its deadline is
    // `deadlineSeconds` from now, whichever way.
    std::unique_ptr<PendingDecision> ask(const DecisionRequest& request, double deadlineSeconds,
                                         Submit submit, std::function<void()> wake);

  private:
    struct Held;
    class Ticket;

    QString what_;
    LogSink log_;
    QHash<QString, quint64> lastByBadge_;
    quint64 settled_ = 0;
    std::vector<std::shared_ptr<Held>> held_;
};

}  // namespace zelvar
