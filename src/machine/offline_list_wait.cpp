/*
 * Brings a list read off the event loop into the terminal: the callback requests a visit, the list
 * step takes the answer once, then asks for its encoded blocks.
 */
#include "machine/offline_list_wait.h"

#include <optional>

#include "model/vexa.h"

namespace zelvar {

std::function<void()> wakeWhenAnswered(TVexa& v) {
    TVexa* terminal = &v;
    return [terminal] {
        if (terminal->scheduler) terminal->scheduler->requestVisit(*terminal);
    };
}

bool waitingForOfflineList(const TVexa& v) {
    return v.offlineListPending && !v.offlineListPending->answer();
}

bool takePendingOfflineList(TVexa& v) {
    if (!v.offlineListPending) return true;
    std::optional<OfflineListAnswer> resposta = v.offlineListPending->answer();
    if (!resposta) return false;
    v.offlineListPending.reset();
    // The cards are copied first, because the next line moves the list away.
    v.ListCartoes = resposta->list->cards;
    v.offlineListBlocks = std::move(resposta->list);
    return true;
}

const SharedOfflineList& offlineListBlocks(TVexa& v) {
    // Kept blocks serve only while they match both the cards and the digit count.
    if (!v.offlineListBlocks || !encodes(*v.offlineListBlocks, v.ListCartoes, v.QtdDigitos))
        v.offlineListBlocks = buildSharedOfflineList(v.ListCartoes, v.QtdDigitos);
    return *v.offlineListBlocks;
}

}  // namespace zelvar
