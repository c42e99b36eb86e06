#pragma once

#include <functional>
#include <memory>

#include "model/offline_list.h"

namespace zelvar {

class TVexa;

// A terminal's offline list read off the event loop, as its list step waits for it.

// Wakes `v` through the scheduler it has when called: for answers the terminal itself
// holds (dropped with it, so never called after it).
std::function<void()> wakeWhenAnswered(TVexa& v);

// The list is asked and not answered yet: the terminal waits in its list step.
bool waitingForOfflineList(const TVexa& v);

// Takes the list read for `v` into ListCartoes once it is in; false while the terminal
// must go on waiting.
bool takePendingOfflineList(TVexa& v);

// The blocks of v.ListCartoes for v.QtdDigitos: those built off the loop with them, else
// encoded now (and kept for the next configuration).
const SharedOfflineList& offlineListBlocks(TVexa& v);

}  // namespace zelvar
