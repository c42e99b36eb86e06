/*
 * Empties the spool into the database, working from a list loaded once. Unreadable lines are set
 * aside before the first row is offered; after that, each handled row leaves the front of the list
 * and the file is rewritten from the rest.
 */
#include "data/spool_drain.h"

#include <QList>
#include <QStringList>

#include "data/history_spool.h"

namespace zelvar {

int drainSpool(HistorySpool& spool, const SpoolDrain& drain) {
    QStringList unreadable;
    QList<HistoryRecord> rows = spool.load(&unreadable);
    for (const QString& line : unreadable) {
        spool.reject(line);
        drain.log(drain.unreadableLine.arg(spool.rejectedFilePath()));
    }
    if (!unreadable.isEmpty()) spool.replace(rows);

    int written = 0;
    while (!rows.isEmpty()) {
        QString why;
        switch (drain.write(rows.first(), &why)) {
            // The row is still in both the list and the file, so the next drain offers it again.
            case SpoolRowResult::DatabaseAway:
                return written;
            case SpoolRowResult::Refused:
                spool.reject(rows.first());
                drain.log(drain.refusedLine(rows.first(), why, spool.rejectedFilePath()));
                break;
            case SpoolRowResult::Written:
                ++written;
                break;
        }
        rows.removeFirst();
        QString error;
        // Going on after a failed rewrite would leave more and more finished rows in the file.
        if (!spool.replace(rows, &error)) {
            drain.log(QStringLiteral("ERRO ao atualizar %1: %2").arg(spool.filePath(), error));
            break;
        }
    }
    return written;
}

}  // namespace zelvar
