/*
 * Feeds the CMS client broken answers and checks that a request fails with a readable error
 * instead of taking them. Tables pair the name under which the test server files an answer with a
 * callable that makes the matching client call. A test sets the answer on `server`, makes the call
 * through `client`, then looks at the returned bool and the error text. setRawAnswer supplies a
 * whole body and can set the HTTP status, while setRawdata supplies just the "rawdata" part, for
 * faults deeper in an otherwise good answer. The answer has to be set before the call, under the
 * name that the call requests.
 */
#include "directory/CmsClientFixture.h"

#include <gtest/gtest.h>

#include <functional>

using lumo::testing::CmsClientFixture;
using lumo::testing::CmsTestServer;

namespace {

// Adds nothing to the fixture, which provides `server` and `client`; it gives these tests a suite
// name of their own.
class CmsBrokenAnswers : public CmsClientFixture {};

using Call = std::function<bool(CSCmsClient&, std::string*)>;

// Ties a client call to the answer prepared for it. The two must agree: if `call` asked for
// something other than `name`, the broken answer would not reach it and the test would be checking
// something else.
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

// One entry per request name, so a test can find an entry by name alone. Other client methods that
// share a name, such as Login beside LoginV2 on "user/login", are in OtherRequests() for that
// reason.
std::vector<Request> Requests()
{
    // The out-parameters are static because the callables outlive this function: a lambda can name
    // a static without capturing it, whereas a captured reference to an ordinary local would
    // dangle once the table is returned. They are shared by all entries, and ApplyDynamicAccess
    // even gets &number three times, so their contents after a call prove nothing. Tests using
    // this table look at the result and the error text only; a test that cares about the output
    // passes its own variables.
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

// Wraps `rawdata` in the four top-level members, so that a refusal comes from what is inside and
// not from the member count. The text is spliced in as it is, without quoting or checking:
// Envelope("[1]") ends in "rawdata": [1]}, and a JSON text needs its own quotes, as in
// Envelope("\"x\"").
std::string Envelope(const std::string& rawdata)
{
    return R"({"pv": "1.0", "type": 0, "subtype": 0, "rawdata": )" + rawdata + "}";
}

// A complete HTTP answer: `text` is the whole body, not just "rawdata", and `label` identifies the
// case in a failure message.
struct Body {
    const char* label;
    std::string text;
    int status;
};

// Bodies no request may take for an answer.
std::vector<Body> UnusableBodies()
{
    // The cases go from the outside in: bodies that are not JSON, JSON whose top level is no
    // object, a wrong "rawdata", a wrong "result", and finally a wrong code. The array has four
    // elements on purpose, so counting to four without checking for an object would let it pass.
    // The code 99999999999 is above 2147483647, the largest 32-bit int, and must not be cut down
    // to some other code. The 10,000 open brackets would take a recursive parser that many levels
    // deep.
    return {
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
}

// Crosses the two tables: 18 requests with 18 bodies make 324 calls in a single test. The
// expectations do not stop the loops, so one run shows every failing pair.
TEST_F(CmsBrokenAnswers, EveryRequestFailsOnAnUnusableAnswer)
{
    const std::vector<Body> bodies = UnusableBodies();
    for (const Request& r : Requests()) {
        for (const Body& b : bodies) {
            // The expectations below are the same for each pair, so without this trace a failure
            // would not tell which request and body it came from.
            SCOPED_TRACE(std::string(r.name) + ": " + b.label);
            server.setRawAnswer(r.name, b.text, b.status);
            // Fresh for each call; a text left from the previous failure would otherwise satisfy
            // the prefix check even if this call set none.
            std::string error;
            EXPECT_FALSE(r.call(client, &error));
            // rfind with position 0 can match only at the very start, so it yields 0 when the text
            // begins with the prefix and npos otherwise. The prefix ends at the opening bracket
            // because the reason after it differs from case to case.
            EXPECT_EQ(error.rfind("目录服务器应答无效(", 0), 0u) << error;
        }
    }
}

// The structure request is the exception: GetStructGroupsV2 takes an answer with another number of
// top-level members, while the other entries of Requests() must refuse it.
TEST_F(CmsBrokenAnswers, ExactlyFourTopLevelMembersExceptForTheStructure)
{
    // Leaves out "subtype" and is good otherwise, with result code 0, so the member count is the
    // only ground for refusal.
    const std::string three = R"({"pv": "1.0", "type": 0, "rawdata": {"result": {"code": 0}}})";
    for (const Request& r : Requests()) {
        SCOPED_TRACE(r.name);
        server.setRawAnswer(r.name, three);
        std::string error;
        // The expected result is computed: true for "group/get_struct_groups" and false for the
        // rest. The name is turned into a std::string so that the characters are compared, not the
        // pointers.
        EXPECT_EQ(r.call(client, &error), std::string(r.name) == "group/get_struct_groups");
    }
}

// Success answers whose required values are missing, of the wrong kind or
// hostile: each request fails with a text naming the value.
TEST_F(CmsBrokenAnswers, RequiredValuesMissingOrWrong)
{
    // Rows are independent, and several may share a name; each sets its own answer before calling.
    // Many differ from a good answer in a single point. For "user/check_mobile" the value is
    // missing, then a text, then 1.0 instead of an integer, then an array, then null. For
    // "user/signup" a uid of -5 is refused although it is an integer, because ids are unsigned.
    // Keep a new row to one fault where possible, or the first fault found hides the second.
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
    // Built once, outside the loop, since each call of Requests() makes the whole table again.
    const std::vector<Request> requests = Requests();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.rawdata);
        Json::Value rawdata;
        // The rows must be valid JSON, since the fault under test lies in the values. A typo in a
        // row ends the test here instead of sending some half-parsed value that would be refused
        // for the wrong reason.
        ASSERT_TRUE(Json::Reader().parse(c.rawdata, rawdata));
        server.setRawdata(c.name, rawdata);
        for (const Request& r : requests) {
            // Picks the entry by text; the std::string on one side keeps this from comparing two
            // pointers. A row is exercised only through an entry with exactly its name, so a new
            // row needs the spelling used in Requests().
            if (r.name != std::string(c.name))
                continue;
            std::string error;
            EXPECT_FALSE(r.call(client, &error));
            EXPECT_EQ(error.rfind("目录服务器应答无效(", 0), 0u) << error;
        }
    }
}

// Kept out of the table above because this failure has a text of its own, without the usual
// prefix. The answer has no "bat_udata" at all; a "bat_udata" with bad elements gives the prefixed
// error instead.
TEST_F(CmsBrokenAnswers, BatchWithoutProfilesNamesTheProblem)
{
    std::list<CmsMemberInfo> members;
    std::string error;
    server.setRawdata("user/get_userinfo_bat", Json::Value(Json::objectValue));
    EXPECT_FALSE(client.GetUserInfoBat(Pass(), {"1"}, &members, &error));
    EXPECT_EQ(error, "cms返回userinfo-数组为空");
}

// A structure is taken whole or not at all: a fault late in the answer must not leave the caller
// with the part read before it.
TEST_F(CmsBrokenAnswers, BrokenStructureLeavesTheListsAlone)
{
    Json::Value rawdata;
    // The first organisation is readable, with group 2 and member 3 in it, and the fault comes
    // after it: 7 is no object. A reader that filled the caller's lists as it went would already
    // have stored organisation 1 by then, which the empty checks below would catch.
    ASSERT_TRUE(Json::Reader().parse(R"({"orgs": [{"orgid": 1, "groups": {"grpid": 2, "member": [{"uid": 3}]}}, 7]})",
                                     rawdata));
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
    // Compared in full, because the text has to name the array that holds the bad element.
    EXPECT_EQ(error, "目录服务器应答无效(orgs)");
}

// Size alone is no reason to refuse: 3,000 administrators are read completely, while 30,000
// elements of the wrong kind fail and leave the list empty.
TEST_F(CmsBrokenAnswers, HugeArraysAreReadOrRefusedWithoutTrouble)
{
    std::string admins = R"({"admins": [)";
    // Builds {"uid": 1},{"uid": 2} and so on up to 3000, with a comma before each element but the
    // first. The ids start at 1 and are all different.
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
    // Gives 1,1,1 and so on: bare numbers where administrators must be objects, the same kind of
    // fault as the ["x"] row in the table above, but 30,000 times over.
    for (int i = 1; i <= 30000; ++i)
        numbers += (i > 1 ? ",1" : "1");
    numbers += "]}";
    ASSERT_TRUE(Json::Reader().parse(numbers, rawdata));
    server.setRawdata("org/get_admin", rawdata);
    // The list still holds the 3,000 entries of the first call. It has to be emptied here so that
    // the check after the second call shows what that call added.
    list.clear();
    EXPECT_FALSE(client.GetAdminV2(Pass(), 1, &list, &error));
    EXPECT_TRUE(list.empty());
}

// The requests the tables above leave out, each its own test: every one
// fails on an unusable body or on a top level without exactly four members,
// fails when a value it requires is missing, hostile or of the wrong kind,
// and takes a bare result code 0 when it requires nothing.
struct OtherRequest {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits and underscores, as GoogleTest requires of parameter names. `name` cannot
    // serve: it has slashes, and may belong to a request in the other table as well.
    const char* label;
    const char* name;  // as the double names it
    Call call;
    // Also tells what a bare success must do: an empty list means the request needs no values and
    // has to succeed on result code 0 alone. The pointers refer to string literals, so copying the
    // table is harmless.
    std::vector<const char*> broken;  // "rawdata" bodies (besides "result") it must refuse
    // Set for a request such as CreateOrg, which refuses a negative "orgid" or "grpid" but
    // succeeds when both are absent. Without it, a filled `broken` would mean that the bare answer
    // must fail too.
    bool optionalResults = false;     // reads values, but needs none of them
};

// Tests address the entries by index, and the function is called anew for the count and for the
// names, so it has to return the same entries in the same order each time.
std::vector<OtherRequest> OtherRequests()
{
    // Static for the same reason as in Requests(), and likewise shared between entries, so the
    // values left in them are not checked.
    static int number;
    static unsigned id;
    static std::string text;
    static CmsMemberInfoEx memberEx;
    static CmsMemberInfo member;
    static CmsOrgInfo org;
    static std::list<CmsMemberInfo> members;
    static std::list<CmsMemberInfoEx> membersEx;
    static std::list<CmsGroupInfo> groups;
    // Shared by GetMemberInfoV2 and GetMemberInfoByGrpid, which have different names but need the
    // same two values, "memberinfo" and "groups". The rows leave out or mistype one of them, or
    // put a negative id inside an otherwise well-formed one.
    const std::vector<const char*> memberInfo = {
        R"({"groups": []})",
        R"({"memberinfo": 1, "groups": []})",
        R"({"memberinfo": {"uid": 1}})",
        R"({"memberinfo": {"uid": 1}, "groups": {"grpid": 1}})",
        R"({"memberinfo": {"uid": 1}, "groups": [[1]]})",
        R"({"memberinfo": {"uid": 1}, "groups": [{"pid": -1}]})",
        R"({"memberinfo": {"mid": -1}, "groups": []})",
    };
    return {
        {"Login",
         "user/login",
         [](CSCmsClient& c, std::string* e) {
             CmsCodeLoginParams p;
             p.mobile = "13800000000";
             return c.Login(&p, e, &number);
         },
         {R"({"passwd_chg_count": 0})",
          R"({"passport": {"uid": 1, "token": "t", "expires": "1"}, "passwd_chg_count": 0})",
          R"({"passport": {"uid": 1, "token": "t", "expires": 1}, "passwd_chg_count": [0]})",
          R"({"passport": {"uid": 1, "token": "t", "expires": 1}, "passwd_chg_count": 0,
              "provisioninfo": {"allocations": [{"attributes": {"name": "x"}}]}})"}},
        {"ResetPasswd",
         "user/reset_passwd",
         [](CSCmsClient& c, std::string* e) { return c.ResetPasswd(Pass(), "h", e, &number); },
         {}},
        {"ApplyFindPasswd",
         "user/apply_find_passwd",
         [](CSCmsClient& c, std::string* e) { return c.ApplyFindPasswd("d", "1", "SMS", &number, &number, e); },
         {"{}", R"({"validid": "57", "expires": 300})", R"({"validid": 57})",
          R"({"validid": 57, "expires": {"s": 1}})"}},
        {"ConfirmFindPasswd",
         "user/confirm_find_passwd",
         [](CSCmsClient& c, std::string* e) { return c.ConfirmFindPasswd("d", "1", "123456", 57, &text, &number, e); },
         {"{}", R"({"passwd": 1, "uid": 1})", R"({"passwd": "p"})", R"({"passwd": "p", "uid": "1"})"}},
        {"CommitFeedback",
         "sys/commit_feedback",
         [](CSCmsClient& c, std::string* e) {
             std::string content = "x";
             return c.CommitFeedback(Pass(), "d", "o", "h", "1.6.3", content, e, &number);
         },
         {}},
        {"GetStructGroups",
         "group/get_struct_groups",
         [](CSCmsClient& c, std::string* e) { return c.GetStructGroups(Pass(), false, e); },
         {}},
        {"CreateOrg",
         "org/create",
         [](CSCmsClient& c, std::string* e) {
             CmsOrgInfo o;
             o.name = "o";
             CmsMemberInfo creator;
             creator.name = "n";
             creator.mobile = "1";
             return c.CreateOrg(Pass(), o, creator, &id, &id, e);
         },
         {R"({"orgid": -1})", R"({"grpid": -2})"},
         true},
        {"UpdateOrg",
         "org/update",
         [](CSCmsClient& c, std::string* e) {
             CmsOrgInfo o;
             o.name = "o";
             return c.UpdateOrg(Pass(), o, e);
         },
         {}},
        {"SetAdmin",
         "org/set_admin",
         [](CSCmsClient& c, std::string* e) { return c.SetAdmin(Pass(), 1, {2}, {3}, e); },
         {}},
        {"GetAdmin",
         "org/get_admin",
         [](CSCmsClient& c, std::string* e) { return c.GetAdmin(Pass(), 1, &members, e); },
         {"{}", R"({"admins": 5})", R"({"admins": [[1]]})", R"({"admins": [{"mid": -1}]})"}},
        {"GetOrgInfoV2",
         "org/get_orginfo",
         [](CSCmsClient& c, std::string* e) { return c.GetOrgInfoV2(Pass(), 1, &org, &membersEx, e); },
         {R"({"admins": []})", R"({"orginfo": "x", "admins": []})", R"({"orginfo": {"orgid": 1}, "admins": {}})",
          R"({"orginfo": {"creator_uid": -1}, "admins": []})", R"({"orginfo": {"orgid": 1}, "admins": [null]})"}},
        {"GetMemberInfoV2", "org/get_memberinfo",
         [](CSCmsClient& c, std::string* e) { return c.GetMemberInfoV2(Pass(), 1, 1, 1, &memberEx, &groups, e); },
         memberInfo},
        {"GetMemberInfoByGrpid", "org/get_memberinfo_by_grpid",
         [](CSCmsClient& c, std::string* e) { return c.GetMemberInfoByGrpid(Pass(), 1, 1, &member, &groups, e); },
         memberInfo},
        {"UpdateGroup",
         "group/update",
         [](CSCmsClient& c, std::string* e) { return c.UpdateGroup(Pass(), 1, "g", e); },
         {}},
        {"DeleteGroup", "group/delete", [](CSCmsClient& c, std::string* e) { return c.DeleteGroup(Pass(), 1, e); }, {}},
        {"QuitGroup", "group/quit", [](CSCmsClient& c, std::string* e) { return c.QuitGroup(Pass(), 1, 2, e); }, {}},
        {"SetGroupMembers",
         "group/set_members",
         [](CSCmsClient& c, std::string* e) { return c.SetGroupMembers(Pass(), 1, {2}, {}, e); },
         {}},
        {"OrderMember",
         "group/order_member",
         [](CSCmsClient& c, std::string* e) { return c.OrderMember(Pass(), 1, 2, 1, &id, e); },
         {"{}", R"({"location": "1"})", R"({"location": -1})", R"({"location": 1.5})"}},
        {"Invite2Group",
         "notify/invite2group",
         [](CSCmsClient& c, std::string* e) {
             return c.Invite2Group(CmsMemberInfo(), CmsOrgInfo(), CmsGroupInfo(), "n", e);
         },
         {}},
        {"DenyInvite",
         "notify/deny_invite",
         [](CSCmsClient& c, std::string* e) { return c.DenyInvite(CmsOrgInfo(), "n", "1", e); },
         {}},
        {"StructGroupChanged",
         "notify/struct_group_changed",
         [](CSCmsClient& c, std::string* e) { return c.StructGroupChanged(1, 2, 3, e); },
         {}},
        {"CheckMobileV2",
         "user/check_mobile",
         [](CSCmsClient& c, std::string* e) { return c.CheckMobileV2("1", &number, e); },
         {"{}", R"({"exists": true})", R"({"exists": "0"})", R"({"exists": 4294967296})"}},
        {"GetUserInfo",
         "user/get_userinfo",
         [](CSCmsClient& c, std::string* e) { return c.GetUserInfo(Pass(), &text, e); },
         {}},
        {"UpdateUserInfo",
         "user/update_userinfo",
         [](CSCmsClient& c, std::string* e) {
             UserInfoMask marks;
             marks.email = 1;
             UserInfo profile;
             return c.UpdateUserInfo(Pass(), &marks, &profile, e, &number);
         },
         {}},
        {"ConfirmInvite",
         "user/confirm_invite",
         [](CSCmsClient& c, std::string* e) { return c.ConfirmInvite(Pass(), 1, "", true, e, &number, &number); },
         {}},
        {"SetName",
         "user/set_name",
         [](CSCmsClient& c, std::string* e) { return c.SetName(Pass(), 1, "a", "b", e); },
         {}},
        {"UpdateMember",
         "org/update_member",
         [](CSCmsClient& c, std::string* e) { return c.UpdateMember(Pass(), CmsMemberInfo(), e, &number); },
         {}},
    };
}

// Runs each test once per entry of OtherRequests(), with the index into that table as the
// parameter, so that a failing request shows up under its own name and does not hide the others.
class CmsBrokenAnswersEach : public CmsClientFixture, public ::testing::WithParamInterface<size_t> {
protected:
    // The table is built on first use and kept for the rest of the process, so the returned
    // reference stays valid throughout the test. at() throws on an index past the end instead of
    // reading beyond the table. Inside this class the name Request means this method, not the
    // struct above.
    const OtherRequest& Request() const
    {
        static const std::vector<OtherRequest> requests = OtherRequests();
        return requests.at(GetParam());
    }
};

// Makes the same checks as the two tests over Requests(), for one request at a time: first the 18
// unusable bodies, then an answer with three top-level members.
TEST_P(CmsBrokenAnswersEach, UnusableBodiesFail)
{
    const OtherRequest& r = Request();
    for (const Body& b : UnusableBodies()) {
        SCOPED_TRACE(b.label);
        server.setRawAnswer(r.name, b.text, b.status);
        std::string error;
        EXPECT_FALSE(r.call(client, &error));
        EXPECT_EQ(error.rfind("目录服务器应答无效(", 0), 0u) << error;
    }
    server.setRawAnswer(r.name, R"({"pv": "1.0", "type": 0, "rawdata": {"result": {"code": 0}}})");
    std::string error;
    EXPECT_FALSE(r.call(client, &error));
    // Holds for GetStructGroups as well: unlike GetStructGroupsV2, which uses the same request
    // name, it must refuse three members. The full text is compared to make sure the count was the
    // reason.
    EXPECT_EQ(error, "目录服务器应答无效(not 4 members)");
}

// Tries each broken answer of the request, then an answer with nothing besides the result, whose
// outcome depends on the entry.
TEST_P(CmsBrokenAnswersEach, RequiredValuesMissingOrWrong)
{
    const OtherRequest& r = Request();
    // An entry with an empty list skips this loop and is tested by the bare answer alone. Among
    // the less obvious rows is {"exists": 4294967296} for CheckMobileV2: that is 2 to the power of
    // 32, which cut to 32 bits would become 0 and pass for a real answer.
    for (const char* text : r.broken) {
        SCOPED_TRACE(text);
        Json::Value rawdata;
        ASSERT_TRUE(Json::Reader().parse(text, rawdata));
        server.setRawdata(r.name, rawdata);
        std::string error;
        EXPECT_FALSE(r.call(client, &error));
        EXPECT_EQ(error.rfind("目录服务器应答无效(", 0), 0u) << error;
    }
    // A request that requires nothing takes a bare result code 0.
    server.setRawdata(r.name, Json::Value(Json::objectValue));
    std::string error;
    // Three kinds of entry meet here. SetName has no broken rows, so success is expected;
    // CreateOrg has rows but sets optionalResults, so success again; CheckMobileV2 has rows and
    // needs "exists", so it must fail. The error is printed to show why a call that should have
    // succeeded did not.
    EXPECT_EQ(r.call(client, &error), r.broken.empty() || r.optionalResults) << error;
}

// The range excludes its end, so the indices run from 0 to the table's size minus one, and an
// entry added to OtherRequests() gets its tests without a change here.
INSTANTIATE_TEST_SUITE_P(OtherRequests, CmsBrokenAnswersEach, ::testing::Range<size_t>(0, OtherRequests().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             // Names the test by label instead of by index, for example
                             // OtherRequests/CmsBrokenAnswersEach.UnusableBodiesFail/Login, so
                             // that a filter keeps working when entries are moved around.
                             return std::string(OtherRequests().at(info.param).label);
                         });

}  // namespace
