#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "data/general_settings.h"
#include "link/link_trace.h"

namespace zelvar {

class CommandServer;
class EventLog;
class MachineDriver;
class TDMTop;
class TcpMainAppChannel;
class VexaLinkServer;

// The settings a running server took once, at its start, and keeps until it is started
// again: where the database is and how it logs in, the ports and their addresses, the site
// key, the decision deadline, the notification folder. Secrets are kept as a digest only.
struct RestartOnlySettings {
    QString database;             // Portix.ini's database, as the log describes it
    QByteArray loginDigest;       // [Connection] User, Password, Role
    QString connectTimeout;       // [Connection] ConnectTimeout
    QString healthPort;           // [Health] Port
    QString console;              // [Console] Port, Address, Certificate, Key
    QString listenAddress;        // [Link] ListenAddress
    QString captureTerminals;     // [Link] CaptureTerminals
    QByteArray siteKeyDigest;     // the site key in use
    QString decisionDeadline;     // [Database] DecisionDeadlineMs
    QString decisionConnections;  // [Database] DecisionConnections
    QString notificationFolder;
    QString commandPort;                 // PORTACONTROLADOR + 1
    bool commandPortAnyAddress = false;  // IPCONTROLADOR names another computer
};

RestartOnlySettings readRestartOnlySettings(const QString& home, const QString& ownSettingsFile,
                                            const std::optional<GeneralSettings>& configs);

// One line per setting that differs from what the server started with: which, and that it
// waits for a restart (values said, except a secret's).
QStringList restartNeeded(const RestartOnlySettings& running, const RestartOnlySettings& now);

// SIGHUP: applies what can change while the server runs, and says what changed and what
// waits for a restart:
// - the log's trace and the frame trace ([Log] Trace, [Link] TraceTerminals; --debug and
//   --trace-link given on the command line keep their word);
// - the settings of the inspection draw and of the Orvalo question (also read again at each
//   start of communication);
// - who the command port serves (IPCONTROLADOR) and where the status channel goes.
// Everything runs on the event loop; the database is read through the loop's connection.
class SettingsReload {
  public:
    struct Parts {
        QString home;
        QString ownSettingsFile;
        EventLog& log;
        // Sets the logging rules again from the settings and the command line; returns the
        // terminals whose frames are traced and the setting's text.
        std::function<LinkTraceFilter(QString* traceTerminals)> traces;
        VexaLinkServer& link;
        CommandServer& comandos;
        TcpMainAppChannel& portix;
        TDMTop& dm;
        MachineDriver& driver;
    };

    // `traceTerminals`: the frame trace's setting in use at start.
    SettingsReload(Parts parts, QString traceTerminals);

    void reload();

  private:
    Parts p_;
    RestartOnlySettings running_;
    QString traceTerminals_;
    QString ipControlador_;
};

}  // namespace zelvar
