#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "data/server_settings.h"

namespace zelvar {

// Who the terminal link lets in, from the section "[Link]" of Zelvar's own settings file:
// - SiteKey: the site key itself (older sites);
// - SiteKeyFile: a file holding the key, relative to the home folder; "site.key" by
//   default, the file `zelvar-db create` writes beside a new database;
// - AllowUnverifiedTerminals: "true" accepts a terminal that has neither a registered
//   address nor a key to prove (off by default);
// - ListenAddress: the address of this computer the terminal port listens on (empty:
//   every address).
struct LinkSettings {
    QByteArray siteKey;  // empty: the site has no key
    QString keySource;   // where the key came from, for the log (never the key)
    bool allowUnverified = false;
    QString listenAddress;  // as written, trimmed; empty: every address
    QStringList problems;   // what could not be used, one text each
};

inline constexpr const char* kDefaultSiteKeyFile = "site.key";

LinkSettings readLinkSettings(const QString& homeFolder, const QString& ownSettingsFile);
LinkSettings readLinkSettings(const QString& homeFolder, const ServerSettings& own);

}  // namespace zelvar
