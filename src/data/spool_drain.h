#pragma once

#include <QString>
#include <functional>

#include "data/history_record.h"

namespace zelvar {

class HistorySpool;

// What became of one spooled row offered to the database.
enum class SpoolRowResult {
    Written,       // taken (or found not worth a row): it leaves the spool
    Refused,       // the database answers but will not take it: set aside, never retried
    DatabaseAway,  // the database does not answer: the drain stops and the row stays
};

// How one spool is drained: who writes a row and what the log says.
struct SpoolDrain {
    // Offers one row to the database; with Refused, `why` holds the reason.
    std::function<SpoolRowResult(const HistoryRecord& row, QString* why)> write;
    std::function<void(const QString& line)> log;
    // Log line for an unreadable line moved to the rejected file (%1).
    QString unreadableLine;
    // Log line for a refused row moved to `rejectedFile`.
    std::function<QString(const HistoryRecord& row, const QString& why,
                          const QString& rejectedFile)>
        refusedLine;
};

// Writes the spooled rows, oldest first, until the database stops answering. Unreadable
// lines and refused rows go to the spool's rejected file, each with a log line, so that
// they cannot block the rows behind them. After every row the spool is replaced
// atomically by what remains: a process that dies mid-drain finds, at its next start,
// the row it was writing and every row after it. Returns how many rows were written; the
// caller checks first that the database is there.
int drainSpool(HistorySpool& spool, const SpoolDrain& drain);

}  // namespace zelvar
