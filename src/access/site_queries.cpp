/*
 * Prepares, binds and runs one statement, handing back the query positioned before its first row.
 */
#include "access/site_queries.h"

#include <QSqlError>
#include <QVariant>
#include <stdexcept>

namespace zelvar {

QSqlQuery consultar(const QSqlDatabase& db, const QString& sql, const QVariantList& valores) {
    QSqlQuery q(db);
    // Must precede exec(); the rows can then only be walked forward.
    q.setForwardOnly(true);
    bool ok = q.prepare(sql);
    if (ok) {
        for (const QVariant& v : valores) q.addBindValue(v);
        ok = q.exec();
    }
    if (!ok) throw std::runtime_error(q.lastError().text().toStdString());
    return q;
}

}  // namespace zelvar
