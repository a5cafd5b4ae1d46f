#pragma once

#include <QTest>
#include <QtGlobal>

#include <algorithm>

namespace tallowick::test {

// How many times longer than usual this run may need to reach what its tests wait for:
// TALLOWICK_TEST_TIME_SCALE, a whole number, 1 when unset. scripts/test raises it for the
// sanitizer pass, whose code runs several times slower.
inline int testTimeScale()
{
    static const int scale = std::max(1, qEnvironmentVariableIntValue("TALLOWICK_TEST_TIME_SCALE"));
    return scale;
}

// How long a test waits for a condition that it expects to come true. A passing test never waits
// it out, so it is generous: CI may be a loaded 2-core machine. Never the length of a wait that
// must see nothing happen, nor a bound that a test asserts.
inline int testDeadlineMs(int baseMs = 20000)
{
    return baseMs * testTimeScale();
}

} // namespace tallowick::test

// Qt Test's QTRY_* macros without a time-out of their own wait 5 s; in our tests they wait until
// the deadline above. Include this header in every test that uses them.
#undef QTRY_VERIFY
#undef QTRY_VERIFY2
#undef QTRY_COMPARE
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, tallowick::test::testDeadlineMs())
#define QTRY_VERIFY2(expr, messageExpression)                                                       \
    QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, tallowick::test::testDeadlineMs())
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, tallowick::test::testDeadlineMs())
