/*
 * Runs the directory client's organisation, group and profile calls against a test server and
 * checks what each leaves in its out parameters. A test either relies on the server's built-in
 * answer or replaces the rawdata of one named request, then calls the client and inspects the
 * result. Many targets are filled beforehand, because the point is often what a call leaves alone
 * when a key is missing or of the wrong kind. Some calls fail on a missing key after writing part
 * of their results, while others treat the same gap as success.
 */
#include "directory/CmsClientFixture.h"

#include <gtest/gtest.h>

using lumo::testing::CmsClientFixture;
using lumo::testing::CmsTestServer;

namespace {

class CmsOrgQueries : public CmsClientFixture {
protected:
    // Replaces the rawdata that the server sends for one request name; a later call with that name
    // replaces it again. The ASSERT leaves only this helper, so after a text that does not parse
    // the calling test still runs on.
    void Answer(const char* name, const char* rawdata)
    {
        Json::Value value;
        ASSERT_TRUE(Json::Reader().parse(rawdata, value)) << rawdata;
        server.setRawdata(name, value);
    }
};

TEST_F(CmsOrgQueries, MembersPageFillsTheQuery)
{
    Answer("org/get_members", R"({"orgid": 7, "total": 120, "members": []})");
    CmsMembersQuery q;
    q.orgid = 1;
    std::string error;
    int code = -1;
    ASSERT_TRUE(client.GetMembers(&q, &error, &code));
    // The organisation number in the answer overwrites the 1 that was put into the query.
    EXPECT_EQ(q.orgid, 7u);
    EXPECT_EQ(q.total, 120u);
    EXPECT_TRUE(q.members.empty());
    EXPECT_EQ(code, 0);

    Answer("org/get_members", R"({"orgid": 8, "members": []})");
    EXPECT_FALSE(client.GetMembers(&q, &error, &code));
    EXPECT_EQ(q.orgid, 8u);  // written before "total" was found missing
}

TEST_F(CmsOrgQueries, AdministratorsAndMemberKeys)
{
    Answer("org/get_admin", R"({"admins": [
        {"uid": 1001, "mid": 2, "orgid": 9, "sex": 1, "open_mobile": true, "name": "张三",
         "email": "z@x", "mobile": "138", "position": "经理", "telphone": "010", "location": 4},
        {"uid": 1002, "open_mobile": false},
        {"uid": 1003, "open_mobile": 1, "name": 5}]})");
    std::list<CmsMemberInfo> admins;
    std::string error;
    ASSERT_TRUE(client.GetAdminV2(Passport(), 1, &admins, &error));
    // Copied into a vector because a list has no index access.
    std::vector<CmsMemberInfo> a(admins.begin(), admins.end());
    ASSERT_EQ(a.size(), 3u);
    for (const CmsMemberInfo& m : a)
        EXPECT_EQ(m.badmin, 1);
    EXPECT_EQ(a[0].uid, 1001u);
    EXPECT_EQ(a[0].mid, 2u);
    EXPECT_EQ(a[0].orgid, 0u);  // only the members page reads "orgid"
    EXPECT_EQ(a[0].open_mobile, 1);
    EXPECT_EQ(a[0].name, "张三");
    EXPECT_EQ(a[0].position, "经理");
    EXPECT_EQ(a[0].location, 0);  // not read by these parsers
    EXPECT_EQ(a[1].open_mobile, 0);
    EXPECT_EQ(a[2].open_mobile, -1);  // a number is no boolean
    EXPECT_EQ(a[2].name, "");

    Answer("org/get_admin", R"({"admins": []})");
    // Emptied by the test, so that the check below does not depend on whether the call clears its
    // list.
    admins.clear();
    EXPECT_TRUE(client.GetAdminV2(Passport(), 1, &admins, &error));
    EXPECT_TRUE(admins.empty());
}

TEST_F(CmsOrgQueries, AdministratorCheckAgainstTheFixture)
{
    std::list<CmsMemberInfo> admins;
    std::string error;
    // No answer was set here, so this reads the server's built-in list with its single
    // administrator.
    ASSERT_TRUE(client.GetAdminV2(Passport(), 1, &admins, &error));
    ASSERT_EQ(admins.size(), 1u);
    EXPECT_EQ(admins.front().uid, 1001u);
}

TEST_F(CmsOrgQueries, ErrorTextAsReceivedOrConverted)
{
    // The envelope carries result code 3 with a message. Both variants of the call must fail and
    // hand that message to the caller.
    server.setRawAnswer("", CmsTestServer::styled(CmsTestServer::envelope(Json::Value(), 3, "无权限")));
    std::list<CmsMemberInfo> admins;
    std::string error;
    EXPECT_FALSE(client.GetAdmin(Passport(), 1, &admins, &error));
    EXPECT_EQ(error, "无权限");
    // Cleared so that the second check cannot pass on the text left by the first call.
    error.clear();
    EXPECT_FALSE(client.GetAdminV2(Passport(), 1, &admins, &error));
    EXPECT_EQ(error, "无权限");
}

TEST_F(CmsOrgQueries, OrganisationDescription)
{
    CmsOrgInfo org;
    // Given a value beforehand to show that the call adds to this field instead of replacing it,
    // so a struct that is used twice collects both texts.
    org.pyq_name = "old";
    std::list<CmsMemberInfoEx> admins;
    std::string error;
    ASSERT_TRUE(client.GetOrgInfoV2(Passport(), 1, &org, &admins, &error));
    EXPECT_EQ(org.orgid, 1u);
    EXPECT_EQ(org.name, "示例公司");
    EXPECT_EQ(org.pyq_name, "oldshiligongsi");  // the keys are appended to
    EXPECT_EQ(org.creator_uid, 1001u);
    EXPECT_EQ(org.open_mobile, 1);
    ASSERT_EQ(admins.size(), 1u);
    EXPECT_EQ(admins.front().badmin, 1);

    Answer("org/get_orginfo", R"({"orginfo": {"orgid": 5, "name": "x"}})");
    CmsOrgInfo partial;
    std::list<CmsMemberInfo> plain;
    // A false return does not mean that the struct is untouched; callers should not take its
    // contents for the old ones.
    EXPECT_FALSE(client.GetOrgInfo(Passport(), 5, &partial, &plain, &error));
    EXPECT_EQ(partial.orgid, 5u);  // filled before "admins" was found missing
}

TEST_F(CmsOrgQueries, MemberDescriptionAndGroups)
{
    // The versions cover 2^40, a number between 2^31 and 2^32, and a text. The text reads as 0 and
    // its group still enters the list.
    Answer("org/get_memberinfo", R"({"memberinfo": {"uid": 1002, "name": "李四"},
        "groups": [{"orgid": 1, "grpid": 11, "pid": 10, "location": 2, "name": "前端组", "version": 1099511627776},
                   {"grpid": 12, "version": 3000000000},
                   {"grpid": 13, "version": "7"}]})");
    CmsMemberInfo member;
    std::list<CmsGroupInfo> groups;
    std::string error;
    int code = -1;
    ASSERT_TRUE(client.GetMemberInfo(Passport(), 1, 11, 1002, &member, &groups, &error, &code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(member.uid, 1002u);
    EXPECT_EQ(member.name, "李四");
    std::vector<CmsGroupInfo> g(groups.begin(), groups.end());
    ASSERT_EQ(g.size(), 3u);
    EXPECT_EQ(g[0].orgid, 1u);
    EXPECT_EQ(g[0].pgrpid, 10u);
    EXPECT_EQ(g[0].location, 2);
    EXPECT_EQ(g[0].version, 1099511627776ull);
    EXPECT_EQ(g[1].version, 3000000000ull);  // versions from 2^31 to 2^32-1 are read too
    EXPECT_EQ(g[2].version, 0u);
    EXPECT_TRUE(g[0].pyq_name.empty());

    // From here on nothing answers. The transport failure shows up in code, 7 for a refused
    // connection, and the error text keeps its value.
    ASSERT_TRUE(client.SetUrl(CmsTestServer::refusedUrl()));
    code = 0;
    error = "untouched";
    EXPECT_FALSE(client.GetMemberInfo(Passport(), 1, 11, 1002, &member, &groups, &error, &code));
    EXPECT_EQ(code, 7);
    EXPECT_EQ(error, "untouched");
}

// Both results are optional: the call succeeds in each case, and a value that is missing or does
// not fit leaves the caller's 99 in place. In the third case the number as text is skipped while
// the version next to it is read. In the last, 3000000000 is above INT_MAX and 2.5 is no integer,
// so both stay 99.
TEST_F(CmsOrgQueries, CreateGroupResults)
{
    struct Case {
        const char* rawdata;
        unsigned grpid;
        uint64_t version;
    } cases[] = {
        {R"({"grpid": 12, "version": 1099511627776})", 12, 1099511627776ull},
        {R"({})", 99, 99},
        {R"({"grpid": "12", "version": 3000000000})", 99, 3000000000ull},
        {R"({"grpid": 3000000000, "version": 2.5})", 99, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rawdata);
        Answer("group/create", c.rawdata);
        unsigned grpid = 99;
        uint64_t version = 99;
        std::string error;
        EXPECT_TRUE(client.CreateGroup(Passport(), "新组", 10, &grpid, &version, &error));
        EXPECT_EQ(grpid, c.grpid);
        EXPECT_EQ(version, c.version);
    }
    // The last request is the one from the final case; its name must arrive as the same UTF-8
    // text.
    EXPECT_EQ(server.last().json["rawdata"]["name"].asString(), "新组");
}

TEST_F(CmsOrgQueries, CreateOrgResultsAreOptional)
{
    CmsOrgInfo org;
    org.name = "新公司";
    CmsMemberInfo creator;
    creator.name = "张三";
    creator.mobile = "13800000000";
    unsigned orgid = 0;
    unsigned grpid = 0;
    std::string error;
    ASSERT_TRUE(client.CreateOrg(Passport(), org, creator, &orgid, &grpid, &error));
    EXPECT_EQ(orgid, 2u);
    EXPECT_EQ(grpid, 20u);
    // With an empty answer creation still counts as done, and the numbers stay as the caller set
    // them.
    Answer("org/create", "{}");
    orgid = grpid = 5;
    EXPECT_TRUE(client.CreateOrg(Passport(), org, creator, &orgid, &grpid, &error));
    EXPECT_EQ(orgid, 5u);
}

TEST_F(CmsOrgQueries, GroupOrderAndDescription)
{
    unsigned location = 0;
    std::string error;
    ASSERT_TRUE(client.OrderGroup(Passport(), 10, 1, &location, &error));
    EXPECT_EQ(location, 3u);
    // Unlike creation, ordering needs its result: without "location" the call fails and the 8
    // stays.
    Answer("group/order_member", "{}");
    location = 8;
    EXPECT_FALSE(client.OrderMember(Passport(), 10, 1001, 1, &location, &error));
    EXPECT_EQ(location, 8u);

    // The answer has no "grpid", so the number set by the caller survives. The pyq_name is kept as
    // well, whereas the organisation description appends to its own.
    Answer("group/get_grpinfo", R"({"grpinfo": {"name": "改名", "version": 1099511627776}})");
    CmsGroupInfo info;
    info.grpid = 10;
    info.pyq_name = "keep";
    ASSERT_TRUE(client.GetGroupInfo(Passport(), 10, &info, &error));
    EXPECT_EQ(info.name, "改名");
    EXPECT_EQ(info.grpid, 10u);
    EXPECT_EQ(info.version, 1099511627776ull);
    EXPECT_EQ(info.pyq_name, "keep");
}

TEST_F(CmsOrgQueries, ProfileFetch)
{
    CmsMemberInfo member;
    member.uid = 1001;
    member.email = "before";
    std::string error;
    ASSERT_TRUE(client.GetUserInfoV2(Passport(), &member, &error));
    EXPECT_EQ(member.name, "张三");
    EXPECT_EQ(member.mobile, "13800000000");
    EXPECT_EQ(member.email, "zhang@example.com");
    EXPECT_EQ(member.birthday, 19900101);
    EXPECT_EQ(member.fav, "阅读");
    EXPECT_EQ(member.remark, "备注");

    // The phone number is read only from the first element of an array, so a bare text or an empty
    // array keeps the old one. "sex" must be a number: "2" leaves the 9, while 2 replaces it. None
    // of these gaps makes the call fail.
    struct Case {
        const char* rawdata;
        std::string mobile;
        int sex;
    } cases[] = {
        {R"({"userinfo": {"realname": "只有名"}})", "keep", 9},
        {R"({"mobile": [], "userinfo": {"sex": "2"}})", "keep", 9},
        {R"({"mobile": "138"})", "keep", 9},
        {R"({"mobile": ["139", "137"], "userinfo": {"sex": 2}})", "139", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rawdata);
        Answer("user/get_userinfo", c.rawdata);
        CmsMemberInfo m;
        m.uid = 77;
        m.mobile = "keep";
        m.sex = 9;
        ASSERT_TRUE(client.GetUserInfoV2(Passport(), &m, &error));
        EXPECT_EQ(m.uid, 77u);
        EXPECT_EQ(m.mobile, c.mobile);
        EXPECT_EQ(m.sex, c.sex);
    }
}

TEST_F(CmsOrgQueries, ProfileBatchAndNames)
{
    std::list<CmsMemberInfo> members;
    std::string error;
    // Two numbers are asked for and one is known; the unknown one is left out instead of failing
    // the batch.
    ASSERT_TRUE(client.GetUserInfoBat(Passport(), {"1001", "9999"}, &members, &error));
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members.front().uid, 1001u);
    EXPECT_EQ(members.front().name, "张三");

    std::string names;
    ASSERT_TRUE(client.GetUserInfo(Passport(), &names, &error));
    // The names come back as one styled JSON text, brackets and closing newline included, not as
    // separate strings.
    EXPECT_EQ(names, "[ \"张三\" ]\n");

    // An empty batch answer appends nothing and keeps what the list held.
    Answer("user/get_userinfo_bat", R"({"bat_udata": []})");
    EXPECT_TRUE(client.GetUserInfoBat(Passport(), {"1001"}, &members, &error));
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members.front().uid, 1001u);

    Answer("user/get_userinfo", R"({"name": ["张三", "小张"]})");
    ASSERT_TRUE(client.GetUserInfo(Passport(), &names, &error));
    EXPECT_EQ(names, "[ \"张三\", \"小张\" ]\n");
}

TEST_F(CmsOrgQueries, NumberLookupAndInvitationAnswer)
{
    int uid = 0;
    std::string realname;
    std::string error;
    ASSERT_TRUE(client.GetUidRealnameByMobile(Passport(), "13800000000", &uid, &realname, &error));
    EXPECT_EQ(uid, 1001);
    EXPECT_EQ(realname, "张三");

    Answer("user/get_uid_realname_by_mobile", R"({"realname": "某人"})");
    // Cleared so that the name found below must come from this answer, which has no uid and
    // therefore fails after the name was written.
    realname.clear();
    EXPECT_FALSE(client.GetUidRealnameByMobile(Passport(), "13800000000", &uid, &realname, &error));
    EXPECT_EQ(realname, "某人");

    server.setRawAnswer("user/confirm_invite",
                        CmsTestServer::styled(CmsTestServer::envelope(Json::Value(), 5, "邀请已过期")));
    int code = -1;
    int result = 0;
    EXPECT_FALSE(client.ConfirmInvite(Passport(), 10, "", false, &error, &code, &result));
    // Two codes are kept apart: result holds the server's own 5, while code is 0 because the
    // transport itself worked.
    EXPECT_EQ(result, 5);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(error, "邀请已过期");
    EXPECT_FALSE(server.last().json["rawdata"]["agree"].asBool());
}

}  // namespace
