/*
 * Brings an existing database to kSchemaVersion in place. upgradeDatabase reads the present
 * version through checkSchema, turns away a database it cannot place, gathers the scripts still
 * needed, runs them in order through isql and checks the schema again. A refusal before the first
 * script leaves the database as it was; a later failure does not undo the scripts that ran before
 * it.
 */
#include "dbadmin/schema_upgrade.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "dbadmin/db_scripts.h"
#include "dbadmin/firebird_tools.h"
#include "dbadmin/schema_check.h"

namespace zelvar {
namespace {

// Wraps the script in a small one that connects first and pulls it in by its absolute path. The
// wrapper's name is the same for each script, so it is overwritten every time and the calls must
// follow one another.
AdminResult runOnDatabase(const FirebirdTools& tools, const QTemporaryDir& work,
                          const QString& path, const QString& script) {
    const QString wrapper = work.filePath("upgrade.sql");
    QFile file(wrapper);
    const QString text = "SET NAMES UTF8;\nCONNECT " + sqlQuoted(path) + ";\nINPUT " +
                         sqlQuoted(QFileInfo(script).absoluteFilePath()) + ";\n";
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) < 0)
        return AdminResult::failure(
            QString("não foi possível gravar %1: %2").arg(wrapper, file.errorString()));
    // isql is another process: the buffered text must be in the file before it starts reading.
    file.close();
    return tools.runScript(wrapper);
}

}  // namespace

UpgradeOutcome upgradeDatabase(const QString& path, const QString& scriptsDir) {
    UpgradeOutcome outcome;
    const SchemaStatus status = checkSchema(path);
    // Both start at the version found, so an early return reports no change.
    outcome.fromVersion = outcome.toVersion = status.version;
    if (!status.opened) {
        outcome.result = AdminResult::failure("não foi possível abrir o banco: " + status.error);
        return outcome;
    }
    // Without a known starting version there is no telling which upgrade scripts apply.
    if (status.version <= 0) {
        outcome.result = AdminResult::failure(
            "o banco não tem a versão do esquema (VERSAO_ESQUEMA): não foi criado pelo "
            "zelvar-db e não foi alterado");
        return outcome;
    }
    if (status.version > kSchemaVersion) {
        outcome.result = AdminResult::failure(
            QString("o banco é da versão %1 do esquema, mais nova que a %2 deste programa; "
                    "não foi alterado")
                .arg(status.version)
                .arg(kSchemaVersion));
        return outcome;
    }
    // A current database still gets the procedures again: a release may mend one without
    // a new schema version.
    // Every script is there before the first runs: a half-applied chain is worse than none.
    QStringList scripts;
    // From version 1 to 3 this lists upgrade-2.sql and upgrade-3.sql, with procedures.sql added
    // after the loop. At version 3 the loop adds nothing.
    for (int v = status.version + 1; v <= kSchemaVersion; ++v)
        scripts << QDir(scriptsDir).filePath(upgradeScriptName(v));
    scripts << QDir(scriptsDir).filePath(kSchemaScripts.last());
    for (const QString& script : scripts) {
        if (!QFileInfo::exists(script)) {
            outcome.result = AdminResult::failure(
                QString("script do banco ausente: %1 (indique a pasta em ZELVAR_DB_SCRIPTS)")
                    .arg(script));
            return outcome;
        }
    }

    const FirebirdTools tools;
    QTemporaryDir work;
    if (!work.isValid()) {
        outcome.result = AdminResult::failure("não foi possível criar uma pasta temporária: " +
                                              work.errorString());
        return outcome;
    }
    for (int i = 0; i < scripts.size(); ++i) {
        const AdminResult r = runOnDatabase(tools, work, path, scripts[i]);
        if (!r) {
            outcome.result = AdminResult::failure(
                QString("%1: %2").arg(QFileInfo(scripts[i]).fileName(), r.error));
            return outcome;
        }
        // The last script is procedures.sql, which brings no new version and is not counted. From
        // version 1, i = 0 gives 2 and i = 1 gives 3, so a failure in between reports how far the
        // chain got.
        if (i < scripts.size() - 1) outcome.toVersion = status.version + i + 1;
    }
    // The version counted above is replaced by the one the database itself now holds, and scripts
    // that ran without error still fail the upgrade if the schema is not current.
    const SchemaStatus after = checkSchema(path);
    outcome.toVersion = after.version;
    if (!after.current())
        outcome.result =
            AdminResult::failure("depois dos scripts o banco continua " + describe(after));
    return outcome;
}

}  // namespace zelvar
