#pragma once

#include <QString>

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

// The settings that connect Zelvar to its database, read from the home folder:
// "Portix.ini" for the path and the section "[Connection]" of Zelvar's own settings file
// (User, Password, Role) for the login.
struct DatabaseSettings {
    DatabaseLocation location;
    DatabaseFlags flags;
    DatabaseCredentials credentials;
    QString role;
    QString problem;  // why the settings are unusable; empty when they are fine
};

inline constexpr const char* kPortixIniName = "Portix.ini";

// `ownSettingsFile` is the executable-named settings file (for instance
// "<home>/zelvar.ini"); it may be missing.
DatabaseSettings readDatabaseSettings(const QString& homeFolder, const QString& ownSettingsFile);

// Reads "CONFIG"/"ValidarRepetidosColeta" (false when missing) and writes the value back,
// so the key always exists afterwards.
bool readValidarRepetidosColeta(const QString& ownSettingsFile);

}  // namespace zelvar
