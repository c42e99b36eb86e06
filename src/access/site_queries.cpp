/*
 * Hands callers an executed query positioned before its first row, so they must call next() before
 * reading values.
 */
#include "access/site_queries.h"

#include <QSqlError>
#include <QVariant>
#include <stdexcept>

#include "data/db_helpers.h"

namespace zelvar {

QSqlQuery consultar(const QSqlDatabase& db, const QString& sql, const QVariantList& valores) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    bool ok = q.prepare(sql);
    if (ok) {
        for (const QVariant& v : valores) q.addBindValue(v);
        ok = q.exec();
    }
    // A failed prepare skips binding and exec, and reports its error here too.
    if (!ok) throw std::runtime_error(databaseErrorText(q.lastError()).toStdString());
    return q;
}

}  // namespace zelvar
