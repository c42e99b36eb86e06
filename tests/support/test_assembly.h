#pragma once

#include <QDir>
#include <QString>

#include "machine/driver.h"
#include "service/server_assembly.h"

namespace zelvar::test {

// The server takes the kind of its database from the file's name (DBACESSO.FDB,
// DBQUIMBEL.FDB); a test database is named otherwise and is the access-control kind, as
// a driver without these hooks takes it.
inline void accessControlDatabase(DriverHooks& hooks) {
    hooks.baseAcesso = {};
    hooks.baseMensalidades = {};
}

// The server's assembly for a home of a test: its zelvar.ini there, the main application
// told through `notifier` (nobody when null), never through a socket of the test's home.
inline ServerAssembly::Setup testSetup(const QString& home, EventLog& log,
                                       MainAppNotifier* notifier = nullptr) {
    return {.home = home,
            .ownSettingsFile = QDir(home).filePath(QStringLiteral("zelvar.ini")),
            .log = log,
            .notifier = notifier,
            .useNotificationSocket = false,
            .notificationFolder = {}};
}

}  // namespace zelvar::test
