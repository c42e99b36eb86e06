#pragma once

#include <QString>
#include <QStringList>

namespace zelvar {

// The schema version the scripts of db/ build (VERSAO_ESQUEMA); bump both together.
inline constexpr int kSchemaVersion = 4;

// The database scripts, in the order they run.
inline const QStringList kSchemaScripts = {"schema.sql", "procedures.sql"};
inline const QString kDemoScript = "demo.sql";
// The script that brings a database of version `version - 1` to `version`
// (upgrade-2.sql, ...); procedures.sql runs after the last one.
inline QString upgradeScriptName(int version) {
    return QString("upgrade-%1.sql").arg(version);
}

// Finds the folder holding the database scripts: the environment variable
// ZELVAR_DB_SCRIPTS, then db/ beside or above the program's folder (build trees and
// installs), then share/zelvar/db. Empty when none holds schema.sql.
QString findScriptsDir(const QString& programDir);

}  // namespace zelvar
