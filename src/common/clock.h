#pragma once

#include <QDateTime>
#include <QtGlobal>

namespace zelvar {

// Date-time as the system keeps it where arithmetic matters: days since 1899-12-30
// with the time of day as the fraction (an hour is 1/24).
using TDateTime = double;

// The one source of time. Tick seconds (monotonic, for command time-outs and pauses)
// and the wall-clock date-time both come from here, so tests can drive time by hand.
class Clock {
  public:
    virtual ~Clock() = default;
    // Milliseconds of a monotonic clock; never goes back, never wraps.
    virtual qint64 tickMs() const = 0;
    // Local wall-clock date and time.
    virtual QDateTime nowDateTime() const = 0;
};

class SystemClock final : public Clock {
  public:
    qint64 tickMs() const override;
    QDateTime nowDateTime() const override;
};

// A clock that moves only when told to; starts at tick 1000 s and 2026-01-05 08:00.
class ManualClock final : public Clock {
  public:
    ManualClock();
    qint64 tickMs() const override { return tick_; }
    QDateTime nowDateTime() const override { return now_; }
    // Moves both the tick and the wall clock forward.
    void advanceMs(qint64 ms);
    void advanceSeconds(double s) { advanceMs(qRound64(s * 1000.0)); }
    void setNow(const QDateTime& now) { now_ = now; }

  private:
    qint64 tick_;
    QDateTime now_;
};

// The process-wide clock. setClock(nullptr) restores the system clock; the caller keeps
// ownership of what it installs.
Clock& clock();
void setClock(Clock* c);

// Installs a clock for the lifetime of a scope (tests).
class ScopedClock {
  public:
    explicit ScopedClock(Clock& c) : previous_(&clock()) { setClock(&c); }
    ~ScopedClock() { setClock(previous_); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

  private:
    Clock* previous_;
};

// Date-time "now" of the process clock, as a day count.
TDateTime Now();
// Today at midnight, as a day count.
TDateTime Date();

TDateTime toTDateTime(const QDateTime& dt);
QDateTime fromTDateTime(TDateTime value);

// Fractions of a day, for intervals kept as date-time differences.
inline constexpr double kOneSecond = 1.0 / 86400.0;
inline constexpr double kOneMinute = 1.0 / 1440.0;
inline constexpr double kOneHour = 1.0 / 24.0;

}  // namespace zelvar
