#pragma once

#include <QString>
#include <QtGlobal>

namespace zelvar {

// The service manager's side of running as a systemd unit. Every call does nothing when
// the process was not started by systemd (or was built without libsystemd), so the same
// program runs by hand, in tests and as a unit.
namespace systemd {

// Started by systemd with a notification socket (Type=notify).
bool underServiceManager();
// The standard output or error goes to the journal (systemd's JOURNAL_STREAM names it).
bool outputIsJournal();

void notifyReady(const QString& status);
void notifyStatus(const QString& status);
void notifyStopping();
void notifyWatchdog();
// Half the unit's WatchdogSec, in milliseconds; 0 when no watchdog is asked for.
int watchdogPingIntervalMs();

// One log line to the journal with its category as the field ZELVAR_CATEGORY and the
// level as its priority.
void sendToJournal(const QString& message, const char* category, QtMsgType level);

}  // namespace systemd
}  // namespace zelvar
