#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>

namespace zelvar::test {

// A fresh embedded access-control database for one test, built from db/. A template
// (empty or demo) is built once per version of the scripts and kept in the build tree
// (build-*/test-databases, forced writes off); every TestDatabase gets its own copy in
// its own temporary folder, so tests never see each other's rows.
//
//   TestDatabase db(TestDatabase::Content::Demo);
//   ASSERT_TRUE(db.isValid()) << db.error();
//   QSqlDatabase conn = db.open();   // QIBASE, closed with the TestDatabase
class TestDatabase {
  public:
    enum class Content { Empty, Demo };

    explicit TestDatabase(Content content = Content::Empty);
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    bool isValid() const { return error_.isEmpty(); }
    QString error() const { return error_; }
    // The database file (a plain path: opened embedded).
    QString path() const { return path_; }
    // The folder the file lives in, free for the test's own files.
    QString dir() const { return dir_.path(); }

    // A QIBASE connection to this database (character set WIN1252, dialect 3, like the
    // server's), opened on first call and closed when the TestDatabase goes.
    QSqlDatabase open();

  private:
    QTemporaryDir dir_;
    QString path_;
    QString error_;
    QString connectionName_;
};

}  // namespace zelvar::test
