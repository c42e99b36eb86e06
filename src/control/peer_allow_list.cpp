/*
 * Decides whether a peer may connect by comparing addresses in one common form: plainAddress() is
 * applied both when an address is stored and when a peer is checked, so a mapped IPv4 peer matches
 * its plain entry.
 */
#include "control/peer_allow_list.h"

namespace zelvar {

QHostAddress plainAddress(const QHostAddress& address) {
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    return ok ? QHostAddress(v4) : address;
}

void PeerAllowList::add(const QHostAddress& address) {
    if (address.isNull()) return;
    const QHostAddress a = plainAddress(address);
    if (!addresses_.contains(a)) addresses_ << a;
}

bool PeerAllowList::allows(const QHostAddress& peer) const {
    const QHostAddress a = plainAddress(peer);
    if (a.isNull()) return false;
    // Loopback follows the constructor's flag alone; adding a loopback address to the list does
    // not change the answer.
    if (a.isLoopback()) return loopback_;
    return addresses_.contains(a);
}

bool PeerAllowList::loopbackOnly() const {
    for (const QHostAddress& a : addresses_)
        if (!a.isLoopback()) return false;
    return true;
}

}  // namespace zelvar
