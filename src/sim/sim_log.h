#pragma once

#include <QLoggingCategory>

namespace zelvar::sim {

// What the simulated terminals show and send, one line per visible change
// ("Vexa 2: display ...", "Vexa 2: released entry"); warnings for what they refuse.
Q_DECLARE_LOGGING_CATEGORY(lcSim)

}  // namespace zelvar::sim
