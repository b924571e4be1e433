#include "directory/CmsStructParsers.h"

#include <gtest/gtest.h>

#include <vector>

#include "directory/CmsJson.h"
#include "directory/CmsText.h"

namespace {

struct Parsed {
    bool ok = false;
    std::list<CmsOrgInfo> orgs;
    std::list<CmsGroupInfo> groups;
    std::list<CmsMemberInfoEx> members;
};

Parsed Parse(const std::string& orgsText)
{
    Parsed p;
    Json::Value orgs;
    EXPECT_TRUE(CmsJson::Parse(orgsText, &orgs)) << orgsText;
    p.ok = ParseStructOrgs(orgs, &p.orgs, &p.groups, &p.members, CmsText::Utf8Page());
    return p;
}

std::vector<unsigned> GroupIds(const Parsed& p)
{
    std::vector<unsigned> ids;
    for (const CmsGroupInfo& g : p.groups)
        ids.push_back(g.grpid);
    return ids;
}

std::vector<unsigned> MemberUids(const Parsed& p)
{
    std::vector<unsigned> ids;
    for (const CmsMemberInfoEx& m : p.members)
        ids.push_back(m.uid);
    return ids;
}

// Top group T(1) with children A(2, child A1(3)) and B(4); one member per
// group whose uid is 100 + grpid, and an invitation of uid 500 in A.
const char* const kTree = R"([{
  "orgid": 9, "name": "组织", "creator_uid": 7, "creator_mid": 8, "invite_flag": 1,
  "admins": [11, 12], "version": 4,
  "groups": {"grpid": 1, "pid": 0, "name": "T", "location": 5, "version": 1,
    "member": [{"uid": 101, "mid": 1, "name": "t"}],
    "children": [
      {"grpid": 2, "pid": 1, "name": "A",
       "member": [{"uid": 102}],
       "invited": [{"touid": 500, "fromuid": 101, "inviteid": 3, "name": "inv"}],
       "children": [{"grpid": 3, "pid": 2, "name": "A1", "member": [{"uid": 103}]}]},
      {"grpid": 4, "pid": 1, "name": "B", "member": [{"uid": 104}]}
    ]}
}])";

TEST(CmsStructParsers, NestedTreeBecomesFlatListsInOrder)
{
    Parsed p = Parse(kTree);
    ASSERT_TRUE(p.ok);
    // Children before parents for groups, parents first for members.
    EXPECT_EQ(GroupIds(p), (std::vector<unsigned>{3, 2, 4, 1}));
    EXPECT_EQ(MemberUids(p), (std::vector<unsigned>{101, 102, 500, 103, 104}));

    ASSERT_EQ(p.orgs.size(), 1u);
    const CmsOrgInfo& org = p.orgs.front();
    EXPECT_EQ(org.orgid, 9u);
    EXPECT_EQ(org.root_grpid, 1u);
    EXPECT_EQ(org.creator_uid, 7u);
    EXPECT_EQ(org.creator_mid, 8u);
    EXPECT_EQ(org.invite_flag, 1u);
    EXPECT_EQ(org.version, 4u);
    EXPECT_EQ(org.json_admin, "[ 11, 12 ]\n");
    EXPECT_EQ(org.name, "组织");
    EXPECT_EQ(org.pyq_name, "zuzhi");
    EXPECT_EQ(org.pyf_name, "zz");

    const CmsGroupInfo& top = p.groups.back();
    EXPECT_EQ(top.orgid, 9u);
    EXPECT_EQ(top.havechildren, 1);
    EXPECT_EQ(top.childrensize, 2);
    EXPECT_EQ(top.location, 5);
    EXPECT_EQ(top.level, -1);
    const CmsGroupInfo& a1 = p.groups.front();
    EXPECT_EQ(a1.pgrpid, 2u);
    EXPECT_EQ(a1.havechildren, 0);

    auto invite = std::next(p.members.begin(), 2);
    EXPECT_EQ(invite->invitedtag, 1);
    EXPECT_EQ(invite->invitedfromuid, 101u);
    EXPECT_EQ(invite->invitedid, 3u);
    EXPECT_EQ(invite->grpid, 2u);
    EXPECT_EQ(invite->pgrpid, 1u);
    EXPECT_EQ(invite->sex, 3);
    EXPECT_EQ(invite->open_mobile, -1);
    const CmsMemberInfoEx& first = p.members.front();
    EXPECT_EQ(first.invitedtag, 0);
    EXPECT_EQ(first.mid, 1u);
    EXPECT_EQ(first.open_mobile, 0);  // a member without "open_mobile" reads 0
}

TEST(CmsStructParsers, TwoOrganisationsKeepTheirOrder)
{
    Parsed p = Parse(R"([{"orgid": 1, "groups": {"grpid": 10, "pid": 0, "member": [{"uid": 1}]}},
                         {"orgid": 2, "groups": {"grpid": 20, "pid": 0, "member": [{"uid": 2}]}}])");
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(GroupIds(p), (std::vector<unsigned>{10, 20}));
    EXPECT_EQ(MemberUids(p), (std::vector<unsigned>{1, 2}));
    EXPECT_EQ(p.groups.back().orgid, 2u);
}

TEST(CmsStructParsers, OrganisationWithoutUsableGroups)
{
    Parsed p = Parse(R"([{"orgid": 1}, {"orgid": 2, "groups": [{"grpid": 5, "pid": 0}]}])");
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.orgs.size(), 2u);
    EXPECT_TRUE(p.groups.empty());
    EXPECT_EQ(p.orgs.back().root_grpid, 0u);
}

TEST(CmsStructParsers, RootGroupIdComesFromPidZero)
{
    EXPECT_EQ(Parse(R"([{"groups": {"grpid": 5}}])").orgs.front().root_grpid, 0u);
    EXPECT_EQ(Parse(R"([{"groups": {"pid": 0}}])").orgs.front().root_grpid, 0u);
    EXPECT_EQ(Parse(R"([{"groups": {"grpid": 5, "pid": 0}}])").orgs.front().root_grpid, 5u);
}

TEST(CmsStructParsers, VersionsUpToSixtyFourBits)
{
    struct Case {
        const char* version;
        uint64_t group;
        uint64_t org;
    } cases[] = {
        {"7", 7, 7},
        // Group versions from 2^31 to 2^32-1 are read whole, like all others.
        {"3000000000", 3000000000ull, 3000000000ull},
        {"1099511627776", 1099511627776ull, 1099511627776ull},
        {"18446744073709551615", 18446744073709551615ull, 18446744073709551615ull},
        {"2.5", 0, 2},
        {"true", 0, 1},
        {"\"12\"", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        const std::string text = std::string("[{\"version\": ") + c.version +
                                 ", \"groups\": {\"grpid\": 1, \"version\": " + c.version + "}}]";
        Parsed p = Parse(text);
        if (std::string(c.version) == "\"12\"") {
            // A text where the organisation's version is read is no honest answer.
            EXPECT_FALSE(p.ok);
            continue;
        }
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(p.groups.front().version, c.group);
        EXPECT_EQ(p.orgs.front().version, c.org);
    }
}

TEST(CmsStructParsers, ChildrenCountsAndEmptyChildren)
{
    Parsed p = Parse(R"([{"groups": {"grpid": 1, "pid": 0, "children": []}},
                         {"groups": {"grpid": 2, "pid": 0,
                                     "children": [{"grpid": 3}, {"grpid": 4}, {"grpid": 5}]}}])");
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.groups.front().havechildren, 0);
    EXPECT_EQ(p.groups.front().childrensize, 0);
    EXPECT_EQ(GroupIds(p), (std::vector<unsigned>{1, 3, 4, 5, 2}));
    EXPECT_EQ(p.groups.back().childrensize, 3);
}

TEST(CmsStructParsers, MemberNamesAndPinyinKeys)
{
    Parsed p = Parse(R"([{"groups": {"grpid": 1, "member": [
        {"uid": 1, "name": "", "udata_realname": "张三"},
        {"uid": 2, "name": "李四", "udata_realname": "王五", "open_mobile": 1, "location": 4,
         "email": "e", "mobile": "m", "position": "p", "telphone": "t", "sex": 2, "udata_sex": 1}]}}])");
    ASSERT_TRUE(p.ok);
    const CmsMemberInfoEx& first = p.members.front();
    EXPECT_EQ(first.pyq_name, "zhangsan");
    EXPECT_EQ(first.pyf_name, "zs");
    EXPECT_EQ(first.udatapyq_name, "zhangsan");
    const CmsMemberInfoEx& second = p.members.back();
    EXPECT_EQ(second.name, "李四");
    EXPECT_EQ(second.pyq_name, "lisi");
    EXPECT_EQ(second.udatapyf_name, "ww");
    EXPECT_EQ(second.open_mobile, 1);
    EXPECT_EQ(second.memblocation, 4);
    EXPECT_EQ(second.email, "e");
    EXPECT_EQ(second.telphone, "t");
    EXPECT_EQ(second.sex, 2);
    EXPECT_EQ(second.udata_sex, 1);
}

// A member's keys are read whatever they hold, as far as the value converts:
// numbers and booleans as text, booleans and whole reals as numbers.
TEST(CmsStructParsers, UntestedMemberKeysTakeWhatConverts)
{
    Parsed p = Parse(R"([{"groups": {"grpid": 1, "member": [
        {"uid": 3000000000, "mid": 2.0, "sex": true, "open_mobile": false, "location": -2.5,
         "mobile": 13800000000, "telphone": 1234, "email": false, "name": 5, "position": null}]}}])");
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(p.members.size(), 1u);
    const CmsMemberInfoEx& m = p.members.front();
    EXPECT_EQ(m.uid, 3000000000u);
    EXPECT_EQ(m.mid, 2u);
    EXPECT_EQ(m.sex, 1);
    EXPECT_EQ(m.open_mobile, 0);
    EXPECT_EQ(m.memblocation, -2);
    EXPECT_EQ(m.mobile, "13800000000");
    EXPECT_EQ(m.telphone, "1234");
    EXPECT_EQ(m.email, "false");
    EXPECT_EQ(m.name, "5");
    EXPECT_EQ(m.position, "");
}

TEST(CmsStructParsers, InvitationContext)
{
    Parsed p = Parse(R"([{"groups": {"grpid": 1, "invited": [
        {"touid": 1, "context": "{\"sex\": \"2\", \"email\": \"a@b\", \"telphone\": \"1\", \"open_mobile\": 0}"},
        {"touid": 2, "context": "{\"sex\": 2}"},
        {"touid": 3, "context": "not json"},
        {"touid": 4}]}}])");
    ASSERT_TRUE(p.ok);
    std::vector<CmsMemberInfoEx> m(p.members.begin(), p.members.end());
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[0].sex, 2);
    EXPECT_EQ(m[0].email, "a@b");
    EXPECT_EQ(m[0].open_mobile, 0);
    EXPECT_EQ(m[1].sex, 3);  // a number where the context's text is read is left alone
    EXPECT_EQ(m[2].sex, 3);
    EXPECT_EQ(m[3].sex, 3);
    EXPECT_EQ(m[3].open_mobile, -1);
}

// Answers no honest server sends fail the parse instead of being guessed at.
TEST(CmsStructParsers, HostileTreesFail)
{
    const char* const cases[] = {
        R"([1, 2])",
        R"([{"groups": {"grpid": 1, "member": [5]}}])",
        R"([{"groups": {"grpid": 1, "member": [{"uid": "12"}]}}])",
        R"([{"groups": {"grpid": 1, "member": [{"uid": -3}]}}])",
        R"([{"groups": {"grpid": 1, "member": [{"name": [5]}]}}])",
        R"([{"groups": {"grpid": 1, "member": [{"sex": 3000000000}]}}])",
        R"([{"groups": {"grpid": 1, "member": [{"mid": 1e10}]}}])",
        R"([{"groups": {"grpid": 1, "children": ["x"]}}])",
        R"([{"groups": {"grpid": -1}}])",
        R"([{"orgid": -1}])",
        R"([{"groups": {"grpid": 1, "version": -5}}])",
        R"([{"groups": {"grpid": 1, "invited": [{"context": 5}]}}])",
        R"([{"groups": {"grpid": 1, "invited": [{"touid": -2}]}}])",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Parse(text).ok);
    }
}

std::string DeepTree(int depth)
{
    std::string text = "[{\"groups\": ";
    for (int i = 0; i < depth; ++i)
        text += "{\"grpid\": 1, \"children\": [";
    text += "{\"grpid\": 2}";
    for (int i = 0; i < depth; ++i)
        text += "]}";
    return text + "}]";
}

TEST(CmsStructParsers, DeepTreesAreRefusedNotWalked)
{
    EXPECT_TRUE(Parse(DeepTree(20)).ok);
    // Deeper than any directory, yet within what the JSON reader takes.
    EXPECT_FALSE(Parse(DeepTree(80)).ok);
    // Deeper still: the reader itself refuses, without exhausting the stack.
    Json::Value value;
    EXPECT_FALSE(CmsJson::Parse(DeepTree(5000), &value));
}

}  // namespace
