#pragma once

#include <QSqlDatabase>
#include <QString>

#include "dbadmin/admin_result.h"

namespace zelvar {

// The size of the site a benchmark fills in.
struct BenchSiteSize {
    int people = 100000;
    int historyDays = 30;          // days of history, today included
    qint64 historyRows = 1000000;  // all history rows, today's included
    qint64 rowsToday = 300000;
};

// What the fill left for the measurements.
struct BenchSite {
    int firstPerson = 0;  // CODIGO of the first generated person; the rest follow it
    int people = 0;
    int terminal = 0;  // a terminal in operation every generated person may use
    QString today;     // the day the history's "today" rows are on, yyyy-MM-dd
};

// Fills a database with a site whose rules all run on every decision: people with a
// schedule (every day, all day), anti-passback, a daily maximum and a minimum interval,
// allowed at every terminal in operation (two turnstiles are added when none is); and a
// history of released passages, entries and exits alternating per person and each
// person's last passage today an exit, so that a deduced direction is an entry and the
// daily maximum is counted. Today's rows lie between 00:00 and 22:00.
AdminResult fillBenchSite(QSqlDatabase db, const BenchSiteSize& size, BenchSite& site);

}  // namespace zelvar
