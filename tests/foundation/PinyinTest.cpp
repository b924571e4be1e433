/*
 * Checks the conversion of UTF-8 text to two search keys, the full pinyin and the initials, and
 * the character table behind it. The conversion is tried on mixed text, on outputs that already
 * hold something and on broken bytes. The table test first compares known entries and both
 * borders, then parses every entry to check its form.
 */
#include "foundation/Pinyin.h"
#include "foundation/PinyinTable.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

TEST(Pinyin, Keys)
{
    // ASCII goes into both keys unchanged, while a Chinese character adds its reading without the
    // tone to one and the first letter to the other: "Li明" gives "Liming" and "Lim". Characters
    // outside the table add nothing, and the call still returns true.
    struct Case {
        std::string text;
        std::string full;
        std::string initials;
    } cases[] = {
        {"张三", "zhangsan", "zs"},
        {"Li明", "Liming", "Lim"},
        {"女", "nu:", "n"},
        {"曾", "ceng", "c"},  // first reading only
        {"行长", "xingzhang", "xz"},
        {"王 5-a", "wang 5-a", "w 5-a"},
        {"，", "", ""},                // full-width comma: outside the range
        {"é", "", ""},                 // two-byte character
        {"\xF0\x9F\x98\x80", "", ""},  // four-byte character
        {"\xE9\xBE\xA6", "", ""},      // U+9FA6, just past the range
        {"", "", ""},
    };
    for (const Case& c : cases) {
        std::string full, initials;
        EXPECT_TRUE(toPinyin(c.text, &full, &initials)) << c.text;
        EXPECT_EQ(full, c.full) << c.text;
        EXPECT_EQ(initials, c.initials) << c.text;
    }
}

TEST(Pinyin, AppendsBehindWhatTheOutputsHold)
{
    std::string full = "abc", initials = "x";
    // This overload takes its outputs by reference and adds to them, so a caller that wants a
    // fresh key must pass empty strings.
    toPinyin("张三", full, initials);
    EXPECT_EQ(full, "abczhangsan");
    EXPECT_EQ(initials, "xzs");
}

TEST(Pinyin, BrokenUtf8IsSkippedNotFatal)
{
    struct Case {
        std::string text;
        std::string full;
    } cases[] = {
        {"\x80\xBF"
         "a",
         "a"},           // stray continuation bytes
        {"a\xE5", "a"},  // three-byte sequence cut off at the end
        {"a\xE5\xBC", "a"},
        {"\xE5"
         "b\xE4\xB8\x89",
         "bsan"},  // a broken lead does not swallow what follows
        {"\xFF\xFE"
         "c",
         "c"},
        {"\xF0\x9F", ""},  // four-byte sequence cut off
        {"\xC3", ""},
    };
    for (const Case& c : cases) {
        std::string full, initials;
        EXPECT_TRUE(toPinyin(c.text, &full, &initials));
        EXPECT_EQ(full, c.full);
    }
}

TEST(Pinyin, TableShape)
{
    struct Row {
        unsigned codePoint;
        const char* entry;
    } rows[] = {
        {0x4E01, "ding1,zheng1"},  {0x4E2D, "zhong1,zhong4"}, {0x884C, "xing2,hang2,hang4,xing4,heng2"},
        {0x957F, "zhang3,chang2"}, {0x66FE, "ceng2,zeng1"},
    };
    for (const Row& row : rows)
        EXPECT_STREQ(pinyinTableEntry(row.codePoint), row.entry);
    EXPECT_EQ(pinyinTableEntry(0x4DFF), nullptr);
    EXPECT_EQ(pinyinTableEntry(0x9FA6), nullptr);
    // The count fits the two borders above: 0x9FA5 - 0x4E00 + 1 = 20,902.
    EXPECT_EQ(kPinyinTableSize, 20902u);

    // Every entry: readings of lower-case letters (":" for u-umlaut) and a tone
    // digit, at most eight, joined by ",".
    for (unsigned cp = kPinyinFirst; cp <= kPinyinLast; ++cp) {
        const char* entry = pinyinTableEntry(cp);
        ASSERT_NE(entry, nullptr);
        std::string text = entry;
        int readings = 0;
        size_t start = 0;
        // With <= a trailing comma or an empty entry yields an empty reading, which the length
        // check then rejects. For "ding1,zheng1", 12 characters long, start goes 0, 6, 13 and the
        // loop ends.
        while (start <= text.size()) {
            size_t end = text.find(',', start);
            if (end == std::string::npos)
                end = text.size();
            std::string reading = text.substr(start, end - start);
            ASSERT_GE(reading.size(), 2u) << std::hex << cp;
            char tone = reading.back();
            ASSERT_TRUE(tone >= '0' && tone <= '5') << std::hex << cp << " " << text;
            // Stops one short of the end, because the last character is the tone digit.
            for (size_t k = 0; k + 1 < reading.size(); ++k)
                ASSERT_TRUE(islower(static_cast<unsigned char>(reading[k])) || reading[k] == ':')
                    << std::hex << cp << " " << text;
            ++readings;
            start = end + 1;
        }
        ASSERT_LE(readings, 8) << std::hex << cp;
    }
}
