#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

namespace zelvar {

// Runs one read of the rules around the database, its values bound in order to the "?"
// markers. Throws (std::runtime_error with the database's text) when it cannot: each rule
// decides what a failure of its own means for the access.
QSqlQuery consultar(const QSqlDatabase& db, const QString& sql, const QVariantList& valores = {});

}  // namespace zelvar
