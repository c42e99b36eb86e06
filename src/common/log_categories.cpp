#include "common/log_categories.h"

namespace zelvar {

Q_LOGGING_CATEGORY(lcMachine, "zelvar.machine")
Q_LOGGING_CATEGORY(lcData, "zelvar.data")
Q_LOGGING_CATEGORY(lcService, "zelvar.service")
// Off by default: a busy site changes state thousands of times a minute.
Q_LOGGING_CATEGORY(lcTrace, "zelvar.trace", QtWarningMsg)

}  // namespace zelvar
