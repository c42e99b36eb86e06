#pragma once

#include <QtGlobal>
#include <optional>

namespace zelvar {

// What a server of a pair saw of the lease at one look: the generation, who holds it
// (none once released by a planned stop, or never taken) and the holder's heartbeat.
struct LeaseView {
    qint64 geracao = 0;
    std::optional<int> holder;
    qint64 renovacao = -1;  // -1: the holder has no heartbeat row
    bool operator==(const LeaseView&) const = default;
};

// The timing of the lease, apart from the database and on the process clock, so that it
// can be driven by hand. The standby takes over only once the holder's heartbeat has not
// moved for the whole lease time on its own clock: no two machines' clocks are compared.
// The active may act only until one renewal period before its lease would run out,
// counted from the start of its last renewal that found its generation; the standby
// counts from when it saw that renewal, which is later, so the two never overlap.
class LeaseRules {
  public:
    static constexpr qint64 kRenewMs = 1000;
    static constexpr qint64 kMinLeaseMs = 2 * kRenewMs;
    static constexpr qint64 kDefaultLeaseMs = 4000;

    LeaseRules(int self, qint64 leaseMs);

    int self() const { return self_; }
    qint64 leaseMs() const { return leaseMs_; }

    // The standby looked at the lease now: whether it may try to take it.
    bool mayTakeOver(const LeaseView& view);
    // A takeover did not go through (the other renewed or took it first): the lease is
    // watched for a whole lease time again.
    void takeOverFailed() { seen_.reset(); }
    // A renewal begun at `startedMs` found this server's generation still in the row.
    void renewed(qint64 startedMs) { actUntilMs_ = startedMs + leaseMs_ - kRenewMs; }
    // The lease was lost, released or given up: nothing may be done as active.
    void lost() {
        actUntilMs_ = 0;
        seen_.reset();
    }
    // The tick until which the active may act (0: not active).
    qint64 actUntilMs() const { return actUntilMs_; }
    bool mayAct(qint64 nowMs) const { return nowMs < actUntilMs_; }

  private:
    int self_;
    qint64 leaseMs_;
    std::optional<LeaseView> seen_;
    qint64 seenSinceMs_ = 0;
    qint64 actUntilMs_ = 0;
};

}  // namespace zelvar
