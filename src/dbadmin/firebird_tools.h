#pragma once

#include <QString>
#include <QStringList>

#include "dbadmin/admin_result.h"

namespace zelvar {

// The Firebird command-line tools that build a database: isql-fb runs the scripts, gfix
// switches forced writes (off while building, which is several times faster, and on
// again for the finished file).
class FirebirdTools {
  public:
    // Looks the tools up on PATH, then in the usual install folders.
    FirebirdTools();

    bool hasIsql() const { return !isql_.isEmpty(); }
    QString isqlPath() const { return isql_; }

    // Runs a script file with isql, stopping at the first error.
    AdminResult runScript(const QString& scriptPath) const;
    // Forced writes on or off; does nothing (and succeeds) when gfix is not installed.
    AdminResult setForcedWrites(const QString& databasePath, bool on) const;

  private:
    AdminResult run(const QString& program, const QStringList& args) const;

    QString isql_;
    QString gfix_;
};

// True for "host:file" and "host/port:file", a database reached through a Firebird server
// (the same reading as the server's settings: a host of one letter is a drive letter).
bool isServerLocation(const QString& path);

// A text as a quoted SQL string literal (for isql's CREATE DATABASE and INPUT, which take
// no parameters).
QString sqlQuoted(const QString& text);

}  // namespace zelvar
