#pragma once

#include <QByteArray>
#include <QString>

#include "dbadmin/admin_result.h"

namespace zelvar {

// The file of a site's key, in the server's home folder: the key terminals prove on the
// link (and that the simulator reads with --site-key-file).
inline constexpr const char* kSiteKeyFileName = "site.key";

// 64 hexadecimal digits from the system's random source (256 bits).
QByteArray newSiteKey();

// Gives the site in `folder` a key of its own: writes a new one to `folder`/site.key,
// readable by its owner only, unless a key file is there already (never replaced).
AdminResult ensureSiteKey(const QString& folder);

}  // namespace zelvar
