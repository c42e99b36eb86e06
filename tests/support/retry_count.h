#pragma once

#include "machine/step_support.h"
#include "model/vexa.h"

namespace zelvar::test {

// A terminal whose step under way has had `n` sends refused in a row, counted the way the
// steps count them.
inline void refusedSoFar(TVexa& v, int n) {
    SendAndWait::restartCount(v);
    for (int i = 0; i < n; ++i) SendAndWait::countRefusal(v);
}

}  // namespace zelvar::test
