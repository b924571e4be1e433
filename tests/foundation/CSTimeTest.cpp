/*
 * Checks the date and time helpers of CSTime: formatting, parsing, differences and shifts by hours
 * or days. Two text forms are used: a plain one with a space between date and time, and an ISO one
 * with T, a fraction and a closing Z. DiffSeconds and ParseDateTime report bad input by false and
 * leave their output alone, while the shifting calls return an empty text. Some tests change the
 * TZ variable of the whole process and remove it again at their end.
 */
#include "foundation/CSTime.h"
#include "support/SystemTimes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

namespace {

using lumo::testing::systemTime;

TEST(CSTimeTest, FormatIsoPadsFields)
{
    // The milliseconds take three digits: 7 becomes 007 and 12 becomes 012. Without the padding,
    // 12 ms would read as .12, which is 120 ms.
    struct Case {
        SYSTEMTIME time;
        const char* expected;
    } cases[] = {
        {systemTime(2014, 9, 1, 9, 5, 3, 7), "2014-09-01T09:05:03.007Z"},
        {systemTime(2014, 9, 1, 9, 5, 3, 12), "2014-09-01T09:05:03.012Z"},
        {systemTime(2014, 12, 31, 23, 59, 59, 999), "2014-12-31T23:59:59.999Z"},
        {systemTime(2014, 1, 1, 0, 0, 0, 0), "2014-01-01T00:00:00.000Z"},
    };
    for (const Case& c : cases) {
        std::string text;
        EXPECT_TRUE(CSTime::FormatIso(&c.time, &text));
        EXPECT_EQ(c.expected, text);
    }
}

TEST(CSTimeTest, NowTexts)
{
    std::string iso;
    double ole = 0;
    CSTime().NowIso(&iso, &ole);
    EXPECT_TRUE(std::regex_match(iso, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)"))) << iso;
    SYSTEMTIME fromOle;
    ASSERT_TRUE(VariantTimeToSystemTime(ole, &fromOle));
    EXPECT_EQ(std::stoi(iso.substr(0, 4)), fromOle.wYear);

    std::string today, year, timeOfDay;
    CSTime::Today(today);
    CSTime::ThisYear(year);
    CSTime::TimeOfDay(&timeOfDay);
    EXPECT_TRUE(std::regex_match(today, std::regex(R"(\d{4}-\d\d-\d\d)"))) << today;
    EXPECT_TRUE(std::regex_match(year, std::regex(R"(\d{4})"))) << year;
    EXPECT_TRUE(std::regex_match(timeOfDay, std::regex(R"(\d\d:\d\d:\d\d)"))) << timeOfDay;
    EXPECT_EQ(year, today.substr(0, 4));
}

TEST(CSTimeTest, DiffSeconds)
{
    // The result is first minus second, negative when the first is earlier. 31 October to 30
    // November is 30 days, or 2592000 s; 28 February to 1 March 2016 is two days because of the
    // leap day.
    struct Case {
        const char* first;
        const char* second;
        double expected;
    } cases[] = {
        {"2014-12-01 00:00:10", "2014-12-01 00:00:00", 10},
        {"2014-11-30 00:00:00", "2014-10-31 00:00:00", 2592000},
        {"2014-01-01 00:00:00", "2014-01-01 00:00:01", -1},
        {"2014-1-2 3:4:5", "2014-01-02 03:04:00", 5},
        {"2016-03-01 00:00:00", "2016-02-28 00:00:00", 2 * 86400},
    };
    for (const Case& c : cases) {
        double seconds = 0;
        EXPECT_TRUE(CSTime::DiffSeconds(c.first, c.second, &seconds)) << c.first;
        EXPECT_EQ(c.expected, seconds) << c.first << " - " << c.second;
    }
}

TEST(CSTimeTest, DiffSecondsIgnoresDaylightSaving)
{
    // Berlin leaves summer time between the two dates. Counting in local time would give 5187600
    // s, one hour more than the 60 days of 86400 s expected.
    setenv("TZ", "Europe/Berlin", 1);
    // Makes the C library read TZ anew. The pair at the end drops the zone, so that later tests do
    // not run under it.
    tzset();
    double seconds = 0;
    EXPECT_TRUE(CSTime::DiffSeconds("2014-11-30 00:00:00", "2014-10-01 00:00:00", &seconds));
    EXPECT_EQ(60 * 86400, seconds);
    unsetenv("TZ");
    tzset();
}

// Texts no parser accepts: a missing separator, a field without digits, a
// field out of range.
const char* const kBadPlainTexts[] = {
    "",
    "2014-09-01",
    "2014-09-01T10:00:00",
    "garbage",
    "x-y-z a:b:c",
    "2014-13-01 00:00:00",
    "2014-00-10 00:00:00",
    "2014-02-30 10:00:00",
    "2014-09-01 24:00:00",
    "2014-09-01 10:60:00",
    "2014-09-01 10:00:61",
    "2014--01 10:00:00",
    "99999999999-01-01 00:00:00",
    "2014-09-01T10:00:00.000",
};

TEST(CSTimeTest, BadPlainTextsFailClearly)
{
    for (const char* text : kBadPlainTexts) {
        // The 42 is put in beforehand so that a write by a failing call shows. The bad text is
        // tried on both sides, as either argument can be the one refused.
        double seconds = 42;
        EXPECT_FALSE(CSTime::DiffSeconds(text, "2014-01-01 00:00:00", &seconds)) << text;
        EXPECT_FALSE(CSTime::DiffSeconds("2014-01-01 00:00:00", text, &seconds)) << text;
        EXPECT_EQ(42, seconds) << "out value untouched";
        SYSTEMTIME record = systemTime(1, 1, 1, 1, 1, 1, 1);
        EXPECT_FALSE(CSTime::ParseDateTime(text, &record)) << text;
        EXPECT_EQ(1, record.wYear);
        EXPECT_EQ("", CSTime::PreviousDayIso(text)) << text;
        EXPECT_EQ("", CSTime::SubtractDaysIso(text, 3)) << text;
    }
}

TEST(CSTimeTest, ParseDateTime)
{
    // Milliseconds and weekday start with odd values: parsing must clear the first, as the plain
    // form has none, and must not touch the second.
    SYSTEMTIME record = systemTime(0, 0, 0, 0, 0, 0, 55);
    record.wDayOfWeek = 6;
    ASSERT_TRUE(CSTime::ParseDateTime("2014-09-01 10:30:15", record));
    EXPECT_EQ(2014, record.wYear);
    EXPECT_EQ(9, record.wMonth);
    EXPECT_EQ(1, record.wDay);
    EXPECT_EQ(10, record.wHour);
    EXPECT_EQ(30, record.wMinute);
    EXPECT_EQ(15, record.wSecond);
    EXPECT_EQ(0, record.wMilliseconds);
    EXPECT_EQ(6, record.wDayOfWeek) << "left as it was";
}

TEST(CSTimeTest, AddHoursIso)
{
    // A shift can carry through day, month and year: 20:00:59.999 on 31 December plus 8 hours is
    // 04:00:59.999 on 1 January. The fraction is read by place, so .5 is 500 ms and .05 is 50 ms.
    struct Case {
        const char* iso;
        int hours;
        const char* expected;
    } cases[] = {
        {"2014-09-01T20:15:30.250Z", 8, "2014-09-02T04:15:30.250Z"},
        {"2014-12-31T20:00:59.999Z", 8, "2015-01-01T04:00:59.999Z"},
        {"2016-02-28T23:59:59.001Z", 1, "2016-02-29T00:59:59.001Z"},
        {"2014-03-01T02:00:00.000Z", -3, "2014-02-28T23:00:00.000Z"},
        {"2014-09-01T20:15:30.250Z", 0, "2014-09-01T20:15:30.250Z"},
        {"2014-09-01T20:15:30.250Z", 24 * 365, "2015-09-01T20:15:30.250Z"},
        // A shorter fraction is still a fraction of a second.
        {"2014-09-01T20:15:30.5Z", 8, "2014-09-02T04:15:30.500Z"},
        {"2014-09-01T20:15:30.05Z", 8, "2014-09-02T04:15:30.050Z"},
        {"2014-09-01T20:15:30.007Z", 8, "2014-09-02T04:15:30.007Z"},
        // Fields are read as numbers: unpadded ones parse too.
        {"2014-9-1T20:15:30.250Z", 8, "2014-09-02T04:15:30.250Z"},
        {"2014-9-1T2:5:3.250Z", 1, "2014-09-01T03:05:03.250Z"},
        {"2014-12-31T9:00:00.5Z", 15, "2015-01-01T00:00:00.500Z"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, CSTime::AddHoursIso(c.iso, c.hours)) << c.iso << " + " << c.hours;

    std::string out = "x";
    CSTime::AddHoursIso(&out, "2014-09-01T20:15:30.250Z", 8);
    EXPECT_EQ("2014-09-02T04:15:30.250Z", out);
}

TEST(CSTimeTest, AddHoursIsoOfBadTextIsEmpty)
{
    // The form is strict about its marks: a T, one to three fraction digits, and nothing after the
    // Z. Number fields may be short, but a three-digit day is refused, and so are a sign or a
    // space before a digit, which scanf would accept.
    const char* bad[] = {"",
                         "2014-09-01 20:15:30",
                         "2014-09-01T20:15:30.250",
                         "2014-09-01T20:15:30Z",
                         "2014-13-01T20:15:30.250Z",
                         "2014-09-01T20:15:30.2500Z",
                         "T::.Z--",
                         "2014-09-01T20:15:30.0001Z",
                         "2014-09-01T20:15:30.Z",
                         "2014-09-01T20:15:30.5xZ",
                         "2014-9-1T20:15:30.250Zx",
                         "2014-09-001T20:15:30.250Z",
                         "2014-+9-01T20:15:30.250Z",
                         "2014-09-01T20: 5:30.250Z"};
    for (const char* text : bad)
        EXPECT_EQ("", CSTime::AddHoursIso(text, 8)) << text;
    // Eight hours on is the first day of year 10000, which does not fit the four-digit year.
    EXPECT_EQ("", CSTime::AddHoursIso("9999-12-31T20:00:00.000Z", 8)) << "beyond year 9999";
}

TEST(CSTimeTest, DaysBack)
{
    // Steps go by calendar: one day before 1 March is 28 February in 2014 and 29 February in 2016.
    // A negative count goes forward. Both text forms are taken, and an ISO fraction such as .250
    // survives.
    struct Case {
        const char* plain;
        int days;
        const char* expected;
    } cases[] = {
        {"2014-03-01 10:00:00", 1, "2014-02-28T10:00:00.000Z"},
        {"2016-03-01 00:00:00", 1, "2016-02-29T00:00:00.000Z"},
        {"2014-01-01 00:00:00", 1, "2013-12-31T00:00:00.000Z"},
        // Whole days back keep the time of day, however many: a day that is
        // a little longer than 86400 s would pull the minute back after a month.
        {"2014-09-01 10:00:00", 30, "2014-08-02T10:00:00.000Z"},
        {"2014-09-01 10:00:05", 1000, "2011-12-06T10:00:05.000Z"},
        {"2014-09-01 10:00:05", 0, "2014-09-01T10:00:05.000Z"},
        {"2014-09-01 10:00:05", -1, "2014-09-02T10:00:05.000Z"},
        {"2014-09-01T10:00:05.250Z", 30, "2014-08-02T10:00:05.250Z"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, CSTime::SubtractDaysIso(c.plain, c.days)) << c.plain << " - " << c.days;
        if (c.days == 1) {
            EXPECT_EQ(c.expected, CSTime::PreviousDayIso(c.plain));
        }
    }
}

TEST(CSTimeTest, SecondsTexts)
{
    EXPECT_EQ("1970-01-01 00:00:00", CSTime::SecondsToUtcText(0));
    // Negative seconds count back from 1970, so -1 falls on the last second of 1969.
    EXPECT_EQ("1969-12-31 23:59:59", CSTime::SecondsToUtcText(-1));
    EXPECT_EQ("2014-09-01 10:30:15", CSTime::SecondsToUtcText(1409567415));
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
    EXPECT_EQ("2014-09-01 18:30:15", CSTime::SecondsToLocalText(1409567415));
    unsetenv("TZ");
    tzset();
    std::string text;
    CSTime::NowSecondsText(&text);
    // The clock is read twice, so the two values may differ; 5 s leaves room for a slow run.
    EXPECT_NEAR(static_cast<double>(CSTime::NowSeconds()), std::stod(text), 5);
}

}  // namespace
