/*
 * Checks the small readers that turn JSON text into typed values. Text comes in through the
 * constructor, LoadFile or fileText, Parse decides whether it is acceptable, and the getters hand
 * out the result. The cases mark where each reader draws the line between a wrong kind that fails
 * the whole text and one that merely leaves a field at its default. The last test pins the limit
 * on how many values a text may hold.
 */
#include <gtest/gtest.h>

#include "directory/CSAppCfgJson.h"
#include "directory/CSAppProviderJson.h"
#include "directory/CSAutoJson.h"
#include "directory/CSFriendCardJson.h"
#include "directory/CSGroupVersionsJson.h"
#include "directory/CSIntArrayJson.h"
#include "directory/CSOrgCardJson.h"
#include "directory/CSServerResourceJson.h"
#include "directory/CSUpgradeInfoJson.h"
#include "directory/CSUserInfoJson.h"
#include "directory/CmsJson.h"

#include <functional>
#include <string>

namespace {

// Depends on the channel file being where LoadFile looks for it. The ASSERTs stop the test before
// GetQd is read from a provider that holds nothing.
TEST(CmsJsonReaders, ShippedChannelFileLoads)
{
    CSAppProviderJson provider;
    ASSERT_TRUE(provider.LoadFile());
    ASSERT_TRUE(provider.Parse());
    EXPECT_EQ(provider.GetQd(), "lumo");
}

TEST(CmsJsonReaders, ChannelMustBeANonEmptyText)
{
    // In the last case the zero byte is added as a single char, since a plain literal would end
    // there and lose the garbage behind it.
    struct Case {
        std::string text;
        bool ok;
    } cases[] = {
        {R"({"qd": "store"})", true},
        {R"({"qd": ""})", false},
        {R"({"qd": 5})", false},
        {R"({})", false},
        {"", false},
        {"not json", false},
        {std::string(R"({"qd": "a"})") + '\0' + "garbage", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CSAppProviderJson provider;
        // LoadFile cuts the text at its first zero byte, as done here.
        provider.fileText = c.text.substr(0, c.text.find('\0'));
        EXPECT_EQ(provider.Parse(), c.ok);
    }
}

TEST(CmsJsonReaders, UnloadedConfigFiles)
{
    CSAppCfgJson cfg;
    EXPECT_FALSE(cfg.LoadFile());  // nothing ships config/appcfg.json
    EXPECT_EQ(cfg.GetCmsAddr(), "");
    // Setting fileText directly stands in for LoadFile, so Parse can be tested without a file on
    // disk.
    cfg.fileText = R"({"cms_addr": "https://cms"})";
    ASSERT_TRUE(cfg.Parse());
    EXPECT_EQ(cfg.GetCmsAddr(), "https://cms");

    CSAutoJson autoJson;
    // "loops" as text fails the whole parse, while the same number unquoted is accepted.
    autoJson.fileText = R"({"is_auto": 1, "loops": "3"})";
    EXPECT_FALSE(autoJson.Parse());
    autoJson.fileText = R"({"is_auto": 1, "loops": 3})";
    ASSERT_TRUE(autoJson.Parse());
    EXPECT_TRUE(autoJson.IsAuto());
    EXPECT_EQ(autoJson.GetLoops(), 3);
}

TEST(CmsJsonReaders, UserInfo)
{
    // Wrong kinds do not fail this reader: "sex" as text reads as 0 and "email" as a number reads
    // as empty, yet Parse succeeds.
    CSUserInfoJson info(R"({"realname": "张三", "sex": "1", "uid": 1001, "birthday": "1990", "email": 5})");
    ASSERT_TRUE(info.Parse());
    EXPECT_EQ(info.GetRealname(), "张三");
    EXPECT_EQ(info.GetSex(), 0);
    EXPECT_EQ(info.GetUid(), 1001);
    EXPECT_EQ(info.GetBirthday(), "1990");
    EXPECT_EQ(info.GetEmail(), "");
    EXPECT_FALSE(CSUserInfoJson("").Parse());
}

TEST(CmsJsonReaders, GroupVersions)
{
    std::list<GroupVersionInfo> list;
    // The first version is 2^64 - 1, the largest an unsigned 64-bit value can hold, so a detour
    // through a signed or floating type would show. The second entry has no version and reads as
    // 0.
    CSGroupVersionsJson versions(R"([{"grpid": 10, "version": 18446744073709551615}, {"grpid": 11}])");
    ASSERT_TRUE(versions.Parse());
    versions.GetList(&list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.front().grpid, 10);
    EXPECT_EQ(list.front().version, 18446744073709551615ull);
    EXPECT_EQ(list.back().version, 0u);

    for (const char* empty : {"[]", "{}"}) {
        CSGroupVersionsJson e(empty);
        EXPECT_TRUE(e.Parse()) << empty;
        // The list still holds the two entries from above, so finding it empty shows that GetList
        // replaces the contents instead of appending.
        e.GetList(&list);
        EXPECT_TRUE(list.empty());
    }
    // An empty object counts as an empty list, but an object with members is refused. One bad
    // entry, such as a negative version, fails the whole text.
    for (const char* bad : {"", "[5]", R"([{"grpid": "x"}])", R"([{"version": -1}])", R"({"a": 1})"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(CSGroupVersionsJson(bad).Parse());
    }
}

TEST(CmsJsonReaders, IntArray)
{
    CSIntArrayJson admins("[ 11, 12 ]\n");
    ASSERT_TRUE(admins.Parse());
    std::vector<int> values;
    admins.GetValues(&values);
    EXPECT_EQ(values, (std::vector<int>{11, 12}));
    EXPECT_FALSE(CSIntArrayJson("").Parse());
    // A single element that is no integer refuses the whole array.
    EXPECT_FALSE(CSIntArrayJson("[\"a\"]").Parse());
}

TEST(CmsJsonReaders, Cards)
{
    // Both card readers get this same body, so any difference in the results comes from the reader
    // and not from the input.
    const char* body = R"({"type": 1, "jid": "j", "uid": "7", "name": "n", "icon": "i", "icon_path": "p",
        "department": "d", "position": "pos", "mobile": "m", "phone": "ph", "email": "e",
        "orgid": 1, "groupid": 2, "parentid": 3, "mid": 4})";
    CardInfo card;
    CSOrgCardJson orgCard(body);
    ASSERT_TRUE(orgCard.Parse());
    orgCard.GetCard(&card);
    EXPECT_EQ(card.type, 1);
    EXPECT_EQ(card.department, "d");
    EXPECT_EQ(card.phone, "ph");
    EXPECT_EQ(card.mid, 4);
    EXPECT_EQ(card.show_mobile, 0);

    CSFriendCardJson friendCard(body);
    ASSERT_TRUE(friendCard.Parse());
    // A fresh struct, because the department that the organisation reader left in card would hide
    // that the friend reader does not fill it.
    CardInfo friendInfo;
    friendCard.GetCard(&friendInfo);
    EXPECT_EQ(friendInfo.name, "n");
    EXPECT_EQ(friendInfo.icon_path, "p");
    EXPECT_EQ(friendInfo.department, "");

    // Untested keys take what converts: a numeric uid is its decimal text.
    CSOrgCardJson numeric(R"({"uid": 1001, "type": 2.0, "mobile": 13800000000, "show_mobile": true})");
    ASSERT_TRUE(numeric.Parse());
    numeric.GetCard(&card);
    EXPECT_EQ(card.uid, "1001");
    EXPECT_EQ(card.type, 2);
    EXPECT_EQ(card.mobile, "13800000000");
    EXPECT_EQ(card.show_mobile, 1);

    // Missing keys are fine for a card, but a value that cannot convert, or a top level that is no
    // object, fails it.
    EXPECT_TRUE(CSFriendCardJson("{}").Parse());
    EXPECT_FALSE(CSFriendCardJson(R"({"type": "x"})").Parse());
    EXPECT_FALSE(CSOrgCardJson(R"({"orgid": []})").Parse());
    EXPECT_FALSE(CSOrgCardJson("[1]").Parse());
}

TEST(CmsJsonReaders, UnusedBodies)
{
    CSUpgradeInfoJson upgrade(
        R"({"critical": 1, "major": 2, "minor": 3, "Patch": 4, "update_url": "u", "lm_new_feature": "f"})");
    ASSERT_TRUE(upgrade.Parse());
    EXPECT_EQ(upgrade.GetPatch(), 4);
    EXPECT_EQ(upgrade.GetUpdateUrl(), "u");
    CSServerResourceJson resource(R"({"host": "h", "port": 5})");
    ASSERT_TRUE(resource.Parse());
    EXPECT_EQ(resource.GetHost(), "h");
    // The port is kept as text, and a number is not converted: 5 reads as empty while Parse still
    // succeeds.
    EXPECT_EQ(resource.GetPort(), "");
}

// A text of more values than the bound is refused before its tree is built,
// whichever reader is handed it; a reader at the bound still reads. Each
// text holds its container(s) plus the zeros.
TEST(CmsJsonReaders, TextsBeyondTheValueBoundAreRefused)
{
    const size_t bound = CmsJson::kMaxValues;
    auto zeros = [](size_t count) {
        std::string text;
        // N zeros and N - 1 commas take 2N - 1 characters, so this leaves room for the whole text:
        // three zeros give "0,0,0", five characters.
        text.reserve(count * 2);
        for (size_t i = 0; i < count; ++i)
            text += i ? ",0" : "0";
        return text;
    };
    // The array itself counts as one value, hence values - 1 zeros: array(3) is "[0,0]".
    auto array = [&](size_t values) { return "[" + zeros(values - 1) + "]"; };
    // The outer object, the 7 and the inner array are three values, so object(5) carries two
    // zeros. A count below 3 would wrap around, as size_t has no negatives.
    auto object = [&](size_t values) { return R"({"uid": 7, "fav": [)" + zeros(values - 3) + "]}"; };
    struct Case {
        const char* reader;
        std::function<bool(const std::string&)> parse;
        std::function<std::string(size_t)> text;
    } cases[] = {
        {"CmsJson::Parse",
         [](const std::string& t) {
             Json::Value v;
             return CmsJson::Parse(t, &v);
         },
         array},
        {"CSIntArrayJson", [](const std::string& t) { return CSIntArrayJson(t).Parse(); }, array},
        {"CSUserInfoJson", [](const std::string& t) { return CSUserInfoJson(t).Parse(); }, object},
        {"CSFriendCardJson", [](const std::string& t) { return CSFriendCardJson(t).Parse(); }, object},
    };
    // Each reader is tried at the bound and one above it, which pins the limit exactly instead of
    // only showing that some limit exists.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reader);
        EXPECT_TRUE(c.parse(c.text(bound)));
        EXPECT_FALSE(c.parse(c.text(bound + 1)));
    }
    // A reader that allows more (the structure answer) says so.
    Json::Value value;
    EXPECT_TRUE(CmsJson::Parse(array(bound + 1), &value, bound + 1));
    // The text holds bound + 1 values, one of which is the array itself, so bound elements remain.
    EXPECT_EQ(value.size(), bound);
}

}  // namespace
