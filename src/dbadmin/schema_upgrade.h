#pragma once

#include <QString>

#include "dbadmin/admin_result.h"

namespace zelvar {

// What an upgrade did, for the person who ran it.
struct UpgradeOutcome {
    AdminResult result;
    int fromVersion = 0;
    int toVersion = 0;
};

// Brings the database at `path` (a file, or host/port:file on a server) to the schema
// this build expects: the upgrade scripts from its version on, in order, then the
// procedures again (also on a current database); a database of a newer version,
// or one without a version marker, is refused untouched. Each script commits its own
// version row last, so an upgrade cut short is resumed by running it again.
UpgradeOutcome upgradeDatabase(const QString& path, const QString& scriptsDir);

}  // namespace zelvar
