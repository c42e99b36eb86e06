/*
 * Defines the zelvar.console category; its debug messages are off by default.
 */
#include "service/console_log.h"

namespace zelvar {

Q_LOGGING_CATEGORY(lcConsole, "zelvar.console", QtInfoMsg)

}  // namespace zelvar
