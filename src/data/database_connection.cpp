/*
 * Sets up named Firebird connections from settings that were read earlier, and describes their
 * target in words. Preparing is separate from opening, so a caller can open at once or hand the
 * prepared connection to code that opens it elsewhere. Qt keeps the connection under its name, and
 * the returned object is a handle to it.
 */
#include "data/database_connection.h"

#include <QSqlError>

#include "data/db_helpers.h"

namespace zelvar {

QSqlDatabase prepareDatabase(const QString& connectionName, const DatabaseSettings& settings,
                             QString* error) {
    // Settings that could not be read stop here, before a connection is registered under the name.
    if (!settings.problem.isEmpty()) {
        if (error) *error = settings.problem;
        return {};
    }
    // Adding a name twice would replace the existing connection, so a known one is fetched
    // instead; `false` keeps Qt from opening it during the fetch.
    QSqlDatabase db =
        QSqlDatabase::contains(connectionName)
            ? QSqlDatabase::database(connectionName, false)
            : QSqlDatabase::addDatabase(QString::fromLatin1(kFirebirdDriver), connectionName);
    if (!db.isValid()) {
        if (error) *error = QStringLiteral("driver QIBASE indisponível");
        return {};
    }
    // A reused connection may still be open, and new settings take effect only at the next open.
    db.close();
    // The client library reads "host/port:file" itself; a plain path opens the embedded
    // engine. The driver always speaks SQL dialect 3.
    db.setDatabaseName(settings.location.path);
    db.setUserName(settings.credentials.user);
    db.setPassword(settings.credentials.password);
    QString options = QStringLiteral("ISC_DPB_LC_CTYPE=%1").arg(QLatin1String(kCharacterSet));
    if (!settings.role.isEmpty())
        options += QStringLiteral(";ISC_DPB_SQL_ROLE_NAME=") + settings.role;
    db.setConnectOptions(options);
    return db;
}

bool openDatabase(const QString& connectionName, const DatabaseSettings& settings, QString* error) {
    QSqlDatabase db = prepareDatabase(connectionName, settings, error);
    // prepareDatabase has already put the reason in `error`.
    if (!db.isValid()) return false;
    if (db.open()) return true;
    if (error) *error = databaseErrorText(db.lastError());
    return false;
}

// Port 0 means none was given and is left out. The text names where the credentials came from, not
// the user or the password.
QString describeDatabase(const DatabaseSettings& settings) {
    const auto& loc = settings.location;
    QString text =
        loc.remote ? QStringLiteral("servidor %1%2, arquivo %3")
                         .arg(loc.host, loc.port ? QStringLiteral("/%1").arg(loc.port) : QString(),
                              loc.file)
                   : QStringLiteral("arquivo local %1").arg(loc.file);
    if (!settings.credentials.source.isEmpty())
        text += QStringLiteral(", usuário de %1").arg(settings.credentials.source);
    return text;
}

}  // namespace zelvar
