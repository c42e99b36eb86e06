#include "dbadmin/database_creator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "dbadmin/db_scripts.h"
#include "dbadmin/firebird_tools.h"
#include "dbadmin/index_statistics.h"
#include "dbadmin/site_generator.h"
#include "dbadmin/site_key.h"

namespace zelvar {
namespace {

AdminResult writeFile(const QString& path, const QString& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) < 0)
        return AdminResult::failure(
            QString("não foi possível gravar %1: %2").arg(path, file.errorString()));
    return AdminResult::success();
}

// The scripts are UTF-8 text; the database stores WIN1252.
QString header() {
    return "SET NAMES UTF8;\n";
}

AdminResult build(const CreateOptions& options, const FirebirdTools& tools,
                  const QTemporaryDir& work, bool& created) {
    const QString createScript = work.filePath("create.sql");
    AdminResult r =
        writeFile(createScript, header() + "CREATE DATABASE " + sqlQuoted(options.path) +
                                    " PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1252;\n");
    if (r) r = tools.runScript(createScript);
    if (!r) return r;
    created = true;

    if (!(r = tools.setForcedWrites(options.path, false))) return r;
    QString fill = header() + "CONNECT " + sqlQuoted(options.path) + ";\n";
    QStringList scripts = kSchemaScripts;
    if (options.demo) scripts << kDemoScript;
    for (const QString& name : scripts) {
        const QString file = QDir(options.scriptsDir).filePath(name);
        if (!QFileInfo::exists(file))
            return AdminResult::failure(QString("script do banco ausente: %1").arg(file));
        fill += "INPUT " + sqlQuoted(QFileInfo(file).absoluteFilePath()) + ";\n";
    }
    const QString fillScript = work.filePath("fill.sql");
    if (!(r = writeFile(fillScript, fill))) return r;
    if (!(r = tools.runScript(fillScript))) return r;

    if (options.terminals > 0 && !(r = generateTerminals(options.path, options.terminals)))
        return r;
    if (options.people > 0 && !(r = generatePeople(options.path, options.people))) return r;
    // Measured on the rows just written, so the first queries of a generated site are
    // planned for its size.
    if (!(r = refreshIndexStatistics(options.path))) return r;
    return options.forcedWrites ? tools.setForcedWrites(options.path, true)
                                : AdminResult::success();
}

bool dropDatabase(const FirebirdTools& tools, const QTemporaryDir& work, const QString& path) {
    const QString script = work.filePath("drop.sql");
    return writeFile(script, header() + "CONNECT " + sqlQuoted(path) + ";\nDROP DATABASE;\n") &&
           tools.runScript(script);
}

}  // namespace

AdminResult createDatabase(const CreateOptions& options) {
    if (options.path.isEmpty())
        return AdminResult::failure("nenhum caminho de banco de dados informado");
    // On a server the file is the server's: it refuses to create over an existing one.
    const bool onServer = isServerLocation(options.path);
    if (!onServer && QFileInfo::exists(options.path))
        return AdminResult::failure(
            QString("%1 já existe e não foi alterado (escolha outro caminho ou remova-o)")
                .arg(options.path));
    if (options.people < 0 || options.terminals < 0)
        return AdminResult::failure(
            "as quantidades de pessoas e de terminais não podem ser negativas");
    if (options.scriptsDir.isEmpty() ||
        !QFileInfo::exists(QDir(options.scriptsDir).filePath(kSchemaScripts.first())))
        return AdminResult::failure(
            "scripts do banco (db/schema.sql) não encontrados; indique a pasta deles em "
            "ZELVAR_DB_SCRIPTS");
    const QFileInfo target(options.path);
    if (!onServer && !target.absoluteDir().exists())
        return AdminResult::failure(
            QString("a pasta %1 não existe").arg(target.absoluteDir().path()));

    const FirebirdTools tools;
    QTemporaryDir work;
    if (!work.isValid())
        return AdminResult::failure("não foi possível criar uma pasta temporária: " +
                                    work.errorString());
    bool created = false;
    AdminResult r = build(options, tools, work, created);
    // A new site gets a key of its own beside its database, so no terminal is taken on
    // its word alone. The folder of a database on a server is the server's, not the
    // Zelvar server's home: there the key is left to the site's own setup.
    if (r && !onServer) r = ensureSiteKey(target.absolutePath());
    if (!r && created) {
        // It did not exist before: ours, half-built.
        if (!onServer)
            QFile::remove(options.path);
        else if (!dropDatabase(tools, work, options.path))
            r.error +=
                QString(" (o banco incompleto %1 ficou no servidor; remova-o)").arg(options.path);
    }
    return r;
}

}  // namespace zelvar
