#include "directory/CmsClientFixture.h"

#include <gtest/gtest.h>

#include <functional>

using lumo::testing::CmsClientFixture;
using lumo::testing::CmsTestServer;

namespace {

class CmsBrokenAnswers : public CmsClientFixture {};

using Call = std::function<bool(CSCmsClient&, std::string*)>;

struct Request {
    const char* name;  // as the double names it
    Call call;
};

CmsPassport Pass()
{
    CmsPassport p;
    p.uid = 1001;
    p.expires = 86400;
    p.token = "tok-1001";
    return p;
}

std::vector<Request> Requests()
{
    static int number;
    static unsigned id;
    static uint64_t version;
    static std::string text;
    static CmsMemberInfo member;
    static CmsOrgInfo org;
    static CmsGroupInfo group;
    static std::list<CmsMemberInfo> members;
    static std::list<CmsGroupInfo> groups;
    static std::list<CmsOrgInfo> orgs;
    static std::list<CmsMemberInfoEx> membersEx;
    static std::list<CmsStructOrg> structOrgs;
    return {
        {"user/check_mobile", [](CSCmsClient& c, std::string* e) { return c.CheckMobile("1", &number, e, &number); }},
        {"user/login",
         [](CSCmsClient& c, std::string* e) {
             CmsPswdLoginParams p;
             p.mobile = "13800000000";
             return c.LoginV2(&p, e, &number);
         }},
        {"user/apply_dynamic_access",
         [](CSCmsClient& c, std::string* e) {
             return c.ApplyDynamicAccess("1", "cn", &number, &number, e, &number, "SMS");
         }},
        {"user/signup",
         [](CSCmsClient& c, std::string* e) {
             CmsLoginParams p;
             p.mobile = "1";
             return c.Signup(p, &id, &text, e, &number);
         }},
        {"sys/check_app_version",
         [](CSCmsClient& c, std::string* e) {
             CmsVersionCheck v;
             return c.CheckAppVersion(&v, e);
         }},
        {"group/get_struct_groups",
         [](CSCmsClient& c, std::string* e) {
             return c.GetStructGroupsV2(Pass(), CmsGroupVersions(), &structOrgs, &orgs, &groups, &membersEx, e);
         }},
        {"org/get_members",
         [](CSCmsClient& c, std::string* e) {
             CmsMembersQuery q;
             q.orgid = 1;
             return c.GetMembers(&q, e, &number);
         }},
        {"org/get_admin", [](CSCmsClient& c, std::string* e) { return c.GetAdminV2(Pass(), 1, &members, e); }},
        {"org/get_orginfo", [](CSCmsClient& c, std::string* e) { return c.GetOrgInfo(Pass(), 1, &org, &members, e); }},
        {"org/get_memberinfo",
         [](CSCmsClient& c, std::string* e) { return c.GetMemberInfo(Pass(), 1, 1, 1, &member, &groups, e, &number); }},
        {"group/create",
         [](CSCmsClient& c, std::string* e) { return c.CreateGroup(Pass(), "g", 1, &id, &version, e); }},
        {"group/order_group", [](CSCmsClient& c, std::string* e) { return c.OrderGroup(Pass(), 1, 1, &id, e); }},
        {"group/get_grpinfo", [](CSCmsClient& c, std::string* e) { return c.GetGroupInfo(Pass(), 1, &group, e); }},
        {"user/get_uid_realname_by_mobile",
         [](CSCmsClient& c, std::string* e) { return c.GetUidRealnameByMobile(Pass(), "1", &number, &text, e); }},
        {"user/get_userinfo", [](CSCmsClient& c, std::string* e) { return c.GetUserInfoV2(Pass(), &member, e); }},
        {"user/get_userinfo_bat",
         [](CSCmsClient& c, std::string* e) { return c.GetUserInfoBat(Pass(), {"1"}, &members, e); }},
        {"org/quit", [](CSCmsClient& c, std::string* e) { return c.QuitOrg(Pass(), 1, 1, e); }},
        {"notify/agree_invite",
         [](CSCmsClient& c, std::string* e) { return c.AgreeInvite(CmsMemberInfo(), CmsOrgInfo(), e); }},
    };
}

std::string Envelope(const std::string& rawdata)
{
    return R"({"pv": "1.0", "type": 0, "subtype": 0, "rawdata": )" + rawdata + "}";
}

// Bodies no request may take for an answer.
TEST_F(CmsBrokenAnswers, EveryRequestFailsOnAnUnusableAnswer)
{
    struct Body {
        const char* label;
        std::string text;
        int status;
    } bodies[] = {
        {"empty body", "", 200},
        {"not json", "hello", 200},
        {"500 page", "<html><body>Internal Server Error</body></html>", 500},
        {"truncated", R"({"pv": "1.0", "type": 0, "subtype": 0, "rawdata": {"result": {"co)", 200},
        {"null", "null", 200},
        {"array", "[1, 2, 3, 4]", 200},
        {"text", "\"ok\"", 200},
        {"number", "42", 200},
        {"rawdata an array", Envelope("[1]"), 200},
        {"rawdata a text", Envelope("\"x\""), 200},
        {"rawdata empty", Envelope("{}"), 200},
        {"result an array", Envelope(R"({"result": [0]})"), 200},
        {"no code", Envelope(R"({"result": {"msg": "ok"}})"), 200},
        {"code as text", Envelope(R"({"result": {"code": "0"}})"), 200},
        {"code a fraction", Envelope(R"({"result": {"code": 0.5}})"), 200},
        {"code too big", Envelope(R"({"result": {"code": 99999999999}})"), 200},
        {"code null", Envelope(R"({"result": {"code": null}})"), 200},
        {"deeply nested", std::string(10000, '['), 200},
    };
    for (const Request& r : Requests()) {
        for (const Body& b : bodies) {
            SCOPED_TRACE(std::string(r.name) + ": " + b.label);
            server.setRawAnswer(r.name, b.text, b.status);
            std::string error;
            EXPECT_FALSE(r.call(client, &error));
            EXPECT_EQ(error.rfind("目录服务器应答无效(", 0), 0u) << error;
        }
    }
}

TEST_F(CmsBrokenAnswers, ExactlyFourTopLevelMembersExceptForTheStructure)
{
    const std::string three = R"({"pv": "1.0", "type": 0, "rawdata": {"result": {"code": 0}}})";
    for (const Request& r : Requests()) {
        SCOPED_TRACE(r.name);
        server.setRawAnswer(r.name, three);
        std::string error;
        EXPECT_EQ(r.call(client, &error), std::string(r.name) == "group/get_struct_groups");
    }
}

// Success answers whose required values are missing, of the wrong kind or
// hostile: each request fails with a text naming the value.
TEST_F(CmsBrokenAnswers, RequiredValuesMissingOrWrong)
{
    struct Case {
        const char* name;
        const char* rawdata;  // besides "result"
    } cases[] = {
        {"user/check_mobile", "{}"},
        {"user/check_mobile", R"({"exists": "1"})"},
        {"user/check_mobile", R"({"exists": 1.0})"},
        {"user/check_mobile", R"({"exists": [1]})"},
        {"user/check_mobile", R"({"exists": null})"},
        {"user/login", R"({"passwd_chg_count": 0})"},
        {"user/login", R"({"passport": "tok", "passwd_chg_count": 0})"},
        {"user/login", R"({"passport": {"uid": 1, "token": 5, "expires": 1}, "passwd_chg_count": 0})"},
        {"user/login", R"({"passport": {"uid": 1, "token": "t"}, "passwd_chg_count": 0})"},
        {"user/login", R"({"passport": {"uid": 1, "token": "t", "expires": 1}})"},
        {"user/login", R"({"passport": {"uid": 1, "token": "t", "expires": 1}, "passwd_chg_count": 0,
                           "provisioninfo": {"allocations": [{"attributes": [7]}]}})"},
        {"user/apply_dynamic_access", R"({"expires": 300})"},
        {"user/apply_dynamic_access", R"({"validid": 57, "expires": "300"})"},
        {"user/signup", R"({"passwd": "p"})"},
        {"user/signup", R"({"uid": -5, "passwd": "p"})"},
        {"user/signup", R"({"uid": 5, "passwd": 7})"},
        {"group/get_struct_groups", R"({"orgs": [5]})"},
        {"group/get_struct_groups", R"({"orgs": [{"groups": {"member": [{"uid": -1}]}}]})"},
        {"org/get_members", R"({"total": 1, "members": []})"},
        {"org/get_members", R"({"orgid": 1, "members": []})"},
        {"org/get_members", R"({"orgid": 1, "total": 1})"},
        {"org/get_members", R"({"orgid": 1, "total": 1, "members": {}})"},
        {"org/get_members", R"({"orgid": -1, "total": 1, "members": []})"},
        {"org/get_members", R"({"orgid": 1, "total": 1, "members": [1, 2]})"},
        {"org/get_admin", "{}"},
        {"org/get_admin", R"({"admins": {"uid": 1}})"},
        {"org/get_admin", R"({"admins": ["x"]})"},
        {"org/get_admin", R"({"admins": [{"uid": -7}]})"},
        {"org/get_orginfo", R"({"admins": []})"},
        {"org/get_orginfo", R"({"orginfo": [], "admins": []})"},
        {"org/get_orginfo", R"({"orginfo": {"orgid": 1}})"},
        {"org/get_memberinfo", R"({"memberinfo": [], "groups": []})"},
        {"org/get_memberinfo", R"({"memberinfo": {"uid": 1}})"},
        {"org/get_memberinfo", R"({"memberinfo": {"uid": 1}, "groups": [3]})"},
        {"org/get_memberinfo", R"({"memberinfo": {"uid": 1}, "groups": [{"version": -1}]})"},
        {"group/create", R"({"grpid": -1})"},
        {"group/create", R"({"version": -1})"},
        {"group/order_group", "{}"},
        {"group/order_group", R"({"location": "3"})"},
        {"group/order_group", R"({"location": -3})"},
        {"group/get_grpinfo", "{}"},
        {"group/get_grpinfo", R"({"grpinfo": {}})"},
        {"group/get_grpinfo", R"({"grpinfo": [1]})"},
        {"group/get_grpinfo", R"({"grpinfo": {"pid": -2}})"},
        {"user/get_uid_realname_by_mobile", R"({"uid": 1})"},
        {"user/get_uid_realname_by_mobile", R"({"realname": 5, "uid": 1})"},
        {"user/get_uid_realname_by_mobile", R"({"realname": "x"})"},
        {"user/get_userinfo", R"({"userinfo": 5})"},
        {"user/get_userinfo", R"({"mobile": [5]})"},
        {"user/get_userinfo", R"({"userinfo": {"uid": -1}})"},
        {"user/get_userinfo_bat", R"({"bat_udata": [5]})"},
        {"user/get_userinfo_bat", R"({"bat_udata": [{"userinfo": []}]})"},
    };
    const std::vector<Request> requests = Requests();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.rawdata);
        Json::Value rawdata;
        ASSERT_TRUE(Json::Reader().parse(c.rawdata, rawdata));
        server.setRawdata(c.name, rawdata);
        for (const Request& r : requests) {
            if (r.name != std::string(c.name))
                continue;
            std::string error;
            EXPECT_FALSE(r.call(client, &error));
            EXPECT_EQ(error.rfind("目录服务器应答无效(", 0), 0u) << error;
        }
    }
}

TEST_F(CmsBrokenAnswers, BatchWithoutProfilesNamesTheProblem)
{
    std::list<CmsMemberInfo> members;
    std::string error;
    server.setRawdata("user/get_userinfo_bat", Json::Value(Json::objectValue));
    EXPECT_FALSE(client.GetUserInfoBat(Pass(), {"1"}, &members, &error));
    EXPECT_EQ(error, "cms返回userinfo-数组为空");
}

TEST_F(CmsBrokenAnswers, BrokenStructureLeavesTheListsAlone)
{
    Json::Value rawdata;
    ASSERT_TRUE(Json::Reader().parse(
        R"({"orgs": [{"orgid": 1, "groups": {"grpid": 2, "member": [{"uid": 3}]}}, 7]})", rawdata));
    server.setRawdata("group/get_struct_groups", rawdata);
    std::list<CmsStructOrg> structOrgs;
    std::list<CmsOrgInfo> orgs;
    std::list<CmsGroupInfo> groups;
    std::list<CmsMemberInfoEx> members;
    std::string error;
    EXPECT_FALSE(client.GetStructGroupsV2(Pass(), CmsGroupVersions(), &structOrgs, &orgs, &groups, &members, &error));
    EXPECT_TRUE(orgs.empty());
    EXPECT_TRUE(groups.empty());
    EXPECT_TRUE(members.empty());
    EXPECT_EQ(error, "目录服务器应答无效(orgs)");
}

TEST_F(CmsBrokenAnswers, HugeArraysAreReadOrRefusedWithoutTrouble)
{
    std::string admins = R"({"admins": [)";
    for (int i = 1; i <= 3000; ++i)
        admins += (i > 1 ? "," : "") + std::string(R"({"uid": )") + std::to_string(i) + "}";
    admins += "]}";
    Json::Value rawdata;
    ASSERT_TRUE(Json::Reader().parse(admins, rawdata));
    server.setRawdata("org/get_admin", rawdata);
    std::list<CmsMemberInfo> list;
    std::string error;
    EXPECT_TRUE(client.GetAdminV2(Pass(), 1, &list, &error));
    EXPECT_EQ(list.size(), 3000u);

    std::string numbers = R"({"admins": [)";
    for (int i = 1; i <= 30000; ++i)
        numbers += (i > 1 ? ",1" : "1");
    numbers += "]}";
    ASSERT_TRUE(Json::Reader().parse(numbers, rawdata));
    server.setRawdata("org/get_admin", rawdata);
    list.clear();
    EXPECT_FALSE(client.GetAdminV2(Pass(), 1, &list, &error));
    EXPECT_TRUE(list.empty());
}

}  // namespace
