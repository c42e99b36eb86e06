#pragma once

#include <QLoggingCategory>

namespace zelvar {

// zelvar.console: the web console's logins, logouts, commands and refusals. Never a
// password, a hash or a session's token.
Q_DECLARE_LOGGING_CATEGORY(lcConsole)

}  // namespace zelvar
