#pragma once

#include <QString>
#include <QStringList>

#include "data/server_settings.h"

namespace zelvar {

// Where the database lives, as given by "Portix.ini" (section "Config_BD", key
// "StringConexao"). A plain file path opens the database with the embedded engine;
// "host:file" or "host/port:file" goes to a Firebird server.
struct DatabaseLocation {
    QString path;  // the value as written, passed to the client library unchanged
    bool remote = false;
    QString host;  // empty for the embedded form
    int port = 0;  // 0 when not given
    QString file;  // the database file, on the server or local
};

DatabaseLocation parseDatabaseLocation(const QString& path);

// Database-kind flags, derived from the upper-cased path.
struct DatabaseFlags {
    bool dbAcesso = false;          // DBACESSO
    bool baseAcesso = false;        // BASE_ACESSO
    bool baseMensalidades = false;  // BASE_MENSALIDADES
};

DatabaseFlags databaseFlagsFor(const QString& path);

// Login for the database. Empty fields are left to the Firebird client, which then
// falls back to its ISC_USER / ISC_PASSWORD environment variables.
struct DatabaseCredentials {
    QString user;
    QString password;
    QString source;  // where the user name came from, for the log (never the password)
};

// How long one attempt to attach the database may take before it counts as failed
// ([Connection] ConnectTimeout, whole seconds). The client library itself would wait on a
// server that accepted the TCP connection and then fell silent for as long as TCP lets it.
inline constexpr int kDefaultConnectTimeoutSeconds = ServerSettings::kDefaultConnectTimeoutSeconds;
inline constexpr int kMaxConnectTimeoutSeconds = ServerSettings::kMaxConnectTimeoutSeconds;

// The settings that connect Zelvar to its database, read from the home folder:
// "Portix.ini" for the path and the section "[Connection]" of Zelvar's own settings file
// (User, Password, Role, ConnectTimeout) for the login and the connect time-out.
struct DatabaseSettings {
    DatabaseLocation location;
    DatabaseFlags flags;
    DatabaseCredentials credentials;
    QString role;
    int connectTimeoutSeconds = kDefaultConnectTimeoutSeconds;
    QString problem;       // why the settings are unusable; empty when they are fine
    QStringList warnings;  // values replaced by their default, for the log
};

inline constexpr const char* kPortixIniName = "Portix.ini";

// `ownSettingsFile` is the executable-named settings file (for instance
// "<home>/zelvar.ini"); it may be missing.
DatabaseSettings readDatabaseSettings(const QString& homeFolder, const QString& ownSettingsFile);

// Reads "CONFIG"/"ValidarRepetidosColeta" (false when missing) and writes the value back,
// so the key always exists afterwards.
bool readValidarRepetidosColeta(const QString& ownSettingsFile);

}  // namespace zelvar
