/*
 * Opens a separately named connection and keeps only its name, so Qt's registry holds the
 * connection itself. A failure to open is told through isOpen() and error(), not by an exception.
 */
#include "dbadmin/admin_connection.h"

#include <QAtomicInteger>
#include <QSqlError>

namespace zelvar {
namespace {
// Gives each object its own name; addDatabase with a name already in use would replace that
// connection.
QAtomicInteger<int> connectionCounter;
}

AdminConnection::AdminConnection(const QString& path)
    : name_(QString("zelvar-admin-%1").arg(connectionCounter.fetchAndAddRelaxed(1))) {
    if (!QSqlDatabase::isDriverAvailable("QIBASE")) {
        error_ = "o driver Firebird do Qt (QIBASE) não está instalado";
        return;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase("QIBASE", name_);
    db.setDatabaseName(path);
    const QString user = qEnvironmentVariable("ISC_USER");
    db.setUserName(user.isEmpty() ? QString("SYSDBA") : user);
    db.setPassword(qEnvironmentVariable("ISC_PASSWORD"));
    db.setConnectOptions("ISC_DPB_LC_CTYPE=UTF8;ISC_DPB_SQL_DIALECT=3");
    open_ = db.open();
    if (!open_) error_ = QString("não foi possível abrir %1: %2").arg(path, db.lastError().text());
}

AdminConnection::~AdminConnection() {
    {
        // The false stops Qt from opening the connection just to close it. The inner block ends
        // this handle's life before removeDatabase, which warns if a connection is still in use.
        QSqlDatabase db = QSqlDatabase::database(name_, false);
        if (db.isOpen()) db.close();
    }
    QSqlDatabase::removeDatabase(name_);
}

QSqlDatabase AdminConnection::database() const {
    return QSqlDatabase::database(name_, false);
}

}  // namespace zelvar
