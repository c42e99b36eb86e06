#pragma once

#include <QString>
#include <optional>

class QCoreApplication;

namespace zelvar {

// What the command line asks of the server (apps/zelvar reads it).
struct ServerOptions {
    QString home;
    bool headless = false;
    bool minimizado = false;
    bool debug = false;
    bool iniciar = false;  // --start: communication starts at once
    std::optional<QString> traceLink;
    std::optional<QString> captureLink;
    QString screenshot;  // render the window to this file after start-up and end
};

// The server's start and run: the exception report, the log and its outputs, the home's
// lock, the offline folder, then the parts in their order (service/server_assembly.h),
// the window or the headless interface, the ports, the signals; then the event loop until
// the server stops. A start that cannot go on is said (a box with a window, a log line
// without) and ends with its exit code. Returns the exit code of a start refused before
// the database was attached; otherwise the process ends inside.
int runServer(QCoreApplication& app, const ServerOptions& options, const QString& nomeExe);

// Ends the process with `codigo` once every log line is out, without the destructors of
// static objects: after a signal the embedded database engine does not return from
// detaching, and an attempt to attach that outlived its time-out may still be inside the
// client library.
[[noreturn]] void endProcess(int codigo);

}  // namespace zelvar
