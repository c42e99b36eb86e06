#pragma once

#include <QLoggingCategory>

namespace zelvar {

// zelvar.link         connections, refusals and faults of the terminal link
// zelvar.link.frames  every frame to and from a terminal, as a capture (debug level; off
//                     by default, see link/link_trace.h)
Q_DECLARE_LOGGING_CATEGORY(lcLink)
Q_DECLARE_LOGGING_CATEGORY(lcLinkFrames)

}  // namespace zelvar
