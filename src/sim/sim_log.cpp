/*
 * Holds the single definition of the logging category "zelvar.sim".
 */
#include "sim/sim_log.h"

namespace zelvar::sim {

Q_LOGGING_CATEGORY(lcSim, "zelvar.sim")

}  // namespace zelvar::sim
