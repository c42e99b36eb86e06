#pragma once

#include <QLoggingCategory>

namespace zelvar {

// The server's logging categories. One message handler (common/log_handler.h, installed
// by the program) sends every category to the event log, and warnings also to the error
// log file; in headless mode the event log also echoes to stdout.
//   zelvar.machine  what the state machine does that the operator should know
//   zelvar.data     the database and the files the server writes
//   zelvar.service  the server's own start, ports, settings and stop
//   zelvar.trace    one line per state change of a terminal and the short trace texts of
//                   diagnostic mode, at debug level (off unless --debug or [Log] Trace)
// The link has its own categories beside it (link/link_log.h).
Q_DECLARE_LOGGING_CATEGORY(lcMachine)
Q_DECLARE_LOGGING_CATEGORY(lcData)
Q_DECLARE_LOGGING_CATEGORY(lcService)
Q_DECLARE_LOGGING_CATEGORY(lcTrace)

}  // namespace zelvar
