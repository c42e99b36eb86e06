#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

namespace zelvar {

// Who may talk to the command port: this machine (loopback) and the main application's
// registered address. Everything else is refused.
class PeerAllowList {
  public:
    // Loopback always (unless a test turns it off), plus the addresses added.
    explicit PeerAllowList(bool loopback = true) : loopback_(loopback) {}

    void add(const QHostAddress& address);
    void clear() { addresses_.clear(); }
    bool allows(const QHostAddress& peer) const;
    // True when only loopback peers can ever be allowed (no remote address registered),
    // so the port need not listen beyond loopback.
    bool loopbackOnly() const;
    const QList<QHostAddress>& addresses() const { return addresses_; }

  private:
    bool loopback_;
    QList<QHostAddress> addresses_;
};

// An address as one family: an IPv4 address that arrived mapped into IPv6 becomes IPv4.
QHostAddress plainAddress(const QHostAddress& address);

}  // namespace zelvar
