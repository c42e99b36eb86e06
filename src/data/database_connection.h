#pragma once

#include <QSqlDatabase>
#include <QString>

#include "data/database_settings.h"

namespace zelvar {

inline constexpr const char* kFirebirdDriver = "QIBASE";
inline constexpr const char* kCharacterSet = "WIN1252";

// Adds (or reuses) the named Firebird connection and opens it with `settings`: the path
// as given (embedded for a plain file, server for host[/port]:file), WIN1252, dialect 3.
// The password is handed to the driver only; it is never part of `error`.
bool openDatabase(const QString& connectionName, const DatabaseSettings& settings,
                  QString* error = nullptr);

// The first half of openDatabase: adds (or reuses) the named connection, closes it and
// gives it `settings`, without opening it. An invalid QSqlDatabase, with the reason in
// `error`, when the settings are unusable or the driver is missing.
QSqlDatabase prepareDatabase(const QString& connectionName, const DatabaseSettings& settings,
                             QString* error = nullptr);

// A one-line description of where the connection goes, safe for the log.
QString describeDatabase(const DatabaseSettings& settings);

}  // namespace zelvar
