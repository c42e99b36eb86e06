#include "support/test_database.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSqlError>

#include <map>
#include <memory>

#include "dbadmin/database_creator.h"
#include "support/paths.h"

namespace zelvar::test {
namespace {

// One built template per content kind, for the life of the test program.
struct Template {
    std::unique_ptr<QTemporaryDir> dir;
    QString path;
    QString error;
};

const Template& templateFor(TestDatabase::Content content) {
    static QMutex mutex;
    static std::map<TestDatabase::Content, Template> templates;
    QMutexLocker lock(&mutex);
    auto found = templates.find(content);
    if (found != templates.end()) return found->second;

    Template t;
    t.dir = std::make_unique<QTemporaryDir>();
    if (!t.dir->isValid()) {
        t.error = "cannot create a temporary folder: " + t.dir->errorString();
    } else {
        CreateOptions options;
        options.path = t.dir->filePath("template.fdb");
        options.scriptsDir = QDir(kSourceDir).filePath("db");
        options.demo = content == TestDatabase::Content::Demo;
        const AdminResult r = createDatabase(options);
        if (r)
            t.path = options.path;
        else
            t.error = r.error;
    }
    return templates.emplace(content, std::move(t)).first->second;
}

QAtomicInteger<int> connectionCounter;

}  // namespace

TestDatabase::TestDatabase(Content content) {
    // Embedded access asks for a user name only.
    if (qEnvironmentVariableIsEmpty("ISC_USER")) qputenv("ISC_USER", "SYSDBA");
    const Template& t = templateFor(content);
    if (!t.error.isEmpty()) {
        error_ = t.error;
        return;
    }
    if (!dir_.isValid()) {
        error_ = "cannot create a temporary folder: " + dir_.errorString();
        return;
    }
    path_ = dir_.filePath("access.fdb");
    if (!QFile::copy(t.path, path_)) error_ = "cannot copy the template database to " + path_;
}

TestDatabase::~TestDatabase() {
    if (connectionName_.isEmpty()) return;
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
        if (db.isOpen()) db.close();
    }
    QSqlDatabase::removeDatabase(connectionName_);
}

QSqlDatabase TestDatabase::open() {
    if (connectionName_.isEmpty()) {
        connectionName_ = QString("zelvar-test-db-%1").arg(connectionCounter.fetchAndAddRelaxed(1));
        QSqlDatabase db = QSqlDatabase::addDatabase("QIBASE", connectionName_);
        db.setDatabaseName(path_);
        db.setUserName("SYSDBA");
        db.setConnectOptions("ISC_DPB_LC_CTYPE=WIN1252;ISC_DPB_SQL_DIALECT=3");
    }
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    if (!db.isOpen() && !db.open())
        error_ = "cannot open the test database: " + db.lastError().text();
    return db;
}

}  // namespace zelvar::test
