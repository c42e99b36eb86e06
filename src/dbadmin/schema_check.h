#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include "dbadmin/db_scripts.h"
#include "dbadmin/index_statistics.h"

namespace zelvar {

struct SchemaStatus {
    bool opened = false;  // the database could be opened at all
    QString error;        // why not, when it could not
    int version = 0;      // VERSAO_ESQUEMA, 0 when absent
    QStringList missing;  // tables and procedures the server needs that are not there
    // Tables whose index statistics describe far fewer rows than they hold (advice only:
    // the schema can be current with them).
    QList<StaleStatistics> staleStatistics;
    bool current() const { return opened && version == kSchemaVersion && missing.isEmpty(); }
};

// Whether the database at `path` has the schema this build expects: the version marker
// and every table and procedure the server uses; and which index statistics are stale.
SchemaStatus checkSchema(const QString& path);
// The same over a connection already open (the server's own, with its login and time-out);
// only read.
SchemaStatus checkSchema(QSqlDatabase db);

// One-line verdict for people ("current (version 1)", "not current: ...").
QString describe(const SchemaStatus& status);

}  // namespace zelvar
