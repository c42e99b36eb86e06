/*
 * Supplies the process-wide time source and the day-count arithmetic built on it. Now() and Date()
 * read whichever clock `current` points at, so a clock installed with setClock moves them too. The
 * two conversions share one epoch and should change together.
 */
#include "common/clock.h"

#include <chrono>
#include <cmath>

namespace zelvar {

namespace {
SystemClock systemClock;
Clock* current = &systemClock;
const QDateTime kEpoch(QDate(1899, 12, 30), QTime(0, 0));
}  // namespace

qint64 SystemClock::tickMs() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QDateTime SystemClock::nowDateTime() const {
    return QDateTime::currentDateTime();
}

ManualClock::ManualClock() : tick_(1'000'000), now_(QDate(2026, 1, 5), QTime(8, 0)) {}

void ManualClock::advanceMs(qint64 ms) {
    tick_ += ms;
    now_ = now_.addMSecs(ms);
}

Clock& clock() {
    return *current;
}

void setClock(Clock* c) {
    current = c ? c : &systemClock;
}

TDateTime toTDateTime(const QDateTime& dt) {
    const qint64 days = kEpoch.date().daysTo(dt.date());
    const double fraction = dt.time().msecsSinceStartOfDay() / 86'400'000.0;
    return static_cast<double>(days) + fraction;
}

QDateTime fromTDateTime(TDateTime value) {
    // Floor, not truncation, keeps the time of day positive before the epoch: -0.25 splits into
    // day -1 and 0.75, giving 1899-12-29 18:00, the value toTDateTime turns back into -0.25.
    const double whole = std::floor(value);
    const qint64 ms = std::llround((value - whole) * 86'400'000.0);
    QDateTime dt(kEpoch.date().addDays(static_cast<qint64>(whole)), QTime(0, 0));
    return dt.addMSecs(ms);
}

TDateTime Now() {
    return toTDateTime(clock().nowDateTime());
}

TDateTime Date() {
    return std::floor(Now());
}

}  // namespace zelvar
