/*
 * Recomputes Firebird's index statistics and finds the tables that have outgrown them. The refresh
 * lists the active indexes of the user tables and runs one SET STATISTICS for each. The check
 * turns the stored selectivity of each primary key back into a row count and compares it with a
 * fresh COUNT.
 */
#include "dbadmin/index_statistics.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <cmath>

#include "dbadmin/admin_connection.h"

namespace zelvar {
namespace {

// Names read from the system tables, quoted as identifiers.
QString identifier(const QString& name) {
    // The system tables hold names padded with blanks. Quoting keeps a name's case and special
    // characters, and an inner quote is doubled so that it does not end the identifier.
    QString quoted = name.trimmed();
    quoted.replace('"', "\"\"");
    return '"' + quoted + '"';
}

bool names(QSqlDatabase db, const QString& sql, QStringList& out, QString* error) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(sql)) {
        if (error) *error = q.lastError().text();
        return false;
    }
    while (q.next()) out << q.value(0).toString().trimmed();
    return true;
}

}  // namespace

AdminResult refreshIndexStatistics(QSqlDatabase db) {
    QStringList indexes;
    QString error;
    if (!names(db,
               "SELECT I.RDB$INDEX_NAME FROM RDB$INDICES I "
               "JOIN RDB$RELATIONS R ON R.RDB$RELATION_NAME = I.RDB$RELATION_NAME "
               "WHERE COALESCE(R.RDB$SYSTEM_FLAG, 0) = 0 AND COALESCE(I.RDB$INDEX_INACTIVE, 0) = 0",
               indexes, &error))
        return AdminResult::failure("não foi possível listar os índices: " + error);
    // Stops at the first index that fails; those after it keep their old statistics.
    for (const QString& index : indexes) {
        QSqlQuery q(db);
        if (!q.exec("SET STATISTICS INDEX " + identifier(index)))
            return AdminResult::failure(
                QString("não foi possível medir o índice %1: %2").arg(index, q.lastError().text()));
    }
    return AdminResult::success();
}

AdminResult refreshIndexStatistics(const QString& path) {
    AdminConnection conn(path);
    if (!conn.isOpen()) return AdminResult::failure(conn.error());
    return refreshIndexStatistics(conn.database());
}

QList<StaleStatistics> staleIndexStatistics(QSqlDatabase db, QString* error) {
    // The primary key's selectivity is one over the rows it was measured on.
    QSqlQuery keys(db);
    keys.setForwardOnly(true);
    if (!keys.exec("SELECT C.RDB$RELATION_NAME, I.RDB$STATISTICS FROM RDB$RELATION_CONSTRAINTS C "
                   "JOIN RDB$INDICES I ON I.RDB$INDEX_NAME = C.RDB$INDEX_NAME "
                   "WHERE C.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' ORDER BY 1")) {
        if (error) *error = keys.lastError().text();
        return {};
    }
    QList<StaleStatistics> measured;
    while (keys.next()) {
        const double selectivity = keys.value(1).toDouble();
        StaleStatistics s;
        s.table = keys.value(0).toString().trimmed();
        // A selectivity of 0.001 gives 1000 rows. Zero or null gives 0 rows, and the test keeps
        // the division from running on it.
        s.rowsThen = selectivity > 0 ? std::llround(1.0 / selectivity) : 0;
        measured << s;
    }
    QList<StaleStatistics> stale;
    // One full count per table, so the time this takes grows with the database. A single failed
    // count drops the whole result.
    for (StaleStatistics& s : measured) {
        QSqlQuery count(db);
        if (!count.exec("SELECT COUNT(*) FROM " + identifier(s.table)) || !count.next()) {
            if (error) *error = count.lastError().text();
            return {};
        }
        s.rowsNow = count.value(0).toLongLong();
        // Measured on 1000 rows, a table of 2000 is not yet stale and one of 2001 is. With
        // rowsThen at 0 the minimum size alone decides.
        if (s.rowsNow >= kStatisticsMinRows && s.rowsNow > 2 * s.rowsThen) stale << s;
    }
    return stale;
}

QString describe(const StaleStatistics& stale) {
    return QString("%1 (medidas com %2 linhas, agora %3)")
        .arg(stale.table)
        .arg(stale.rowsThen)
        .arg(stale.rowsNow);
}

}  // namespace zelvar
