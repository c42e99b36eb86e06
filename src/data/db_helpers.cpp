/*
 * Runs parameterised statements on a Qt SQL connection and turns failures into text. One helper
 * prepares, binds and executes; its two callers differ in how the work ends, by a follow-up query
 * or by an explicit commit or rollback. A closed connection is turned away before any query is
 * made on it.
 */
#include "data/db_helpers.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include "common/log_line.h"

namespace zelvar {

QString databaseErrorText(const QSqlError& error) {
    const QString firebird = libraryText(u"Firebird", error.databaseText());
    return firebird.isEmpty() ? libraryText(u"Qt", error.driverText()) : firebird;
}

namespace {

bool runStatement(const QString& sql, const QVariantList& valores, const QSqlDatabase& db,
                  QString* error) {
    QSqlQuery q(db);
    bool ok = q.prepare(sql);
    if (ok) {
        for (const auto& v : valores) q.addBindValue(v);
        ok = q.exec();
    }
    if (!ok && error) *error = databaseErrorText(q.lastError());
    return ok;
}

}  // namespace

bool ExecutaComando(const QString& pSQL, const QVariantList& valores, QSqlDatabase db,
                    QString* error) {
    if (!db.isOpen()) {
        if (error) *error = QStringLiteral("banco de dados desconectado");
        return false;
    }
    const bool ok = runStatement(pSQL, valores, db, error);
    // Runs after a failed statement too; the error text was taken before this, so the extra query
    // cannot replace it.
    ForceCommit(db);
    return ok;
}

bool ExecutaComandoTransacao(const QString& pSQL, const QVariantList& valores, QSqlDatabase db,
                             QString* error) {
    if (!db.isOpen() || !db.transaction()) {
        if (error)
            *error = db.isOpen() ? databaseErrorText(db.lastError())
                                 : QStringLiteral("banco de dados desconectado");
        return false;
    }
    if (runStatement(pSQL, valores, db, error) && db.commit()) return true;
    // A failed statement has already filled the text from its query. A failed commit reports
    // through the connection instead, and is read before the rollback can overwrite it.
    if (error && error->isEmpty()) *error = databaseErrorText(db.lastError());
    db.rollback();
    return false;
}

void ForceCommit(QSqlDatabase db) {
    if (!db.isOpen()) return;
    QSqlQuery q(db);
    q.exec(QStringLiteral("SELECT CURRENT_DATE FROM RDB$DATABASE"));
    q.finish();
}

bool databaseAnswers(const QSqlDatabase& db) {
    if (!db.isOpen()) return false;
    QSqlQuery q(db);
    return q.exec(QStringLiteral("SELECT 1 FROM RDB$DATABASE")) && q.next();
}

}  // namespace zelvar
