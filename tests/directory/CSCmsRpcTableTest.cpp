/*
 * Tests the loading and parsing of the CMS request table, which maps request names to numbers in
 * sections such as user and notify. Some tests load the shipped file through the default path; the
 * rest take its text, change one detail and pass it through a temporary file, so that a refusal
 * has a single cause. LoadFile must succeed before Parse is tried, and the sections are read only
 * after both.
 */
#include "directory/CSCmsRpcTable.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/TempDir.h"

using lumo::testing::TempDir;

namespace {

std::string Shipped()
{
    // Binary mode keeps a leading byte order mark and the line ends exactly as they are on disk.
    std::ifstream in(lumo::testing::sourceDir() + "/config/cms.rpc.json", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string WithoutBom(const std::string& text)
{
    // compare() stops at the end of a shorter text, so an empty string is simply returned
    // unchanged.
    return text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text;
}

// Changes only the first match. A missing match fails the test, since a case would otherwise run
// on the unaltered table and prove nothing about the change.
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

bool LoadAndParse(const std::string& content)
{
    TempDir dir;
    const std::string path = dir.file("cms.rpc.json");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before LoadFile opens it.
    std::ofstream(path, std::ios::binary) << content;
    CSCmsRpcTable table;
    return table.LoadFile(path) && table.Parse();
}

TEST(CSCmsRpcTable, ShippedTableLoadsFromBesideTheProgram)
{
    CSCmsRpcTable table;
    ASSERT_TRUE(table.LoadFile());
    ASSERT_TRUE(table.Parse());
    CmsRpcSection user;
    table.GetUser(&user);
    EXPECT_EQ(user.pv, "1.0");
    EXPECT_EQ(user.type, 2);
    // Pins the number of requests in this section.
    EXPECT_EQ(user.subtype.size(), 23u);
    int number = 0;
    EXPECT_TRUE(user.Find("check_mobile", &number));
    EXPECT_EQ(number, 1);
    EXPECT_FALSE(user.Find("no_such_request", &number));
}

TEST(CSCmsRpcTable, NotifyListsTransferOrgTwiceWithOneNumber)
{
    CSCmsRpcTable table;
    ASSERT_TRUE(table.LoadFile());
    ASSERT_TRUE(table.Parse());
    CmsRpcSection notify;
    table.GetNotify(&notify);
    // The repeated name counts twice among the eight, so subtype has to remain a sequence that
    // keeps duplicates; a map keyed by name would leave only one transfer_org.
    ASSERT_EQ(notify.subtype.size(), 8u);
    int seen = 0;
    for (const auto& entry : notify.subtype) {
        if (entry.first == "transfer_org") {
            EXPECT_EQ(entry.second, 3);
            ++seen;
        }
    }
    EXPECT_EQ(seen, 2);
}

TEST(CSCmsRpcTable, ByteOrderMarkIsDroppedOnlyWhenThere)
{
    // The mark is removed first so that both variants start from the same text, whether or not the
    // shipped file carries one.
    const std::string bare = WithoutBom(Shipped());
    EXPECT_TRUE(LoadAndParse("\xEF\xBB\xBF" + bare));
    // Without a mark nothing is cut off: the opening brace stays.
    EXPECT_TRUE(LoadAndParse(bare));
}

TEST(CSCmsRpcTable, RefusesIncompleteOrWronglyTypedTables)
{
    // The renamed keys leave valid JSON in which a required name is absent, while the quoted
    // numbers keep the name but change its type.
    const std::string good = WithoutBom(Shipped());
    struct Case {
        const char* label;
        std::string text;
    } cases[] = {
        {"not json", "{ nope"},
        {"empty", ""},
        {"subtype as text", Replace(good, "\"check_mobile\": 1", "\"check_mobile\": \"1\"")},
        {"push_sms missing", Replace(good, "\"push_sms\": 4", "\"push_smsx\": 4")},
        {"type as text", Replace(good, "\"type\": 3", "\"type\": \"3\"")},
        {"version empty", Replace(good, "\"protocal_version\": \"1.0\"", "\"protocal_version\": \"\"")},
        {"version a number", Replace(good, "\"protocal_version\": \"1.0\"", "\"protocal_version\": 1")},
        {"section missing", Replace(good, "\"passport\": {", "\"passportx\": {")},
        {"array", "[1, 2]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_FALSE(LoadAndParse(c.text));
    }
}

TEST(CSCmsRpcTable, ExtraNamesAreIgnored)
{
    // The known entry stays in place beside the new one, so only the unknown name is being tested.
    const std::string text = Replace(WithoutBom(Shipped()), "\"push_sms\": 4", "\"push_sms\": 4, \"brand_new\": 99");
    EXPECT_TRUE(LoadAndParse(text));
}

TEST(CSCmsRpcTable, MissingFileFailsToLoad)
{
    TempDir dir;
    CSCmsRpcTable table;
    EXPECT_FALSE(table.LoadFile(dir.file("absent.json")));
    // A folder where the file belongs reports a size no buffer can take.
    EXPECT_FALSE(table.LoadFile(dir.path()));
    // Neither failed load may leave any text behind.
    EXPECT_TRUE(table.Text().empty());
}

}  // namespace
