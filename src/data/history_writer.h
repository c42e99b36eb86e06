#pragma once

#include <QSqlDatabase>
#include <QString>
#include <optional>

#include "data/history_record.h"

namespace zelvar {

// Runs SP_INSERE_HISTORICO for one row in a transaction of its own, committed at once.
// Returns OUTNUMACESSO, or empty on failure with the reason in `error`.
std::optional<int> insertHistory(QSqlDatabase db, const HistoryRecord& r, QString* error = nullptr);

}  // namespace zelvar
