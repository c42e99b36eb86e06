#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <optional>

#include "data/history_record.h"

namespace zelvar {

// Runs SP_INSERE_HISTORICO for one row in a transaction of its own, committed at once.
// Returns OUTNUMACESSO, or empty on failure with the reason in `error`.
std::optional<int> insertHistory(QSqlDatabase db, const HistoryRecord& r, QString* error = nullptr);

// Runs SP_INSERE_HISTORICO for every row, in order, in one transaction committed once.
// Returns each row's OUTNUMACESSO; empty when anything failed, in which case nothing was
// written (the transaction is rolled back) and the reason is in `error`.
std::optional<QList<int>> insertHistoryGroup(QSqlDatabase db, const QList<HistoryRecord>& rows,
                                             QString* error = nullptr);

}  // namespace zelvar
