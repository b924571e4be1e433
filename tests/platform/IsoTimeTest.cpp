/*
 * Checks the conversion between ISO 8601 texts and milliseconds since 1970 in both directions, and
 * the parsed parts in between. The tables hold the edges: fractions of different lengths, zone
 * offsets, wrong widths and values out of range.
 */
#include "platform/IsoTime.h"

#include <gtest/gtest.h>

// Times as servers stamp them and as the stores keep them, read by the one
// parser; -1 for every text that is no such time.
TEST(IsoTimeTest, UtcMillisOfIso)
{
    // A fraction counts by place, so .5 is 500 ms. Offsets are taken off to reach UTC: 04:30 at
    // +08:00 is 20:30 the day before, and 15:00 at -05:30 is 20:30 the same day.
    const struct {
        const char* text;
        int64_t ms;
    } cases[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"1970-01-01T00:00:00.001Z", 1},
        {"2026-03-01T20:30:00Z", 1772397000000},
        {"2026-03-01T20:30:00.123Z", 1772397000123},
        {"2026-03-01T20:30:00.5Z", 1772397000500},
        {"2026-03-01T20:30:00.123456Z", 1772397000123},  // finer digits are cut, not rounded
        {"2026-03-02T04:30:00+08:00", 1772397000000},
        {"2026-03-01T15:00:00.250-05:30", 1772397000250},
        {"2026-03-01T20:30:00", -1},    // no zone
        {"2026-03-01T20:30:00.Z", -1},  // a dot without digits
        {"2026-03-01T20:30:00.12xZ", -1},
        {"2026-03-01T20:30:00Zjunk", -1},
        {"2026-03-01 20:30:00Z", -1},
        {"2026-3-01T20:30:00Z", -1},  // fields have their fixed widths
        {"2026-13-01T20:30:00Z", -1},
        {"2026-03-01T24:00:00Z", -1},
        {"2026-03-01T20:30:00+8:00", -1},
        {"not a time", -1},
        {"", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UtcMillisOfIso(c.text), c.ms) << c.text;
}

TEST(IsoTimeTest, ParseKeepsWhatWasWritten)
{
    IsoTime t;
    ASSERT_TRUE(ParseIsoTime("2026-03-01T15:00:07.25-05:30", &t));
    EXPECT_EQ(t.fields.wYear, 2026);
    EXPECT_EQ(t.fields.wHour, 15);
    EXPECT_EQ(t.fields.wSecond, 7);
    EXPECT_EQ(t.fields.wMilliseconds, 250);
    EXPECT_EQ(t.fractionDigits, 2);
    EXPECT_FALSE(t.utc);
    // The sign covers hours and minutes alike: -(5 * 60 + 30) = -330. The hour above stays 15, as
    // written, not shifted to UTC.
    EXPECT_EQ(t.offsetMinutes, -330);

    IsoTime untouched;
    // A marker value: a failed parse must leave the caller's struct as it was.
    untouched.fractionDigits = 9;
    EXPECT_FALSE(ParseIsoTime("2026-03-01T15:00:07", &untouched));
    EXPECT_EQ(untouched.fractionDigits, 9);
}

TEST(IsoTimeTest, IsoOfUtcMillisReadsBack)
{
    // Includes a leap day in a century year and the last millisecond that fits four year digits.
    // The output has three fraction digits even when they are zero.
    const struct {
        int64_t ms;
        const char* text;
    } cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {1772397000123, "2026-03-01T20:30:00.123Z"},
        {951782400000, "2000-02-29T00:00:00.000Z"},
        {253402300799999, "9999-12-31T23:59:59.999Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsoOfUtcMillis(c.ms), c.text) << c.ms;
        EXPECT_EQ(UtcMillisOfIso(c.text), c.ms) << c.text;
    }
}
