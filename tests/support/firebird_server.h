#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace zelvar::test {

// A Firebird 3 server of the test's own: the installed server program run from a
// temporary folder with its own configuration, security database (SYSDBA with a password
// made up for the run), lock folder and loopback port. No system service is touched; the
// server stops when the object goes.
//
//   PrivateFirebirdServer fb;
//   if (!fb.available()) SKIP_OR_FAIL_WITHOUT_SERVER(fb);
//   ASSERT_TRUE(fb.start()) << fb.error().toStdString();
//   fb.location("site.fdb")   // "127.0.0.1/PORT:/tmp/.../db/site.fdb"
class PrivateFirebirdServer {
  public:
    PrivateFirebirdServer();
    ~PrivateFirebirdServer();
    PrivateFirebirdServer(const PrivateFirebirdServer&) = delete;
    PrivateFirebirdServer& operator=(const PrivateFirebirdServer&) = delete;

    // False (with the reason in error()) when the server program is not installed.
    bool available() const { return !program_.isEmpty(); }
    QString error() const { return error_; }

    // Prepares the folder on first call, then starts the server and waits until it
    // accepts connections. Also starts it again after stop(), on the same port.
    bool start();
    // Stops the server process at once (SIGKILL): clients lose their connections.
    void stop();
    bool running() const { return process_.state() != QProcess::NotRunning; }
    // Freezes the server process (SIGSTOP): its connections stay open and nothing on them
    // answers until resume() (SIGCONT). False when it is not running.
    bool pause();
    bool resume();
    qint64 processId() const { return process_.processId(); }

    quint16 port() const { return port_; }
    QString user() const { return QStringLiteral("SYSDBA"); }
    QString password() const { return password_; }
    // The folder of the databases (on this machine, as the server sees it).
    QString databaseFolder() const;
    // "127.0.0.1/PORT:FOLDER/file": the connection string of a database of this server.
    QString location(const QString& fileName) const;
    // The environment of a client program logging in as SYSDBA (ISC_USER, ISC_PASSWORD).
    QProcessEnvironment clientEnvironment() const;

  private:
    bool prepare();
    bool runIsql(const QString& script, const QStringList& args);
    QProcessEnvironment serverEnvironment() const;
    bool waitForPort(int timeoutMs) const;

    QString program_;
    QTemporaryDir dir_;
    QProcess process_;
    quint16 port_ = 0;
    QString password_;
    bool prepared_ = false;
    QString error_;
};

// Where the server program is missing the test is skipped, unless the environment sets
// ZELVAR_REQUIRE_FIREBIRD_SERVER (CI does): then it fails.
#define SKIP_OR_FAIL_WITHOUT_SERVER(fb)                                  \
    do {                                                                 \
        if (qEnvironmentVariableIsSet("ZELVAR_REQUIRE_FIREBIRD_SERVER")) \
            GTEST_FAIL() << (fb).error().toStdString();                  \
        GTEST_SKIP() << (fb).error().toStdString();                      \
    } while (false)

}  // namespace zelvar::test
