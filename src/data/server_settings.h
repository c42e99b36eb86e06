#pragma once

#include <QString>
#include <QStringList>

namespace zelvar {

// Everything the server takes from its own settings file (zelvar.ini in the home), read
// in one pass into values with their defaults. A value that cannot be used keeps its
// default and gets one line in the problems of its section, saying what was written and
// what is used instead. Values whose use may end the start (a port, an address) are kept
// as written: the part that opens the port says why it cannot.
struct ServerSettings {
    static constexpr int kDefaultConnectTimeoutSeconds = 10;
    static constexpr int kMaxConnectTimeoutSeconds = 300;
    static constexpr int kDefaultDecisionDeadlineMs = 1500;

    QString file;          // the file read
    bool exists = false;   // it exists (a missing file: every default)
    bool readable = true;  // it exists and could be read

    // [Connection]: the database login and how long one attach may take.
    struct Connection {
        QString user;
        QString password;
        QString role;
        QString connectTimeoutText;  // as written, trimmed
        int connectTimeoutSeconds = kDefaultConnectTimeoutSeconds;
        QStringList problems;  // said by the data module when it attaches
    } connection;

    // [Database] DecisionDeadlineMs: how long an online decision may wait for the
    // database (100 ms to 60 s).
    QString decisionDeadlineText;
    int decisionDeadlineMs = kDefaultDecisionDeadlineMs;
    // [Database] DecisionConnections: how many connections decide side by side (1 to 16).
    static constexpr int kDefaultDecisionConnections = 2;
    static constexpr int kMaxDecisionConnections = 16;
    QString decisionConnectionsText;
    int decisionConnections = kDefaultDecisionConnections;

    // [Log] Trace: the trace category on.
    bool trace = false;

    // [Link]
    QString traceTerminals;        // TraceTerminals, as written
    QString captureTerminals;      // CaptureTerminals, as written
    QString siteKey;               // SiteKey, the key itself (older sites)
    QString siteKeyFile;           // SiteKeyFile, relative to the home
    bool allowUnverified = false;  // AllowUnverifiedTerminals
    QString listenAddress;         // ListenAddress, as written

    // [Health] Port and [Console] Port, Address, Certificate, Key, as written.
    // [Control] ListenAddress: the command port on that address only, as written.
    QString controlListenAddress;
    QString healthPort;
    QString consolePort;
    QString consoleAddress;
    QString consoleCertificate;
    QString consoleKey;

    // [MainApp] NotificationFolder; empty: the home folder.
    QString notificationFolder;

    // Values of the sections other than [Connection] replaced by their default.
    QStringList problems;

    static ServerSettings read(const QString& file);
};

}  // namespace zelvar
