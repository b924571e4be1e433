/*
 * Checks the time texts of HistoryQueries and the entity handling of OutgoingText against fixed
 * strings. FormatSessionTimeAt is given its "now", so its rows hold on any date. IsSameDay and
 * IsSameYear take no such argument, so their test builds its input from CSTime's current day and
 * year.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/CSTime.h"
#include "messaging/HistoryQueries.h"
#include "messaging/OutgoingText.h"

TEST(TimeTexts, SessionTimeAgainstNow)
{
    const std::string now = "2024-06-15 10:00:00";
    // The calendar day decides, not the hours passed: 23:59:59 on the 14th is yesterday at 10:00
    // on the 15th, and 14:30 on the 15th still shows as a time. Text that cannot be parsed gives
    // zeros.
    const struct {
        const char* time;
        const char* shown;
    } rows[] = {
        {"2024-06-15 09:05:00", "9:05"},
        {"2024-06-15 14:30:00", "14:30"},
        {"2024-06-15 00:00:00", "0:00"},
        {"2024-06-14 23:59:59", "昨天"},
        {"2024-06-14 00:00:00", "昨天"},
        {"2024-06-13 23:59:59", "6-13"},
        {"2024-01-02 08:00:00", "1-2"},
        {"2023-12-31 10:00:00", "2023-12-31"},
        {"", "0-0-0"},
        {"garbage", "0-0-0"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(HistoryQueries::FormatSessionTimeAt(row.time, now), row.shown) << row.time;
    // The first of the month: yesterday is in the month before.
    EXPECT_EQ(HistoryQueries::FormatSessionTimeAt("2024-02-29 12:00:00", "2024-03-01 08:00:00"), "昨天");
    // 2024 is a leap year, so February 28 is two days before March 1 and shows as a date.
    EXPECT_EQ(HistoryQueries::FormatSessionTimeAt("2024-02-28 12:00:00", "2024-03-01 08:00:00"), "2-28");
}

TEST(TimeTexts, NormalisedAndOleTimes)
{
    EXPECT_EQ(HistoryQueries::NormalizeTime(""), "");
    EXPECT_EQ(HistoryQueries::NormalizeTime("2024-06-15T09:05:07.123Z"), "2024-06-15 09:05:07");
    // 45000.5 is 2023-03-15 12:00.
    EXPECT_EQ(HistoryQueries::FormatOleTime(45000.5), "2023-03-15T12:00:00.000Z");
}

TEST(TimeTexts, SameDayAndSameYear)
{
    std::string today;
    CSTime::Today(&today);
    std::string year;
    CSTime::ThisYear(&year);
    // The results are 0 for empty input, 1 for the same day or year and 2 for a different one.
    EXPECT_EQ(HistoryQueries::IsSameDay(""), 0);
    EXPECT_EQ(HistoryQueries::IsSameDay(today + " 10:00:00"), 1);
    EXPECT_EQ(HistoryQueries::IsSameDay("1999-01-01 10:00:00"), 2);
    EXPECT_EQ(HistoryQueries::IsSameDay(today), 2) << "no blank";
    EXPECT_EQ(HistoryQueries::IsSameYear(""), 0);
    EXPECT_EQ(HistoryQueries::IsSameYear(year + "-01-01 00:00:00"), 1);
    EXPECT_EQ(HistoryQueries::IsSameYear("1999-01-01"), 2);
}

TEST(TimeTexts, OwnTextEntitiesBothWays)
{
    EXPECT_EQ(OutgoingText::EscapeText("it's \"x\" &apos;"), "it&apos;s &quot;x&quot; &apos;");
    // &amp; is not unescaped, so "&amp;quot;" comes back unchanged.
    EXPECT_EQ(OutgoingText::UnescapeText("a &quot;b&quot; &apos;c&apos; &amp;quot;"), "a \"b\" 'c' &amp;quot;");
}
