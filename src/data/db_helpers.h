#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QVariantList>

namespace zelvar {

// ExecutaComando: runs one statement that returns no rows, its values bound in order to
// the "?" markers, then ForceCommit. False on any failure; nothing is shown.
bool ExecutaComando(const QString& pSQL, const QVariantList& valores, QSqlDatabase db,
                    QString* error = nullptr);

// ExecutaComandoTransacao: the same inside an explicit transaction, committed on success
// and rolled back on failure.
bool ExecutaComandoTransacao(const QString& pSQL, const QVariantList& valores, QSqlDatabase db,
                             QString* error = nullptr);

// ForceCommit: ends whatever work the driver keeps pending on the connection, so that a
// row just written is visible to the main application. Errors are swallowed.
void ForceCommit(QSqlDatabase db);

// The database's own text of a failure, set apart as a library's: "Firebird: violation of
// PRIMARY or UNIQUE KEY constraint ...", or Qt's driver text when Firebird gave none.
QString databaseErrorText(const QSqlError& error);

// True when the connection answers a trivial query.
bool databaseAnswers(const QSqlDatabase& db);

}  // namespace zelvar
