/*
 * Pins down the string helpers: code page lookup and conversion, wide strings, replacing,
 * splitting, trimming, case, URL coding and number formatting. Most tests walk a table of cases
 * and print the case with a failure, so a new rule usually means a new row. Many helpers change
 * their argument in place, which is why the tests copy the input first and compare the copy
 * afterwards. Non-ASCII text is mostly written as byte escapes, so the expectations do not depend
 * on the encoding of the source.
 */
#include "foundation/StringUtil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

const std::string kGbkZhongWen = "\xD6\xD0\xCE\xC4";           // 中文 in GBK
const std::string kUtf8ZhongWen = "\xE4\xB8\xAD\xE6\x96\x87";  // 中文 in UTF-8

// Copies the list into a vector, so that an expectation can be written as a braced vector and
// gtest prints both sides. The braces in the return pick the iterator range constructor, because
// list iterators do not convert to strings.
std::vector<std::string> split(const std::string& text, const std::string& sep)
{
    std::list<std::string> pieces;
    splitString(text, sep, &pieces);
    return {pieces.begin(), pieces.end()};
}

}  // namespace

TEST(StringUtil, CharsetToCodePage)
{
    // Case is ignored and both "UTF8" and "UTF-8" are known, but spaces are not trimmed and a
    // prefix such as "UTF" finds nothing. A string of digits stands for its own page number.
    // "US-ASCII" and "US_ASCII" differ in one character and lead to different pages, so the names
    // cannot be normalised before the lookup.
    struct Case {
        const char* name;
        int page;
    } cases[] = {
        {"UTF8", 65001},
        {"utf8", 65001},
        {"uTf-8", 65001},
        {"UTF 8", 0},
        {" UTF8", 0},
        {"UTF", 0},
        {"gbk", 936},
        {"GB2312", 936},
        {"big5", 950},
        {"US-ASCII", 20127},
        {"US_ASCII", 28591},
        {"us", 28591},
        {"ascii", 28591},
        {"ISO-2022-JP", 50220},
        {"csISO2022JP", 50221},
        {"EUC-JP", 51932},
        {"x-euc-jp", 20932},
        {"709", 709},
        {"iso-8859-8 visual", 28598},
        {"GB18030", 54936},
        {"", 0},
        {"no-such-charset", 0},
    };
    for (const Case& c : cases) {
        // No row expects -7, so a call that returns 0 without writing the page is caught. An
        // unknown name is no error either: the call still returns 0 and writes page 0.
        int page = -7;
        EXPECT_EQ(charsetToCodePage(c.name, &page), 0) << c.name;
        EXPECT_EQ(page, c.page) << c.name;
    }
    // The overload taking a reference must fill its argument just as the pointer one does.
    int byRef = -1;
    charsetToCodePage("UTF8", byRef);
    EXPECT_EQ(byRef, 65001);
}

TEST(StringUtil, ConvertGbkAndUtf8BothWays)
{
    std::string text = kGbkZhongWen;
    // The target page comes first and the source page second, so this turns GBK into UTF-8. The
    // text is replaced in place, which lets the next call convert it straight back.
    ASSERT_EQ(convertCodePage(65001, 936, text), 0);
    EXPECT_EQ(text, kUtf8ZhongWen);
    ASSERT_EQ(convertCodePage(936, 65001, &text), 0);
    EXPECT_EQ(text, kGbkZhongWen);

    // The ANSI page is UTF-8 here: the client's own pairing is lossless,
    // also for text that GBK cannot hold (emoji, Hangul).
    std::string wide = "\xF0\x9F\x98\x80 \xED\x95\x9C " + kUtf8ZhongWen;
    std::string copy = wide;
    ASSERT_EQ(convertCodePage(65001, CP_ANSI, copy), 0);
    EXPECT_EQ(copy, wide);
    ASSERT_EQ(convertCodePage(CP_ANSI, 65001, copy), 0);
    EXPECT_EQ(copy, wide);
}

TEST(StringUtil, ConvertRoundTripsThroughOtherPages)
{
    // Each text holds only characters its page can represent, since a missing one would come back
    // as a replacement and break the round trip. The table mixes single-byte, multi-byte, stateful
    // and 16- and 32-bit encodings.
    struct Case {
        int page;
        std::string utf8;
    } cases[] = {
        {936, kUtf8ZhongWen},
        {54936, "\xF0\x9F\x98\x80" + kUtf8ZhongWen},                  // GB18030 holds emoji too
        {950, kUtf8ZhongWen},                                         // Big5
        {932, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},                // 日本語, Shift-JIS
        {51932, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},              // EUC-JP
        {50220, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},              // ISO-2022-JP (stateful)
        {949, "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4"},                // 한국어
        {51936, kUtf8ZhongWen},                                       // EUC-CN
        {1251, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},   // Привет
        {20866, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},  // KOI8-R
        {1252, "caf\xC3\xA9 \xE2\x82\xAC"},                           // café €
        {28591, "caf\xC3\xA9"},
        {28605, "\xE2\x82\xAC"},  // ISO-8859-15 has the euro
        {37, "Hello, EBCDIC"},
        {1200, kUtf8ZhongWen + "A"},      // UTF-16LE
        {12001, "\xF0\x9F\x98\x80"},      // UTF-32BE
        {65000, "a+b " + kUtf8ZhongWen},  // UTF-7
        {20127, "plain ascii"},
    };
    for (const Case& c : cases) {
        std::string text = c.utf8;
        ASSERT_EQ(convertCodePage(c.page, 65001, text), 0) << c.page;
        // ASCII text has the same bytes in UTF-8, so page 20127 cannot show a difference. For the
        // other pages the bytes must change; otherwise a conversion that did nothing would pass
        // the round trip.
        if (c.page != 20127) {
            EXPECT_NE(text, c.utf8) << c.page;
        }
        ASSERT_EQ(convertCodePage(65001, c.page, text), 0) << c.page;
        EXPECT_EQ(text, c.utf8) << c.page;
    }
}

TEST(StringUtil, EveryMappedPageHasAConverter)
{
    int mapped = 0;
    // The upper bound is UTF-8's own number, so 65000 and 65001 are covered too. An empty name
    // marks a number without a mapping, and any page that has a name must convert in both
    // directions.
    for (int page = 0; page <= 65001; ++page) {
        std::string name = codePageIconvName(page);
        if (name.empty())
            continue;
        ++mapped;
        std::string text = "A";
        EXPECT_EQ(convertCodePage(page, 65001, text), 0) << page << " " << name;
        EXPECT_EQ(convertCodePage(65001, page, text), 0) << page << " " << name;
        EXPECT_EQ(text, "A") << page << " " << name;
    }
    // Without this floor the loop would also pass if every page were skipped.
    EXPECT_GT(mapped, 100);
}

TEST(StringUtil, ConvertRefusesBadInputAndKeepsText)
{
    // Two kinds of failure share one contract, -1 and untouched text: bytes that are malformed in
    // the source page, and pages that cannot be converted. The overlong row encodes "/" (0x2F) in
    // two bytes, which UTF-8 forbids. In the first row valid bytes precede the bad ones, so a
    // partly converted result would show.
    struct Case {
        const char* what;
        int to;
        int from;
        std::string text;
    } cases[] = {
        {"invalid UTF-8 lead byte", 936, 65001, "ok\xFF\xFEok"},
        {"UTF-8 cut off", 936, 65001, "\xE4\xB8"},
        {"overlong UTF-8", 936, 0, "\xC0\xAF"},
        {"GBK lead byte cut off", 65001, 936, "ab\x81"},
        {"GBK invalid trail", 65001, 936, "\x81\x20"},
        {"unknown source page", 65001, 12345, "abc"},
        {"unknown target page", 12345, 65001, "abc"},
        {"page without converter", 65001, 57002, "abc"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(convertCodePage(c.to, c.from, text), -1) << c.what;
        EXPECT_EQ(text, c.text) << c.what;
    }
    EXPECT_EQ(convertCodePage(65001, 936, nullptr), -1);
}

TEST(StringUtil, ConvertEdgeCases)
{
    std::string empty;
    EXPECT_EQ(convertCodePage(65001, 0, empty), 0);
    EXPECT_EQ(empty, "");

    // The explicit length of 5 keeps the zero and "cd" in the string; without it the literal would
    // end at "ab" and prove nothing.
    std::string zero("ab\0cd", 5);  // only the bytes before the zero take part
    EXPECT_EQ(convertCodePage(65001, 936, zero), 0);
    EXPECT_EQ(zero, "ab");

    // A character the target page lacks becomes its default character.
    std::string emoji = "a\xF0\x9F\x98\x80" + kUtf8ZhongWen;
    // The emoji's four UTF-8 bytes become one "?", not four, and the conversion still counts as a
    // success. Only malformed input gives -1.
    EXPECT_EQ(convertCodePage(936, 65001, emoji), 0);
    EXPECT_EQ(emoji, "a?" + kGbkZhongWen);
}

TEST(StringUtil, WideAndAnsi)
{
    EXPECT_EQ(wideToAnsi(L"\u4E2D\u6587"), kUtf8ZhongWen);
    // A character outside the basic plane must come out as one four-byte sequence, whether wchar_t
    // holds it in one unit or two.
    EXPECT_EQ(wideToAnsi(L"\U0001F600"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(ansiToWide(kUtf8ZhongWen.c_str()), L"\u4E2D\u6587");
    EXPECT_EQ(wideToAnsi(nullptr), "");
    EXPECT_EQ(ansiToWide(nullptr), L"");
    // One bad byte empties the whole result; the valid "ab" before it is not kept.
    EXPECT_EQ(ansiToWide("ab\xFF"), L"");  // invalid UTF-8
    EXPECT_EQ(ansiToWide(""), L"");
}

TEST(StringUtil, ReplaceAllRestartsFromTheFront)
{
    // The search starts again at the front after a replacement, so text formed by one is matched
    // again: "&amp;amp;" becomes "&amp;" and then "&", and "aaaa" shrinks through "aaa" and "aa"
    // to "a". Where the replacement contains the needle this would never finish, so "aa" with "a"
    // to "aa" must give "aaaa", each original letter replaced once.
    struct Case {
        std::string text, needle, replacement, expected;
    } cases[] = {
        {"&amp;amp;", "&amp;", "&", "&"},
        {"aaaa", "aa", "a", "a"},
        {"x&apos;y&apos;", "&apos;", "'", "x'y'"},
        {"12:30:45", ":", "-", "12-30-45"},
        {"a\r\nb\r\n", "\r\n", "", "ab"},
        {"same", "m", "m", "same"},
        {"no hit", "zz", "y", "no hit"},
        // Not passed by callers, but must end.
        {"abc", "", "x", "abc"},
        {"aa", "a", "aa", "aaaa"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(replaceAll(c.text, c.needle, c.replacement), c.expected) << c.text;
}

TEST(StringUtil, SplitString)
{
    // A trailing separator yields an empty last piece, and empty text yields one empty piece, so
    // the list gains at least one entry here.
    EXPECT_EQ(split("2.1.0|", "|"), (std::vector<std::string>{"2.1.0", ""}));
    EXPECT_EQ(split("a|b|c", "|"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(split("a::b", "::"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(split("whole", "|"), (std::vector<std::string>{"whole"}));
    EXPECT_EQ(split("", "|"), (std::vector<std::string>{""}));
    // An empty separator matches nothing and leaves the text whole.
    EXPECT_EQ(split("a|b", ""), (std::vector<std::string>{"a|b"}));

    std::list<std::string> kept{"first"};
    // Pieces are appended and the list is not cleared: one kept entry plus two pieces make three.
    splitString("x|y", "|", &kept);
    EXPECT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept.front(), "first");
}

TEST(StringUtil, TrimAndCase)
{
    // The set is a group of characters, not a prefix: " /" strips spaces and slashes in whatever
    // order they come, so " /a/ " becomes "a". The expected results stand in the order both ends,
    // right end, left end. Text made up only of set characters becomes empty.
    struct Case {
        const char* set;
        std::string text, both, right, left;
    } cases[] = {
        {" ", "  a b  ", "a b", "  a b", "a b  "},
        {"/", "/srv/x//", "srv/x", "/srv/x", "srv/x//"},
        {"\\", "\\\\\\", "", "", ""},
        {" ", "", "", "", ""},
        {" /", " /a/ ", "a", " /a", "a/ "},
    };
    for (const Case& c : cases) {
        std::string both = c.text, right = c.text, left = c.text;
        trim(c.set, both);
        trimRight(c.set, right);
        trimLeft(c.set, left);
        EXPECT_EQ(both, c.both) << c.text;
        EXPECT_EQ(right, c.right) << c.text;
        EXPECT_EQ(left, c.left) << c.text;
    }
    std::wstring w = L"  x  ";
    trimWide(L" ", w);
    EXPECT_EQ(w, L"x");

    // The literal is split because a hex escape takes every hex digit that follows: "\xD0az" would
    // be read as \xD0a and then "z".
    std::string mixed =
        "AbZ\xD6\xD0"
        "az";
    toLowerAscii(mixed);
    EXPECT_EQ(mixed,
              "abz\xD6\xD0"
              "az");  // bytes above 0x7F untouched
    toUpperAscii(mixed);
    EXPECT_EQ(mixed,
              "ABZ\xD6\xD0"
              "AZ");
    // The wide version changes ASCII letters only as well, so é stays small.
    std::wstring wide = L"aZ\u00E9";
    toUpperWide(wide);
    EXPECT_EQ(wide, L"AZ\u00E9");
}

TEST(StringUtil, UrlCoding)
{
    EXPECT_EQ(urlEncode("a b&" + kUtf8ZhongWen), "a+b%26%E4%B8%AD%E6%96%87");
    // Letters and digits alone pass unchanged here. Even "-", "_", "." and "~", which many
    // encoders leave as they are, are escaped, with capital hex digits.
    EXPECT_EQ(urlEncode("A-z_0.~"), "A%2Dz%5F0%2E%7E");
    // Hex digits of either case are accepted. A "%" without two hex digits after it is dropped and
    // the rest kept, so "%zz" gives "zz" and "%4" gives "4".
    EXPECT_EQ(urlDecode("a+b%2f%2F%zz%4"), "a b//zz4");
    EXPECT_EQ(urlDecode(urlEncode("x y/" + kUtf8ZhongWen)), "x y/" + kUtf8ZhongWen);
}

TEST(StringUtil, NumbersAndFormatting)
{
    // The smallest int is written as a difference because 2147483648 does not fit an int before
    // the minus is applied.
    EXPECT_EQ(intToString(-2147483647 - 1), "-2147483648");
    EXPECT_EQ(uintToString(4294967295u), "4294967295");
    EXPECT_EQ(longToString(-5), "-5");
    EXPECT_EQ(uint64ToString(18446744073709551615ull), "18446744073709551615");

    // The 16 extra bytes filled with 'x' stand guard behind the size the formatter may use.
    char buffer[kFormatBufferSize + 16];
    memset(buffer, 'x', sizeof(buffer));
    EXPECT_EQ(formatString(buffer, "%d-%s", 7, "ok"), 4);
    EXPECT_STREQ(buffer, "7-ok");

    std::string longText(3000, 'y');
    // When text is cut, the result is the length actually stored and not the 3000 that snprintf
    // would return. The last byte of the buffer is taken by the terminator.
    EXPECT_EQ(formatString(buffer, "%s", longText.c_str()), kFormatBufferSize - 1);
    EXPECT_EQ(strlen(buffer), static_cast<size_t>(kFormatBufferSize - 1));
    EXPECT_EQ(buffer[kFormatBufferSize], 'x');  // nothing written past the buffer
}
