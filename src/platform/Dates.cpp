/*
 * Converts between QDateTime and stored-date seconds as millisecond offsets from one UTC reference
 * date, which is built once on first use and then shared.
 */
#include "platform/Dates.h"

#include <cmath>

namespace tallowick {

namespace {
const QDateTime &referenceDate()
{
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return reference;
}
} // namespace

double secondsSinceReferenceDate(const QDateTime &date)
{
    return double(referenceDate().msecsTo(date)) / 1000.0;
}

QDateTime dateFromReferenceSeconds(double seconds)
{
    // Rounds to whole milliseconds: 1.0004 seconds becomes 1000 ms, and 1.0006 becomes 1001 ms.
    return referenceDate().addMSecs(qint64(std::llround(seconds * 1000.0)));
}

double secondsNow()
{
    return secondsSinceReferenceDate(QDateTime::currentDateTimeUtc());
}

} // namespace tallowick
