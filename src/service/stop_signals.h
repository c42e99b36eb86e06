#pragma once

#include <functional>

class QCoreApplication;

namespace zelvar {

// SIGTERM and SIGINT (stop), SIGUSR1 (report the driver's figures) and SIGHUP (reload the
// settings that can change at run time) reach the event loop through a socket pair, so
// their work runs in order on the one thread. Installed after the database is attached, so
// they replace the database client's own handlers. `stop` runs once; false when the
// handlers could not be installed.
struct StopSignalHandlers {
    std::function<void()> stop;
    std::function<void()> report;
    std::function<void()> reload;
};
bool installStopSignals(QCoreApplication& app, StopSignalHandlers handlers);

}  // namespace zelvar
