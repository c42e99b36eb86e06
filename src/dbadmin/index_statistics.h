#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>

#include "dbadmin/admin_result.h"

namespace zelvar {

// Index statistics: Firebird keeps, per index, the share of distinct keys it saw when the
// statistics were last computed: when the index was built (on an empty table in a new
// database) or by SET STATISTICS. It never refreshes them by itself. The access decision
// does not depend on them (its plans are fixed), but every other query does.

// A table whose indexes were last measured on far fewer rows than it holds now.
struct StaleStatistics {
    QString table;
    qint64 rowsThen = 0;  // rows the statistics describe (0: never measured with rows)
    qint64 rowsNow = 0;
};

// Tables below this size are read whole faster than their statistics could mislead.
inline constexpr qint64 kStatisticsMinRows = 1000;

// Recomputes the statistics of every index of the database's own tables.
AdminResult refreshIndexStatistics(QSqlDatabase db);
AdminResult refreshIndexStatistics(const QString& path);

// The tables of at least kStatisticsMinRows rows holding more than twice the rows their
// statistics were measured on; `error` is set (and the list empty) when they cannot be read.
QList<StaleStatistics> staleIndexStatistics(QSqlDatabase db, QString* error);

// One line for people: "HISTORICO (medidas com 0 linhas, agora 300000)".
QString describe(const StaleStatistics& stale);

}  // namespace zelvar
