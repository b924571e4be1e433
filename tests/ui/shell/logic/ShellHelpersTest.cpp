/*
 * Checks small helpers that write into memory supplied by the caller or scale a size, mostly at
 * their limits: full buffers, zero sides, null text and missing date fields. Guard values placed
 * beforehand show what a helper leaves alone.
 */
#include "ui/shell/logic/ShellHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct SizeCase {
    std::uint64_t size;
    const char* text;
};

TEST(FormatByteSize, UnitsUpToGigabytes)
{
    // Kilobytes are cut to whole numbers, so 1536 reads "1 KB", while megabytes and gigabytes
    // carry two decimals: 1572864 / 1048576 = 1.50. Gigabytes are the last unit, so 5 * 1024 of
    // them stay "5120.00 GB".
    const SizeCase cases[] = {
        {0, "0 字节"},
        {1023, "1023 字节"},
        {1024, "1 KB"},
        {1536, "1 KB"},
        {1572864, "1.50 MB"},
        {5ull * 1024 * 1024 * 1024 * 1024, "5120.00 GB"},
        {~0ull, "17179869184.00 GB"},
    };
    for (const SizeCase& c : cases) {
        char buf[64];
        formatByteSize(c.size, buf, sizeof buf);
        EXPECT_STREQ(buf, c.text) << c.size;
    }
    // Four bytes hold three characters and the terminating zero, so the text must be cut but still
    // terminated.
    char tiny[4];
    formatByteSize(1572864, tiny, sizeof tiny);
    EXPECT_EQ(std::strlen(tiny), 3u) << "never writes past the buffer";
}

struct FitCase {
    QSize size;
    QSize bounds;
    QSize expected;
};

TEST(FitSize, KeepsProportionsAndNeverEnlarges)
{
    // 300 x 900 is limited by its height: 300 * 400 / 900 = 133.3, cut to 133. A zero side gives
    // an empty size, not a division by zero.
    const FitCase cases[] = {
        {{800, 600}, {400, 400}, {400, 300}}, {{300, 900}, {400, 400}, {133, 400}}, {{100, 50}, {400, 400}, {100, 50}},
        {{400, 400}, {400, 400}, {400, 400}}, {{0, 900}, {400, 400}, {0, 0}},       {{900, 0}, {400, 400}, {0, 0}},
    };
    for (const FitCase& c : cases)
        EXPECT_EQ(fitSize(c.size, c.bounds), c.expected) << c.size.width() << "x" << c.size.height();
}

TEST(StrToSystemTime, MissingFieldsReadZeroAndNullIsRefused)
{
    SYSTEMTIME t;
    t.wDayOfWeek = 4;
    t.wMilliseconds = 9;
    EXPECT_TRUE(strToSystemTime("2014-3-5", &t));
    EXPECT_EQ(t.wYear, 2014);
    EXPECT_EQ(t.wMonth, 3);
    EXPECT_EQ(t.wDay, 5);
    EXPECT_EQ(t.wHour + t.wMinute + t.wSecond, 0);
    EXPECT_EQ(t.wDayOfWeek, 4);
    EXPECT_EQ(t.wMilliseconds, 9);

    EXPECT_TRUE(strToSystemTime("2013-12-31 23:59:58", &t));
    EXPECT_EQ(t.wHour, 23);
    EXPECT_EQ(t.wSecond, 58);

    SYSTEMTIME untouched;
    untouched.wYear = 1999;
    EXPECT_FALSE(strToSystemTime(nullptr, &untouched));
    EXPECT_EQ(untouched.wYear, 1999);
    // Only null is refused. Unreadable text still returns true and overwrites the fields with
    // zero, so true does not mean that a date was found.
    EXPECT_TRUE(strToSystemTime("garbage", &untouched));
    EXPECT_EQ(untouched.wYear, 0);
}

TEST(RandomText, FillsExactlyLenCharactersFromTheAlphabet)
{
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789@#$%^&()_[]{}~`";
    ASSERT_EQ(alphabet.size(), 77u);
    char buf[41];
    // The 41st byte lies outside the 40 asked for, and its '!' shows whether the function wrote
    // too far.
    std::memset(buf, '!', sizeof buf);
    randomText(buf, 40);
    for (int i = 0; i < 40; ++i)
        EXPECT_NE(alphabet.find(buf[i]), std::string::npos);
    EXPECT_EQ(buf[40], '!') << "no terminating zero is written";
}

}  // namespace
