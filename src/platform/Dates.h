#pragma once

#include <QDateTime>

#include <functional>

namespace tallowick {

// Stored dates are seconds since 2001-01-01 00:00:00 UTC, with fraction.
double secondsSinceReferenceDate(const QDateTime &date);
QDateTime dateFromReferenceSeconds(double seconds);

// The time now, in stored-date seconds. Stores that stamp records take one, so that tests can set
// the time instead of depending on the wall clock moving between two steps.
using DateClock = std::function<double()>;
double secondsNow();

} // namespace tallowick
