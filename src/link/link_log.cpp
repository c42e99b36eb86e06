#include "link/link_log.h"

namespace zelvar {
Q_LOGGING_CATEGORY(lcLink, "zelvar.link")
}
