#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>
#include <optional>

#include "data/history_record.h"

namespace zelvar {

// SP_INSERE_HISTORICO with its 17 inputs as parameters, and one row's values for them in
// that order: IN_CODHORARIO from the state and the schedule, a vehicle of 0 as null.
const QString& historyInsertStatement();
QVariantList historyInsertValues(const HistoricoPassagem& r);

// Runs SP_INSERE_HISTORICO for one row in a transaction of its own, committed at once.
// Returns OUTNUMACESSO, or empty on failure with the reason in `error`.
std::optional<int> insertHistory(QSqlDatabase db, const HistoricoPassagem& r,
                                 QString* error = nullptr);

// Runs SP_INSERE_HISTORICO for every row, in order, in one transaction committed once.
// Returns each row's OUTNUMACESSO; empty when anything failed, in which case nothing was
// written (the transaction is rolled back) and the reason is in `error`.
// For writers that hold a transaction of their own: prepares `q` (on that transaction's
// connection) for SP_INSERE_HISTORICO, then runs it for one row; the access number, or
// empty with the reason in `error`. Nothing is committed or rolled back.
bool prepareHistoryInsert(QSqlQuery& q);
std::optional<int> runHistoryInsert(QSqlQuery& q, const HistoricoPassagem& r,
                                    QString* error = nullptr);

std::optional<QList<int>> insertHistoryGroup(QSqlDatabase db, const QList<HistoricoPassagem>& rows,
                                             QString* error = nullptr);

}  // namespace zelvar
