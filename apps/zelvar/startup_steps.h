#pragma once

#include <QString>

namespace zelvar {

class CommandServer;
class EventLog;
class HealthServer;
class TDMTop;
class TcpMainAppChannel;
class UserInterface;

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
