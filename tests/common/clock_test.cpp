/*
 * Checks the conversion between QDateTime and a day count with a fraction, in both directions, and
 * the replaceable clock that clock(), Now() and Date() read. A ScopedClock puts a ManualClock in
 * place for as long as it lives.
 */
#include <gtest/gtest.h>

#include "common/clock.h"

namespace zelvar {

TEST(Clock, DayCountRoundTrips) {
    struct Case {
        QDateTime dt;
        double days;
    };
    // Day 0 is 30 December 1899 and the fraction is the time of day: noon on 1 January 1900 is two
    // and a half days later, 2.5.
    const Case cases[] = {
        {QDateTime(QDate(1899, 12, 30), QTime(0, 0)), 0.0},
        {QDateTime(QDate(1900, 1, 1), QTime(12, 0)), 2.5},
        {QDateTime(QDate(2026, 1, 5), QTime(6, 0)), 46027.25},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(toTDateTime(c.dt), c.days) << c.dt.toString().toStdString();
        EXPECT_EQ(fromTDateTime(c.days), c.dt);
    }
}

TEST(Clock, ManualClockDrivesTickAndNow) {
    ManualClock manual;
    ScopedClock scope(manual);
    const qint64 tick = clock().tickMs();
    const TDateTime before = Now();
    manual.advanceSeconds(90);
    EXPECT_EQ(clock().tickMs() - tick, 90'000);
    EXPECT_NEAR(Now() - before, 90 * kOneSecond, 1e-9);
    EXPECT_DOUBLE_EQ(Date(), std::floor(Now()));
}

TEST(Clock, ScopedClockRestoresThePrevious) {
    Clock* system = &clock();
    {
        ManualClock manual;
        ScopedClock scope(manual);
        EXPECT_EQ(&clock(), &manual);
    }
    EXPECT_EQ(&clock(), system);
}

}  // namespace zelvar
