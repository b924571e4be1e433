/*
 * Checks a clock that carries a server time forward by the local tick count. SetServerTime takes
 * the server's milliseconds since 1970 together with the tick at that moment; NowAt adds the ticks
 * passed since then and 8 hours, and writes the result both as ISO text and as an OLE date. Except
 * where Now is tested, ticks are passed by hand, so results do not depend on real time.
 */
#include "foundation/CSServerClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace {

// 2014-09-01 10:30:15.123 UTC.
const char* const kServerTime = "1409567415123";

TEST(CSServerClockTest, NotSetUntilTold)
{
    CSServerClock clock;
    EXPECT_FALSE(clock.IsSet());
    // Even an unreadable text marks the clock as set. Both ticks are 5, so no time passes and only
    // the 8 hours show.
    clock.SetServerTime("not a number", 5);
    EXPECT_TRUE(clock.IsSet());
    std::string text;
    double ole = 0;
    clock.NowAt(5, &text, &ole);
    EXPECT_EQ("1970-01-01T08:00:00.000Z", text) << "a text that is not a number reads as 0";
}

TEST(CSServerClockTest, ServerTimeInUtcPlus8Exactly)
{
    struct Case {
        const char* serverMs;
        uint32_t tickAtSet;
        uint32_t tickNow;
        const char* expected;
    } cases[] = {
        // At the moment of setting: the server time + 8 hours, to the millisecond.
        {kServerTime, 1000, 1000, "2014-09-01T18:30:15.123Z"},
        // Far from 2014 there is no drift either.
        {"0", 0, 0, "1970-01-01T08:00:00.000Z"},
        {"1704067199999", 0, 0, "2024-01-01T07:59:59.999Z"},
        {"4102444800000", 0, 0, "2100-01-01T08:00:00.000Z"},
        // Ticks passed since then.
        {kServerTime, 1000, 2500, "2014-09-01T18:30:16.623Z"},
        {kServerTime, 0, 86400000, "2014-09-02T18:30:15.123Z"},
        // The tick count wrapped past 2^32 between setting and reading.
        {kServerTime, 0xFFFFFC18u, 500, "2014-09-01T18:30:16.623Z"},
        // Past 2038 the seconds no longer fit 32 bits.
        {"2208988800000", 0, 0, "2040-01-01T08:00:00.000Z"},
        // Before 1970.
        {"-1", 0, 0, "1970-01-01T07:59:59.999Z"},
    };
    for (const Case& c : cases) {
        CSServerClock clock;
        clock.SetServerTime(c.serverMs, c.tickAtSet);
        std::string text;
        double ole = 0;
        // For the wrapped row, 0xFFFFFC18 is 1000 below 2^32, so the 32-bit difference to 500 is
        // 1500 ms and 15.123 becomes 16.623 seconds.
        clock.NowAt(c.tickNow, &text, &ole);
        EXPECT_EQ(c.expected, text) << c.serverMs << " @" << c.tickNow;
    }
}

TEST(CSServerClockTest, OleDateHoldsWholeSeconds)
{
    CSServerClock clock;
    clock.SetServerTime(kServerTime, 0);
    double ole = 0;
    std::string text;
    clock.NowAt(0, &text, &ole);
    SYSTEMTIME expected;
    expected.wYear = 2014;
    expected.wMonth = 9;
    expected.wDay = 1;
    expected.wHour = 18;
    expected.wMinute = 30;
    expected.wSecond = 15;
    double exact = 0;
    ASSERT_TRUE(SystemTimeToVariantTime(&expected, &exact));
    // The expected date is built without the .123 second. That fraction would be about 1.4e-6 of a
    // day, far above the tolerance, so it must be absent from the result.
    EXPECT_NEAR(exact, ole, 1e-9);

    // Two readings 1500 ticks apart are 1.5 s apart in the text, 1 or 2
    // whole seconds apart in the date.
    std::string later;
    double laterOle = 0;
    clock.NowAt(1500, &later, &laterOle);
    EXPECT_EQ("2014-09-01T18:30:16.623Z", later);
    // 15.123 and 16.623 are cut to 15 and 16, one second apart.
    EXPECT_NEAR(1.0 / 86400, laterOle - ole, 1e-9);
}

TEST(CSServerClockTest, NowFollowsTheTickCount)
{
    CSServerClock clock;
    clock.SetServerTime(kServerTime, GetTickCount());
    std::string text;
    double ole = 0;
    clock.Now(text, ole);
    // Leaves out the last digit of the seconds, so the check holds until the clock reaches 20,
    // nearly 4.9 s after setting.
    EXPECT_EQ("2014-09-01T18:30:1", text.substr(0, 18)) << text;
}

TEST(CSServerClockTest, OutlandishServerTimesReadAsZero)
{
    for (const char* bad : {"1e300", "-1e300", "inf", "nan", ""}) {
        CSServerClock clock;
        clock.SetServerTime(bad, 0);
        std::string text;
        double ole = 0;
        clock.NowAt(0, &text, &ole);
        EXPECT_EQ("1970-01-01T08:00:00.000Z", text) << bad;
    }
}

TEST(CSServerClockTest, SetAndReadFromManyThreads)
{
    CSServerClock clock;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                if (t == 0) {
                    clock.SetServerTime(i % 2 ? kServerTime : "1409567415000", 0);
                } else {
                    std::string text;
                    double ole = 0;
                    clock.NowAt(0, &text, &ole);
                    // One thread writes while three read, perhaps even before the first set. The
                    // full ISO text has 24 characters whichever time is read.
                    EXPECT_EQ(24u, text.size());
                }
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
}

}  // namespace
