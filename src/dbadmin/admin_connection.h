#pragma once

#include <QSqlDatabase>
#include <QString>

namespace zelvar {

// A Qt SQL connection (QIBASE) of its own to one database, for the administrative tools
// and the tests; closed and removed when it goes out of scope. A plain file path opens
// the database embedded; host/port:file reaches a Firebird server. The user name and
// password come from ISC_USER / ISC_PASSWORD (SYSDBA when no user is set, which is all
// an embedded database asks for).
class AdminConnection {
  public:
    explicit AdminConnection(const QString& path);
    ~AdminConnection();
    AdminConnection(const AdminConnection&) = delete;
    AdminConnection& operator=(const AdminConnection&) = delete;

    bool isOpen() const { return open_; }
    QString error() const { return error_; }
    QSqlDatabase database() const;

  private:
    QString name_;
    bool open_ = false;
    QString error_;
};

}  // namespace zelvar
