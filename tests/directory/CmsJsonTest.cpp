/*
 * Checks the shared JSON helpers: parsing, styled writing, the integer tests and safe member
 * access. Most cases go through Parsed, which turns a text into a value, and then compare a
 * helper's result with the library's or with a written-out expectation.
 */
#include "directory/CmsJson.h"

#include <gtest/gtest.h>

namespace {

// Uses EXPECT because a gtest ASSERT returns without a value and cannot stand in a function that
// returns one. After a failed parse the test therefore carries on.
Json::Value Parsed(const std::string& text)
{
    Json::Value value;
    EXPECT_TRUE(CmsJson::Parse(text, &value)) << text;
    return value;
}

// For ASCII documents the styled text is byte for byte what jsoncpp's
// StyledWriter writes.
TEST(CmsJson, StyledMatchesTheLibraryLayout)
{
    const char* const documents[] = {
        R"({"pv": "1.0", "type": 2, "subtype": 1, "rawdata": {"mobile": "13800000000"}})",
        R"({"a": [], "b": {}, "c": null, "d": true, "e": -5, "f": 18446744073709551615})",
        R"({"short": [1, 2, 3], "objects": [{"x": 1}, {"y": [1]}], "nested": [[], [1]]})",
        R"({"long": ["abcdefghij", "abcdefghij", "abcdefghij", "abcdefghij", "abcdefghij", "abcdefghij", "abcdefghij"]})",
        R"({"many": [1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26]})",
        R"({"quote": "a\"b\\c\n\t\u0001/", "controls": "\u000b\u001f\u007f"})",
        R"([{"orgs": [null]}])",
    };
    Json::StyledWriter library;
    for (const char* text : documents) {
        SCOPED_TRACE(text);
        const Json::Value value = Parsed(text);
        EXPECT_EQ(CmsJson::Styled(value), library.write(value));
    }
}

TEST(CmsJson, StyledKeepsTextBytesAsHeld)
{
    Json::Value value;
    value["name"] = "张三";
    value["gbk"] = std::string("\xD5\xC5");
    // The two "gbk" bytes are not valid UTF-8 and still come out unchanged. Members are written in
    // key order, not in the order they were set.
    EXPECT_EQ(CmsJson::Styled(value), "{\n   \"gbk\" : \"\xD5\xC5\",\n   \"name\" : \"张三\"\n}\n");
    EXPECT_EQ(CmsJson::Styled(Parsed(R"(["\u5f20"])")), "[ \"张\" ]\n");
}

TEST(CmsJson, IntegerKinds)
{
    struct Case {
        const char* text;
        bool int32;
        bool uint64;
    } cases[] = {
        {"0", true, true},           {"-1", true, false},           {"2147483647", true, true},
        {"2147483648", false, true}, {"-2147483649", false, false}, {"18446744073709551615", false, true},
        {"1.0", false, false},       {"1e2", false, false},         {"\"1\"", false, false},
        {"true", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The array wrapper gives the parser a container at the top level. The index is 0u because
        // a plain 0 could also be taken as a null key pointer.
        const Json::Value v = Parsed(std::string("[") + c.text + "]")[0u];
        // Only integer notation counts: 1.0 and 1e2 are whole numbers but were read as doubles.
        // -2147483649 fails both tests, being below INT_MIN and negative.
        EXPECT_EQ(CmsJson::IsInt32(v), c.int32);
        EXPECT_EQ(CmsJson::IsUInt64(v), c.uint64);
    }
}

TEST(CmsJson, LeadingInt)
{
    EXPECT_EQ(CmsJson::LeadingInt("12"), 12);
    EXPECT_EQ(CmsJson::LeadingInt("  -1x"), -1);
    EXPECT_EQ(CmsJson::LeadingInt("+7"), 7);
    EXPECT_EQ(CmsJson::LeadingInt("abc"), 0);
    EXPECT_EQ(CmsJson::LeadingInt(""), 0);
    // Twenty digits overflow an int, and the result stops at INT_MAX instead of wrapping.
    EXPECT_EQ(CmsJson::LeadingInt("99999999999999999999"), 2147483647);
}

TEST(CmsJson, MemberOfNonObjectsIsNull)
{
    EXPECT_TRUE(CmsJson::Member(Parsed("[1]"), "a").isNull());
    EXPECT_TRUE(CmsJson::Member(Parsed("5"), "a").isNull());
    EXPECT_TRUE(CmsJson::Member(Parsed("{}"), "a").isNull());
    EXPECT_FALSE(CmsJson::Present(Parsed("[]")));
    EXPECT_FALSE(CmsJson::Present(Parsed("{}")));
    // Empty containers count as absent, but an empty text counts as present.
    EXPECT_TRUE(CmsJson::Present(Parsed("[\"\"]")[0u]));
}

}  // namespace
