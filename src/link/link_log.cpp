#include "link/link_log.h"

namespace zelvar {
Q_LOGGING_CATEGORY(lcLink, "zelvar.link")
// Debug messages are off unless a rule turns them on (--trace-link, [Link] TraceTerminals).
Q_LOGGING_CATEGORY(lcLinkFrames, "zelvar.link.frames", QtInfoMsg)
}  // namespace zelvar
