#pragma once

#include <QString>
#include <optional>

namespace zelvar {

class CommandServer;
class EventLog;
class HealthServer;
class HomeLock;
class TDMTop;
class TcpMainAppChannel;
class UserInterface;

// Exit codes of a start that cannot go on (docs/operations.md).
inline constexpr int kExitNoDatabase = 1;
inline constexpr int kExitAnotherServer = 3;
inline constexpr int kExitHomeNotLockable = 4;

// Why the server does not start, for the operator, and the code it exits with.
struct StartRefusal {
    QString text;
    int exitCode = 0;
};

// One server per home: takes the home folder's lock (kept for the life of `lock`). Empty
// when taken.
std::optional<StartRefusal> reserveHome(HomeLock& lock);

// Steps of the server's start that read settings and open a port; each says in the log
// what it did or why it could not, and the server starts either way.

// The command port: general setting PORTACONTROLADOR plus 1, serving this computer and the
// main application's address (IPCONTROLADOR) only; the status channel goes to the main
// application's own port.
void openCommandPort(TDMTop& dm, CommandServer& comandos, TcpMainAppChannel& portix,
                     UserInterface& ui, EventLog& log);

// /health and /metrics on loopback when [Health] Port of the server's own settings is set;
// the loop's heartbeat feeds the service manager's watchdog when the unit asks for one.
void startHealthEndpoint(HealthServer& saude, const QString& arquivoProprio, EventLog& log);

}  // namespace zelvar
