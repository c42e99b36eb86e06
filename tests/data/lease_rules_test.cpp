// The lease's timing on a clock moved by hand: when a standby may take over, and how long
// an active server may act after its last renewal.

#include <gtest/gtest.h>

#include "common/clock.h"
#include "data/lease_rules.h"

namespace zelvar {
namespace {

constexpr int kSelf = 2;
constexpr qint64 kLease = 4000;

LeaseView heldBy(int holder, qint64 geracao, qint64 renovacao) {
    return LeaseView{geracao, holder, renovacao};
}

// A look at the lease, some milliseconds after the previous one.
struct Look {
    qint64 afterMs;
    LeaseView view;
    bool takes;
};

struct WatchCase {
    const char* name;
    std::vector<Look> looks;
};

class LeaseWatchTest : public ::testing::TestWithParam<WatchCase> {};

TEST_P(LeaseWatchTest, TakesOverOnlyWhenItShould) {
    ManualClock clock;
    ScopedClock scoped(clock);
    LeaseRules rules(kSelf, kLease);
    int i = 0;
    for (const Look& look : GetParam().looks) {
        clock.advanceMs(look.afterMs);
        EXPECT_EQ(rules.mayTakeOver(look.view), look.takes) << "look " << i;
        ++i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeaseWatchTest,
    ::testing::Values(
        WatchCase{"released", {{0, LeaseView{7, std::nullopt, 30}, true}}},
        WatchCase{"neverTaken", {{0, LeaseView{0, std::nullopt, -1}, true}}},
        // A row naming this server (its earlier run, or another server given the same
        // number) is watched like any other: two of one number never throw each other out.
        WatchCase{"sameNumber",
                  {{0, heldBy(kSelf, 3, 9), false},
                   {1000, heldBy(kSelf, 3, 10), false},
                   {kLease, heldBy(kSelf, 3, 10), true}}},
        WatchCase{"stillForTheWholeLease",
                  {{0, heldBy(1, 3, 9), false},
                   {kLease - 1, heldBy(1, 3, 9), false},
                   {1, heldBy(1, 3, 9), true}}},
        // A heartbeat seen late restarts the count from that look.
        WatchCase{"heartbeatMoves",
                  {{0, heldBy(1, 3, 9), false},
                   {3000, heldBy(1, 3, 10), false},
                   {3000, heldBy(1, 3, 10), false},
                   {1000, heldBy(1, 3, 10), true}}},
        // Another server took it meanwhile (a new generation): watched afresh.
        WatchCase{"newGeneration",
                  {{0, heldBy(1, 3, 9), false},
                   {3500, heldBy(3, 4, 0), false},
                   {3999, heldBy(3, 4, 0), false},
                   {1, heldBy(3, 4, 0), true}}},
        // A holder with no heartbeat row yet is still a holder.
        WatchCase{"holderWithoutHeartbeat",
                  {{0, heldBy(1, 3, -1), false}, {kLease, heldBy(1, 3, -1), true}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LeaseRulesTest, AFailedTakeoverWaitsAWholeLeaseAgain) {
    ManualClock clock;
    ScopedClock scoped(clock);
    LeaseRules rules(kSelf, kLease);
    EXPECT_FALSE(rules.mayTakeOver(heldBy(1, 3, 9)));
    clock.advanceMs(kLease);
    ASSERT_TRUE(rules.mayTakeOver(heldBy(1, 3, 9)));
    // The holder renewed between the look and the update.
    rules.takeOverFailed();
    EXPECT_FALSE(rules.mayTakeOver(heldBy(1, 3, 9)));
    clock.advanceMs(kLease - 1);
    EXPECT_FALSE(rules.mayTakeOver(heldBy(1, 3, 9)));
    clock.advanceMs(1);
    EXPECT_TRUE(rules.mayTakeOver(heldBy(1, 3, 9)));
}

// The active stops acting one renewal period before a standby could take over, counted
// from the start of the renewal: a renewal that took long leaves less.
TEST(LeaseRulesTest, ActiveActsUntilOneRenewalBeforeTheLeaseEnds) {
    ManualClock clock;
    ScopedClock scoped(clock);
    LeaseRules rules(kSelf, kLease);
    EXPECT_FALSE(rules.mayAct(clock.tickMs()));
    const qint64 started = clock.tickMs();
    clock.advanceMs(700);  // the renewal's round trip
    rules.renewed(started);
    const qint64 last = started + kLease - LeaseRules::kRenewMs - 1;
    EXPECT_TRUE(rules.mayAct(clock.tickMs()));
    EXPECT_TRUE(rules.mayAct(last));
    EXPECT_FALSE(rules.mayAct(last + 1));
    // Renewed again a second later: a second more.
    rules.renewed(started + 1000);
    EXPECT_TRUE(rules.mayAct(last + 1000));
    EXPECT_FALSE(rules.mayAct(last + 1001));
    rules.lost();
    EXPECT_FALSE(rules.mayAct(clock.tickMs()));
}

// Whatever the watcher's and the holder's rounds, the holder has stopped acting before
// the watcher may take over: the watcher counts from a look after the renewal.
TEST(LeaseRulesTest, HolderAndWatcherNeverOverlap) {
    ManualClock clock;
    ScopedClock scoped(clock);
    for (qint64 lookDelay : {0, 1, 250, 999}) {
        LeaseRules holder(1, kLease);
        LeaseRules watcher(kSelf, kLease);
        const qint64 renewedAt = clock.tickMs();
        holder.renewed(renewedAt);  // its last renewal: then it is paused
        clock.advanceMs(lookDelay);
        EXPECT_FALSE(watcher.mayTakeOver(heldBy(1, 5, 42)));
        while (!watcher.mayTakeOver(heldBy(1, 5, 42))) clock.advanceMs(50);
        EXPECT_FALSE(holder.mayAct(clock.tickMs())) << "look after " << lookDelay << " ms";
    }
}

TEST(LeaseRulesTest, TooShortALeaseIsRaisedToTwoRenewals) {
    EXPECT_EQ(LeaseRules(1, 100).leaseMs(), LeaseRules::kMinLeaseMs);
    EXPECT_EQ(LeaseRules(1, 9000).leaseMs(), 9000);
}

}  // namespace
}  // namespace zelvar
