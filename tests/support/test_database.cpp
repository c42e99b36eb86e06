#include "support/test_database.h"

#include <QAtomicInteger>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSqlError>

#include <map>

#include "dbadmin/database_creator.h"
#include "dbadmin/db_scripts.h"
#include "support/paths.h"

#if defined(__SANITIZE_ADDRESS__)
// The Firebird client keeps the character-set converters it opens on attach (iconv) for
// the life of the process; not ours to free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfbclient.so\n";
}
#endif

namespace zelvar::test {
namespace {

// One built template per content kind and per version of the scripts, kept in the build
// tree so that the many test processes of a ctest run (one per test) build it once.
struct Template {
    QString path;
    QString error;
};

QString scriptsFingerprint(const QString& scriptsDir) {
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (const QString& name : kSchemaScripts + QStringList{kDemoScript}) {
        QFile file(QDir(scriptsDir).filePath(name));
        if (file.open(QIODevice::ReadOnly)) hash.addData(file.readAll());
    }
    return QString::fromLatin1(hash.result().toHex().left(12));
}

Template buildTemplate(TestDatabase::Content content) {
    Template t;
    const QString scriptsDir = QDir(kSourceDir).filePath("db");
    const bool demo = content == TestDatabase::Content::Demo;
    QDir cache(QDir(kBinDir).filePath("../test-databases"));
    if (!cache.mkpath(".")) {
        t.error = "cannot create " + cache.path();
        return t;
    }
    const QString target = cache.filePath(
        QString("%1-%2.fdb").arg(demo ? "demo" : "empty").arg(scriptsFingerprint(scriptsDir)));
    if (QFileInfo::exists(target)) {
        t.path = target;
        return t;
    }
    // Built aside and moved in whole, so a parallel test never copies a half-built file.
    QTemporaryDir work(cache.filePath("build-XXXXXX"));
    if (!work.isValid()) {
        t.error = "cannot create a folder in " + cache.path();
        return t;
    }
    CreateOptions options;
    options.path = work.filePath("template.fdb");
    options.scriptsDir = scriptsDir;
    options.demo = demo;
    options.forcedWrites = false;
    const AdminResult r = createDatabase(options);
    if (!r) {
        t.error = r.error;
        return t;
    }
    // Another process may have won the race; its file is as good as ours.
    if (!QFile::rename(options.path, target) && !QFileInfo::exists(target)) {
        t.error = "cannot store the template database " + target;
        return t;
    }
    // Templates of older scripts are of no further use.
    const QString kind = demo ? "demo-*.fdb" : "empty-*.fdb";
    for (const QString& stale : cache.entryList({kind}, QDir::Files))
        if (cache.filePath(stale) != target) QFile::remove(cache.filePath(stale));
    t.path = target;
    return t;
}

const Template& templateFor(TestDatabase::Content content) {
    static QMutex mutex;
    static std::map<TestDatabase::Content, Template> templates;
    QMutexLocker lock(&mutex);
    auto found = templates.find(content);
    if (found == templates.end()) found = templates.emplace(content, buildTemplate(content)).first;
    return found->second;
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
