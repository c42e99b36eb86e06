#pragma once

#include <QString>

#include "dbadmin/admin_result.h"

namespace zelvar {

struct CreateOptions {
    QString path;        // the new database file
    QString scriptsDir;  // folder with schema.sql, procedures.sql, demo.sql
    bool demo = false;   // fill the demo site
    int people = 0;      // generated people on top
    int terminals = 0;   // generated terminals on top
    // Forced writes of the finished file: on for a site (a committed passage survives a
    // power cut); off suits throw-away test databases.
    bool forcedWrites = true;
};

// Builds a new access-control database from the scripts. Never touches an existing
// file; a database left half-built by a failure is removed.
AdminResult createDatabase(const CreateOptions& options);

}  // namespace zelvar
