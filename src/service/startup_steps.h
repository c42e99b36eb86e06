#pragma once

#include <QHostAddress>
#include <QString>
#include <optional>

#include "control/peer_allow_list.h"
#include "data/server_settings.h"
#include "service/home_lock.h"

namespace zelvar {

class CommandServer;
class EventLog;
class HealthServer;
class TDMTop;
class TcpMainAppChannel;
class UserInterface;
class VexaLinkServer;
class WebConsole;

// Exit codes of a start that cannot go on (docs/operations.md).
inline constexpr int kExitNoDatabase = 1;
inline constexpr int kExitAnotherServer = 3;
inline constexpr int kExitHomeNotLockable = 4;
// A port the server must open (the command port, the health port, the terminal port of a
// start with --start) did not open, or its setting cannot be used.
inline constexpr int kExitPortUnavailable = 5;

// Why the server does not start, for the operator, and the code it exits with.
struct StartRefusal {
    QString text;
    int exitCode = 0;
};

// One server per home: takes the home folder's lock (kept for the life of `lock`). Empty
// when taken.
std::optional<StartRefusal> reserveHome(HomeLock& lock);
// Why a home whose lock gave `outcome` (acquired or probed) cannot be served; empty when
// it can.
std::optional<StartRefusal> homeRefusal(const HomeLock& lock, HomeLock::Outcome outcome);

// [Health] Port of the server's own settings in `port`: 0 when unset (nothing listens).
// The refusal when it is not a port.
std::optional<StartRefusal> readHealthPort(const ServerSettings& proprio, quint16* port);

// [Link] ListenAddress as the terminal port's address in `address` (every address when
// empty). The refusal when it is not an address.
std::optional<StartRefusal> readListenAddress(const QString& texto, const QString& arquivoProprio,
                                              QHostAddress* address);

// Who the command port serves: this computer and the main application's address
// IPCONTROLADOR (a host name is looked up now). `problem` says why a non-empty
// IPCONTROLADOR adds nobody; empty otherwise.
PeerAllowList commandPortAllowList(const QString& ipControlador, QString* problem);

// Steps of the server's start that read settings and open a port; each says in the log
// what it did, or returns why the server cannot start (one line naming the port and the
// reason).

// The command port: general setting PORTACONTROLADOR plus 1, serving this computer and the
// main application's address (IPCONTROLADOR) only; the status channel goes to the main
// application's own port.
std::optional<StartRefusal> openCommandPort(TDMTop& dm, CommandServer& comandos,
                                            TcpMainAppChannel& portix, EventLog& log);
// [Control] ListenAddress: the command port on that address instead (two servers of a
// pair on one computer); the peers allowed stay the same.
std::optional<StartRefusal> readCommandListenAddress(const QString& arquivoProprio,
                                                     const ServerSettings& proprio,
                                                     CommandServer& comandos);

// /health and /metrics on loopback when [Health] Port of the server's own settings is set;
// the loop's heartbeat feeds the service manager's watchdog when the unit asks for one.
std::optional<StartRefusal> startHealthEndpoint(HealthServer& saude, const ServerSettings& proprio,
                                                EventLog& log);

// The section [Console] of the server's own settings: Port (nothing set: no console),
// Address (127.0.0.1 unless set), Certificate and Key (PEM files, relative to the home;
// both or neither: TLS). Empty when there is no console to open.
struct ConsoleSettings {
    quint16 port = 0;
    QHostAddress address{QHostAddress::LocalHost};
    QString certificate;
    QString key;
};
std::optional<StartRefusal> readConsoleSettings(const QString& home, const ServerSettings& proprio,
                                                ConsoleSettings* settings);

// What the log (and the site check) says of a console without users.
QString noConsoleUsersText(const QString& home);

// The web console when [Console] Port is set: its users from HOME/console-users, TLS when
// a certificate is given, listening on its address. Says in the log where it is.
std::optional<StartRefusal> startWebConsole(WebConsole& console, const ConsoleSettings& settings,
                                            const QString& home, EventLog& log);

// The section [Link] of the server's own settings given to the terminal link: the site
// key, whether unverified terminals are let in, the address the terminal port listens on.
std::optional<StartRefusal> applyLinkSettings(VexaLinkServer& link, const QString& home,
                                              const ServerSettings& proprio, EventLog& log);

}  // namespace zelvar
