/*
 * Builds seeded random JSON trees full of misfit values and pushes each through the directory
 * parsers and text readers. One engine drives a generator, so the seed and the order of the draws
 * together fix the tree. Feed takes a tree, adds what it finds under a list of known keys, and
 * hands each value to the parsers directly and to the readers as styled text. What the parsers
 * return is not checked; a run passes when nothing crashes or throws and each styled text parses
 * again.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "directory/CSFriendCardJson.h"
#include "directory/CSGroupVersionsJson.h"
#include "directory/CSIntArrayJson.h"
#include "directory/CSOrgCardJson.h"
#include "directory/CSServerResourceJson.h"
#include "directory/CSUpgradeInfoJson.h"
#include "directory/CSUserInfoJson.h"
#include "directory/CmsAnswerParsers.h"
#include "directory/CmsJson.h"
#include "directory/CmsStructParsers.h"
#include "directory/CmsText.h"

namespace {

// Random answer trees built from the keys the parsers read, with values of
// every JSON kind at every key: numbers at and beyond each range, texts that
// are no UTF-8, arrays of non-objects, objects where texts belong. Seeded, so
// a failure repeats.
class HostileTrees {
public:
    explicit HostileTrees(unsigned seed) : random_(seed) {}

    // Depth ends the recursion. Above zero there are eight outcomes, one for an array and two for
    // a filled object; at zero the draw stops at five, which leaves null, boolean, number, text
    // and the empty object.
    Json::Value Any(int depth)
    {
        switch (Pick(depth > 0 ? 8 : 5)) {
        case 0:
            return Json::Value();
        case 1:
            return Json::Value(Pick(2) == 0);
        case 2:
            return Number();
        case 3:
            return Text();
        case 4:
            return Json::Value(Json::objectValue);
        case 5:
            return Array(depth);
        default:
            return Object(depth);
        }
    }

    // Holds zero to five elements. About two thirds are objects and the rest are of any kind, so a
    // loop over entries meets misfits between usable ones.
    Json::Value Array(int depth)
    {
        Json::Value array(Json::arrayValue);
        const int size = Pick(6);
        for (int i = 0; i < size; ++i)
            array.append(Pick(3) == 0 ? Any(depth - 1) : Object(depth - 1));
        return array;
    }

    // Draws up to seven keys. A key drawn twice keeps its later value, so the object may hold
    // fewer members than size says. Object(6) can nest down to Object(1), whose members come from
    // Any(0) and hold nothing further.
    Json::Value Object(int depth)
    {
        static const char* const kKeys[] = {
            "uid",      "mid",           "orgid",          "grpid",       "pid",
            "sex",      "udata_sex",     "udata_realname", "open_mobile", "location",
            "email",    "mobile",        "name",           "position",    "telphone",
            "version",  "creator_uid",   "creator_mid",    "invite_flag", "admins",
            "groups",   "member",        "invited",        "children",    "fromuid",
            "inviteid", "touid",         "context",        "userinfo",    "realname",
            "birthday", "fav",           "remark",         "attributes",  "host",
            "protocal", "resource_type", "port",           "expiration",  "value",
            "type",     "jid",           "icon",           "icon_path",   "department",
            "phone",    "groupid",       "parentid",       "show_mobile", "critical",
            "major",    "minor",         "Patch",          "update_url",  "lm_new_feature"};
        Json::Value object(Json::objectValue);
        if (depth <= 0)
            return object;
        const int size = Pick(8);
        for (int i = 0; i < size; ++i) {
            const char* key = kKeys[Pick(sizeof(kKeys) / sizeof(kKeys[0]))];
            object[key] = Any(depth - 1);
        }
        return object;
    }

private:
    // Both ends of the distribution are inclusive, hence n - 1: Pick(5) gives 0 to 4, and n must
    // be at least 1.
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

    // The integers sit at type limits: 2147483648 is INT_MAX + 1 and 4294967296 is 2^32, one past
    // the largest 32-bit unsigned. Among the doubles, 1e300 fits no integer type and 3000000000.0
    // fits an unsigned but not an int.
    Json::Value Number()
    {
        switch (Pick(12)) {
        case 0:
            return Json::Value(0);
        case 1:
            return Json::Value(-1);
        case 2:
            return Json::Value(INT_MAX);
        case 3:
            return Json::Value(INT_MIN);
        case 4:
            return Json::Value(Json::Int64(2147483648LL));
        case 5:
            return Json::Value(Json::Int64(4294967296LL));
        case 6:
            return Json::Value(Json::UInt64(UINT64_MAX));
        case 7:
            return Json::Value(Json::Int64(INT64_MIN));
        case 8:
            return Json::Value(0.5);
        case 9:
            return Json::Value(-3e9);
        case 10:
            return Json::Value(1e300);
        default:
            return Json::Value(3000000000.0);
        }
    }

    Json::Value Text()
    {
        switch (Pick(7)) {
        case 0:
            return Json::Value("");
        case 1:
            return Json::Value("12");
        case 2:
            return Json::Value("-7x");
        case 3:
            return Json::Value("张三");
        case 4:
            // 0xff and 0xfe occur nowhere in UTF-8, and 0xc3 opens a two-byte character that is
            // never completed.
            return Json::Value(std::string("\xff\xfe\xc3", 3));  // no UTF-8
        case 5:
            // The length is passed because the zero byte would otherwise end the string after its
            // first letter.
            return Json::Value(std::string("a\0b", 3));
        default:
            return Json::Value(R"({"sex": "2", "open_mobile": 1, "email": 5})");
        }
    }

    std::mt19937 random_;
};

// Every parser and reader on one tree, directly and under each key a caller
// hands it. The only demand: no crash, no sanitizer report, no exception.
void Feed(const Json::Value& tree)
{
    const int page = CmsText::Utf8Page();
    // These targets are shared by all twelve rounds of the loop below, so the parsers also run on
    // lists and structs that earlier calls have filled.
    std::list<CmsAllocation> allocations;
    std::list<CmsMemberInfo> members;
    std::list<CmsMemberInfoEx> membersEx;
    std::list<CmsGroupInfo> groups;
    std::list<CmsOrgInfo> orgs;
    CmsMemberInfo member;
    CmsMemberInfoEx memberEx;
    CmsOrgInfo org;
    CmsGroupInfo group;
    std::string error;
    unsigned root = 0;

    std::vector<Json::Value> values{tree};
    for (const char* key : {"orgs", "groups", "member", "invited", "admins", "members", "memberinfo", "orginfo",
                            "grpinfo", "bat_udata", "allocations"})
        values.push_back(CmsJson::Member(tree, key));
    for (const Json::Value& v : values) {
        ParseAllocations(v, &allocations);
        ParseMembers(v, &members);
        ParseAdmins(v, &members);
        ParseAdminsEx(v, &membersEx);
        ParseMemberInfo(v, &member);
        ParseMemberInfoEx(v, &memberEx);
        ParseOrgInfo(v, &org);
        ParseGroupList(v, &groups);
        ParseGroupInfo(v, &group);
        ParseUserProfile(v, &member);
        ParseBatUserData(v, &members, &error);
        ParseStructOrgs(v, &orgs, &groups, &membersEx, page);
        ParseStructGroup(v, 1, &groups, &membersEx, &root, page);
        ParseStructMembers(v, 1, 2, 3, &membersEx, page);
        ParseStructInvited(v, 1, 2, 3, &membersEx, page);

        const std::string text = CmsJson::Styled(v);
        Json::Value again;
        // Styled output has to be valid input again, even when the tree holds broken UTF-8 or zero
        // bytes.
        EXPECT_TRUE(CmsJson::Parse(text, &again)) << text;
        CSUserInfoJson(text).Parse();
        CSGroupVersionsJson(text).Parse();
        CSIntArrayJson(text).Parse();
        CSFriendCardJson(text).Parse();
        CSOrgCardJson(text).Parse();
        CSServerResourceJson(text).Parse();
        CSUpgradeInfoJson(text).Parse();
    }
}

TEST(CmsHostileTrees, NoParserOrReaderCrashesOnRandomTrees)
{
    for (unsigned seed = 1; seed <= 400; ++seed) {
        SCOPED_TRACE(seed);
        // A fresh generator for each seed lets a failing tree be rebuilt without running the seeds
        // before it.
        HostileTrees trees(seed);
        Json::Value tree = trees.Object(6);
        // "orgs" is not among the keys Object draws from, so it is set here to give the structure
        // parsers a filled list.
        tree["orgs"] = trees.Array(6);
        Feed(tree);
    }
}

}  // namespace
