/*
 * Checks the conversions between SYSTEMTIME and OLE dates, which count days from 1899-12-30 and
 * keep the time of day as the fraction, and also the tick counter. Known times go out through
 * SystemTimeToVariantTime and the result is fed straight back through VariantTimeToSystemTime, so
 * each row tests both directions. The other conversion cases cover rounding to a whole second and
 * input outside the supported years, which must fail without writing to the output.
 */
#include "platform/SystemTime.h"
#include "support/SystemTimes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using lumo::testing::systemTime;

TEST(SystemTimeTest, OleDatesOfKnownTimes)
{
    // Weekdays count from Sunday as 0. Before day zero the fraction still counts forward in time
    // although the number is negative: 1899-12-29 06:00 is day -1 plus a quarter day, written
    // -1.25 and not -0.75.
    struct Case {
        SYSTEMTIME time;
        double ole;
        int weekday;
    } cases[] = {
        {systemTime(1899, 12, 30), 0.0, 6},
        {systemTime(1970, 1, 1), 25569.0, 4},
        {systemTime(1900, 1, 1, 12), 2.5, 1},
        {systemTime(1899, 12, 29, 6), -1.25, 5},
        {systemTime(2014, 9, 1, 10, 30, 15, 999), 41883.0 + (10 * 3600 + 30 * 60 + 15) / 86400.0, 1},
        {systemTime(2000, 2, 29, 23, 59, 59), 36585.0 + 86399 / 86400.0, 2},
        {systemTime(9999, 12, 31, 23, 59, 59), 2958465.0 + 86399 / 86400.0, 5},
        {systemTime(100, 1, 1), -657434.0, 5},
    };
    for (const Case& c : cases) {
        double ole = -99;
        ASSERT_TRUE(SystemTimeToVariantTime(&c.time, &ole)) << c.time.wYear;
        // The tolerance of 1e-9 day is about 0.09 ms, so the row with 999 ms would fail if its
        // milliseconds reached the result.
        EXPECT_NEAR(c.ole, ole, 1e-9) << c.time.wYear;
        SYSTEMTIME back;
        ASSERT_TRUE(VariantTimeToSystemTime(ole, &back));
        EXPECT_EQ(c.time.wYear, back.wYear);
        EXPECT_EQ(c.time.wMonth, back.wMonth);
        EXPECT_EQ(c.time.wDay, back.wDay);
        EXPECT_EQ(c.time.wHour, back.wHour);
        EXPECT_EQ(c.time.wMinute, back.wMinute);
        EXPECT_EQ(c.time.wSecond, back.wSecond);
        EXPECT_EQ(0, back.wMilliseconds) << "milliseconds are not carried";
        EXPECT_EQ(c.weekday, back.wDayOfWeek) << c.time.wYear;
    }
}

TEST(SystemTimeTest, ConversionBackRoundsToNearestSecond)
{
    const double tenOClock = 41883.0 + 10 / 24.0;  // 2014-09-01 10:00:00
    struct Case {
        double offsetSeconds;
        int hour, minute, second;
        int day;
    } cases[] = {
        {-0.02, 10, 0, 0, 1},  // a hair early still reads 10:00:00
        {0.4, 10, 0, 0, 1},   {0.6, 10, 0, 1, 1},
        {-0.6, 9, 59, 59, 1}, {14 * 3600 - 0.3, 0, 0, 0, 2},  // rounds over midnight into the next day
    };
    for (const Case& c : cases) {
        SYSTEMTIME t;
        ASSERT_TRUE(VariantTimeToSystemTime(tenOClock + c.offsetSeconds / 86400.0, &t));
        EXPECT_EQ(c.day, t.wDay) << c.offsetSeconds;
        EXPECT_EQ(c.hour, t.wHour) << c.offsetSeconds;
        EXPECT_EQ(c.minute, t.wMinute) << c.offsetSeconds;
        EXPECT_EQ(c.second, t.wSecond) << c.offsetSeconds;
    }
}

TEST(SystemTimeTest, OutOfRangeFailsAndLeavesOutputAlone)
{
    SYSTEMTIME bad[] = {systemTime(2014, 2, 29),          systemTime(2014, 13, 1),    systemTime(2014, 0, 1),
                        systemTime(2014, 1, 0),           systemTime(2014, 1, 1, 24), systemTime(2014, 1, 1, 0, 60),
                        systemTime(2014, 1, 1, 0, 0, 60), systemTime(99, 1, 1),       systemTime(10000, 1, 1)};
    for (const SYSTEMTIME& t : bad) {
        double ole = 7;
        EXPECT_FALSE(SystemTimeToVariantTime(&t, &ole)) << t.wYear << "-" << t.wMonth << "-" << t.wDay;
        EXPECT_EQ(7, ole);
    }
    SYSTEMTIME out = systemTime(1, 2, 3);
    // The numbers lie beyond -657434 and 2958465, the first and last days accepted above. NaN
    // compares false with everything, so a plain "too small or too large" test would let it
    // through.
    for (double ole : {-700000.0, 3000000.0, std::nan("")}) {
        EXPECT_FALSE(VariantTimeToSystemTime(ole, &out)) << ole;
        EXPECT_EQ(1, out.wYear);
    }
}

TEST(SystemTimeTest, TickCountMovesForward)
{
    uint32_t first = GetTickCount();
    uint32_t second = GetTickCount();
    // Unsigned subtraction stays right when the counter wraps between the calls, while a step
    // backwards shows up as a huge difference.
    EXPECT_LT(second - first, 1000u);
}

}  // namespace
