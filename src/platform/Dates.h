#pragma once

#include <QDateTime>

namespace tallowick {

// Stored dates are seconds since 2001-01-01 00:00:00 UTC, with fraction.
double secondsSinceReferenceDate(const QDateTime &date);
QDateTime dateFromReferenceSeconds(double seconds);

} // namespace tallowick
