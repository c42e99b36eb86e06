/*
 * Tries candidate folders in order and returns the first one that holds the first schema script,
 * as an absolute path.
 */
#include "dbadmin/db_scripts.h"

#include <QDir>
#include <QFileInfo>

namespace zelvar {

QString findScriptsDir(const QString& programDir) {
    QStringList candidates;
    const QString fromEnv = qEnvironmentVariable("ZELVAR_DB_SCRIPTS");
    if (!fromEnv.isEmpty()) candidates << fromEnv;
    const QDir dir(programDir);
    candidates << dir.filePath("db") << dir.filePath("../db") << dir.filePath("../../db")
               << dir.filePath("../share/zelvar/db");
    // A folder named in the environment but without that script is passed over, and the search
    // goes on.
    for (const QString& candidate : candidates) {
        if (QFileInfo::exists(QDir(candidate).filePath(kSchemaScripts.first())))
            return QDir(candidate).absolutePath();
    }
    return {};
}

}  // namespace zelvar
