/*
 * Checks which JSON keys the client sends for a table of directory requests, and when it refuses
 * to send at all. Cases() pairs a request name and its expected "rawdata" with a callable that
 * makes the call. One test runs the whole table against the server double and compares what
 * arrived; another reruns the signed-in entries with damaged passports. The remaining tests pin
 * body text, argument guards and number ranges. Results land in statics shared by the entries, so
 * an entry must not rely on what they hold when it starts.
 */
#include "directory/CmsClientFixture.h"

#include <gtest/gtest.h>

#include <functional>

#include "directory/CmsJson.h"

using lumo::testing::CmsClientFixture;

namespace {

// Adds nothing to the fixture; it gives the tests a suite name of their own, while client, server
// and Passport() are inherited.
class CmsRequestKeys : public CmsClientFixture {};

using Call = std::function<bool(CSCmsClient&, const CmsPassport&)>;

// One row of the table. The two text fields are plain pointers that own nothing, so they must
// point at literals or at strings that outlive the table, such as the statics in Cases().
struct KeyCase {
    const char* name;     // request as the double names it
    bool passport;        // carries a passport and refuses to run without one
    const char* rawdata;  // the "rawdata" sent, without the passport
    // Gets a passport in every row, so that one loop can drive them all; rows with passport false
    // ignore the argument.
    Call call;
};

// Turns expected text into a JSON value. Text that does not parse is reported together with
// itself, but the function still returns, so the comparison that follows may fail as well.
Json::Value Parsed(const char* text)
{
    Json::Value value;
    EXPECT_TRUE(Json::Reader().parse(text, value)) << text;
    return value;
}

// Builds the table anew on each call, while the statics inside are set up once and keep their
// contents between calls. Adding a row here covers it in the key test and, if its passport flag is
// set, in the passport test too.
std::vector<KeyCase> Cases()
{
    // Out-parameters shared by the calls below.
    static std::string error;
    // Static storage lets the lambdas use these without capturing them and keeps the pointers
    // valid after Cases() has returned. Plain locals would be gone by the time a row is run.
    static int code;
    static int number;
    static unsigned id;
    static uint64_t version;
    static std::string text;
    static CmsMemberInfo member;
    static CmsMemberInfoEx memberEx;
    static CmsOrgInfo org;
    static CmsGroupInfo groupInfo;
    static std::list<CmsMemberInfo> members;
    static std::list<CmsMemberInfoEx> membersEx;
    static std::list<CmsGroupInfo> groups;
    static std::list<CmsOrgInfo> orgs;
    static std::list<CmsStructOrg> structOrgs;

    // Used by both org/create and org/update, which accept the zero orgid and send it as it
    // stands. Rows capture a copy, because this local ends with the function.
    CmsOrgInfo newOrg;
    newOrg.orgid = 0;
    newOrg.creator_uid = 1001;
    newOrg.invite_flag = 1;
    newOrg.name = "新公司";
    newOrg.open_mobile = 1;
    newOrg.version = 99;  // not sent
    // Fields not set here still go out with the record's defaults: the org/create row expects sex
    // 0, open_mobile -1 and empty texts for email and telphone.
    CmsMemberInfo creator;
    creator.uid = 1001;
    creator.mid = 3;
    creator.name = "张三";
    creator.mobile = "13800000000";
    creator.position = "经理";

    // Shows that org/update_member sends a chosen part of the record: sex and name carry a changed
    // mark and are sent, while email has a value but no mark and is left out.
    CmsMemberInfo changed;
    changed.orgid = 1;
    changed.uid = 1002;
    // Set to 9 so that the row can tell it apart from what is sent: the expected "mid" is 0,
    // whatever the record holds.
    changed.mid = 9;
    changed.sex = 1;
    changed.sexChanged = true;
    changed.name = "李四";
    changed.nameChanged = true;
    changed.email = "not sent";

    GroupVersionInfo v1;
    v1.grpid = 10;
    // Larger than 2147483647, so the row fails if the version passes through a signed 32-bit
    // number on its way into the body.
    v1.version = 3000000000ull;
    GroupVersionInfo v2;
    v2.grpid = 11;
    v2.version = 1;
    CmsGroupVersions two;
    // Only the list is filled, yet the row expects part_update 1, where an empty CmsGroupVersions
    // gives 0. The flag therefore follows from the list.
    two.versions = {v1, v2};

    // Device and application descriptions of sign-up, sign-in and version check.
    CmsDeviceInfo device;
    // The key has the same spelling on the wire as in the record. The comparison is by exact key,
    // so changing the spelling on one side alone breaks the rows.
    device.hardwareindentifier = "pc";
    device.osidentifier = "pc|6.1.7601";
    device.deviceid = "ABC";
    // Set to show that extras stay out of the request: any additional key would make the compared
    // texts differ.
    device.extras = {{"never", "sent"}};
    CmsAppInfo app;
    app.version_major = 1;
    app.version_minor = 6;
    app.version_patch = 3;
    app.application = "Lumo";
    // A fragment without outer braces, to be spliced into the bodies below. It has to be defined
    // before them, since they read it while they are initialised.
    static const std::string deviceAndApp =
        R"("deviceinfo": {"hardwareindentifier": "pc", "osidentifier": "pc|6.1.7601", "deviceid": "ABC"},
           "appinfo": {"version_major": 1, "version_minor": 6, "version_patch": 3, "application": "Lumo"})";
    // Kept as a static string because the row stores only its c_str(). The record field country
    // goes out under the key "cuntry" here, whereas user/apply_dynamic_access uses "country".
    static const std::string signup =
        R"({"validid": 57, "validcode": "123456", "deviceid": "PC|ABC", "mobile": "13900000000", "cuntry": "cn",
            "language": "zh", "app_provider": "lumo", "realname": "王小明", )" +
        deviceAndApp + "}";
    static const std::string versionCheck = "{" + deviceAndApp + "}";
    // Password sign-in sends the code fields as well, with validid 0 and an empty validcode, so
    // both kinds of sign-in have the same set of keys.
    static const std::string login =
        R"({"passwd": "0123456789abcdef0123456789abcdef", "validid": 0, "validcode": "", "deviceid": "PC|ABC",
            "mobile": "13800000000", "cuntry": "cn", "language": "zh", "app_provider": "lumo", )" +
        deviceAndApp + "}";
    // The counterpart with an SMS code: validid and validcode are filled and passwd is present but
    // empty.
    static const std::string codeLogin =
        R"({"passwd": "", "validid": 57, "validcode": "123456", "deviceid": "PC|ABC",
            "mobile": "13800000000", "cuntry": "cn", "language": "zh", "app_provider": "lumo", )" +
        deviceAndApp + "}";

    return {
        {"user/check_mobile", false, R"({"mobile": "13800000000"})",
         [](CSCmsClient& c, const CmsPassport&) { return c.CheckMobile("13800000000", &number, &error, &code); }},
        {"user/apply_dynamic_access", false,
         R"({"deviceid": "", "mobile": "13800000000", "country": "cn", "type": "SMS"})",
         [](CSCmsClient& c, const CmsPassport&) {
             // The call has no argument for a device id, yet the key is expected with an empty
             // text. Both number results may share one variable, as no row looks at them.
             return c.ApplyDynamicAccess("13800000000", "cn", &number, &number, &error, &code, "SMS");
         }},
        {"user/signup", false, signup.c_str(),
         [device, app](CSCmsClient& c, const CmsPassport&) {
             // The top-level deviceid "PC|ABC" and the one inside deviceinfo, "ABC", are separate
             // values and must not be swapped or merged.
             CmsLoginParams p;
             p.deviceid = "PC|ABC";
             p.mobile = "13900000000";
             p.realname = "王小明";
             p.validid = 57;
             p.validcode = "123456";
             p.country = "cn";
             p.language = "zh";
             p.app_provider = "lumo";
             p.deviceinfo = device;
             p.appinfo = app;
             p.extras = {{"not", "sent"}};
             return c.Signup(p, &id, &text, &error, &code);
         }},
        {"user/apply_find_passwd", false, R"({"deviceid": "dev", "mobile": "13800000000", "type": "SMS"})",
         [](CSCmsClient& c, const CmsPassport&) {
             return c.ApplyFindPasswd("dev", "13800000000", "SMS", &number, &number, &error);
         }},
        {"user/confirm_find_passwd", false,
         R"({"deviceid": "dev", "mobile": "13800000000", "validcode": "123456", "validid": 57})",
         [](CSCmsClient& c, const CmsPassport&) {
             return c.ConfirmFindPasswd("dev", "13800000000", "123456", 57, &text, &number, &error);
         }},
        {"sys/check_app_version", false, versionCheck.c_str(),
         [device, app](CSCmsClient& c, const CmsPassport&) {
             CmsVersionCheck v;
             v.deviceinfo = device;
             v.appinfo = app;
             return c.CheckAppVersion(&v, &error);
         }},
        {"user/login", false, login.c_str(),
         [device, app](CSCmsClient& c, const CmsPassport&) {
             CmsPswdLoginParams p;
             p.mobile = "13800000000";
             p.passwd = "0123456789abcdef0123456789abcdef";
             p.deviceid = "PC|ABC";
             p.country = "cn";
             p.language = "zh";
             p.app_provider = "lumo";
             p.deviceinfo = device;
             p.appinfo = app;
             return c.LoginV2(&p, &error, &code);
         }},
        {"user/login", false, codeLogin.c_str(),
         [device, app](CSCmsClient& c, const CmsPassport&) {
             CmsCodeLoginParams p;
             p.mobile = "13800000000";
             p.validid = 57;
             p.validcode = "123456";
             p.deviceid = "PC|ABC";
             p.country = "cn";
             p.language = "zh";
             p.app_provider = "lumo";
             p.deviceinfo = device;
             p.appinfo = app;
             return c.Login(&p, &error, &code);
         }},
        {"user/check_mobile", false, R"({"mobile": "13800000000"})",
         [](CSCmsClient& c, const CmsPassport&) { return c.CheckMobileV2("13800000000", &number, &error); }},
        {"user/get_uid_realname_by_mobile", true, R"({"mobile": "13800000000"})",
         [](CSCmsClient& c, const CmsPassport& p) {
             return c.GetUidRealnameByMobile(p, "13800000000", &number, &text, &error);
         }},
        {"user/get_userinfo", true, R"({"uid": 1001})",
         [](CSCmsClient& c, const CmsPassport& p) {
             // The record is input as well as output: the uid to ask for is read from it. It is
             // reset first because other rows hand the same static to their calls.
             member = CmsMemberInfo();
             member.uid = 1001;
             return c.GetUserInfoV2(p, &member, &error);
         }},
        {"user/get_userinfo", true, R"({"uid": 1001})",
         [](CSCmsClient& c, const CmsPassport& p) { return c.GetUserInfo(p, &text, &error); }},
        {"user/get_userinfo_bat", true, R"({"uids": [12, 34, 4294967295]})",
         [](CSCmsClient& c, const CmsPassport& p) {
             // Ids arrive as text and leave as unsigned numbers. Leading blanks are skipped and
             // trailing letters dropped, so " 34x" becomes 34, and "-1" wraps to 4294967295.
             return c.GetUserInfoBat(p, {"12", " 34x", "-1"}, &members, &error);
         }},
        {"user/get_userinfo_bat", true, R"({})",
         [](CSCmsClient& c, const CmsPassport& p) { return c.GetUserInfoBat(p, {}, &members, &error); }},
        {"user/update_userinfo", true, R"({})",
         [](CSCmsClient& c, const CmsPassport& p) {
             // With no mark set the request is still sent and succeeds, but its rawdata has no
             // "userinfo" object at all, not even an empty one.
             UserInfoMask marks;
             UserInfo profile;
             return c.UpdateUserInfo(p, &marks, &profile, &error, &code);
         }},
        {"user/update_userinfo", true,
         R"({"userinfo": {"realname": "王五", "email": "w@x", "birthday": "1990-01-01", "sex": 2,
                          "telphone": "010", "fav": "书", "remark": "备注"}})",
         [](CSCmsClient& c, const CmsPassport& p) {
             UserInfoMask marks;
             marks.realname = marks.email = marks.birthday = marks.sex = 1;
             marks.telphone = marks.fav = marks.remark = 1;
             marks.signature = marks.avatar = 1;  // not part of this request
             UserInfo profile;
             // Several record fields have other names on the wire: displayName is sent as
             // "realname", tel as "telphone" and hobby as "fav".
             profile.displayName = "王五";
             profile.email = "w@x";
             profile.birthday = "1990-01-01";
             // The record holds text while the request holds a number: the leading digits count
             // and the rest is dropped, which gives 2.
             profile.sex = "2 (female)";
             profile.tel = "010";
             profile.hobby = "书";
             profile.remark = "备注";
             profile.signature = "not sent";
             return c.UpdateUserInfo(p, &marks, &profile, &error, &code);
         }},
        {"user/update_userinfo", true, R"({"userinfo": {"email": "w@x"}})",
         [](CSCmsClient& c, const CmsPassport& p) {
             UserInfoMask marks;
             marks.email = 1;
             marks.sex = 2;  // only a mark of exactly 1 counts
             UserInfo profile;
             profile.email = "w@x";
             return c.UpdateUserInfo(p, &marks, &profile, &error, &code);
         }},
        {"user/confirm_invite", true, R"({"grpid": 10, "name": "名", "agree": true})",
         [](CSCmsClient& c, const CmsPassport& p) {
             return c.ConfirmInvite(p, 10, "名", true, &error, &code, &number);
         }},
        {"user/set_name", true, R"({"type": 1, "oldname": "旧", "newname": "新"})",
         [](CSCmsClient& c, const CmsPassport& p) { return c.SetName(p, 1, "旧", "新", &error); }},
        {"user/reset_passwd", true, R"({"passwd": "hash"})",
         [](CSCmsClient& c, const CmsPassport& p) { return c.ResetPasswd(p, "hash", &error, &code); }},
        {"org/update_member", true, R"({"orgid": 1, "memberinfo": {"uid": 1002, "mid": 0, "sex": 1, "name": "李四"}})",
         [changed](CSCmsClient& c, const CmsPassport& p) { return c.UpdateMember(p, changed, &error, &code); }},
        {"org/create", true,
         R"({"orginfo": {"orgid": 0, "creator_uid": 1001, "invite_flag": 1, "name": "新公司", "open_mobile": 1},
             "memberinfo": {"uid": 1001, "mid": 3, "sex": 0, "open_mobile": -1, "name": "张三", "email": "",
                            "mobile": "13800000000", "telphone": "", "position": "经理"}})",
         [newOrg, creator](CSCmsClient& c, const CmsPassport& p) {
             // Two ids are returned, and both may go to the same variable because only the request
             // is under test.
             return c.CreateOrg(p, newOrg, creator, &id, &id, &error);
         }},
        {"org/update", true,
         R"({"orginfo": {"orgid": 0, "creator_uid": 1001, "invite_flag": 1, "name": "新公司", "open_mobile": 1}})",
         [newOrg](CSCmsClient& c, const CmsPassport& p) { return c.UpdateOrg(p, newOrg, &error); }},
        {"org/quit", true, R"({"orgid": 1, "uid": 1001})",
         [](CSCmsClient& c, const CmsPassport& p) { return c.QuitOrg(p, 1, 1001, &error); }},
        {"org/set_admin", true, R"({"orgid": 1})",
         [](CSCmsClient& c, const CmsPassport& p) { return c.SetAdmin(p, 1, {}, {}, &error); }},
        {"org/set_admin", true, R"({"orgid": 1, "add_uids": [7, 8], "del_uids": [5]})",
         [](CSCmsClient& c, const CmsPassport& p) {
             // Additions come before removals in the arguments. The row above shows that an empty
             // list leaves its key out instead of sending an empty array.
             return c.SetAdmin(p, 1, {7, 8}, {5}, &error);
         }},
        {"group/create", true, R"({"name": "新组", "pid": 10})",
         [](CSCmsClient& c, const CmsPassport& p) { return c.CreateGroup(p, "新组", 10, &id, &version, &error); }},
        {"org/get_members", false, R"({"orgid": 1, "grpid": 2, "offset": 0, "limit": 50})",
         [](CSCmsClient& c, const CmsPassport&) {
             // The offset is left at its default and still sent as 0. This request takes a query
             // record and no passport, so its row has the passport flag off.
             CmsMembersQuery q;
             q.orgid = 1;
             q.grpid = 2;
             q.limit = 50;
             return c.GetMembers(&q, &error, &code);
         }},
        {"org/get_admin", true, R"({"orgid": 1})",
         [](CSCmsClient& c, const CmsPassport& p) { return c.GetAdmin(p, 1, &members, &error); }},
        {"org/get_admin", true, R"({"orgid": 1})",
         [](CSCmsClient& c, const CmsPassport& p) { return c.GetAdminV2(p, 1, &members, &error); }},
        {"org/get_orginfo", true, R"({"orgid": 1})",
         [](CSCmsClient& c, const CmsPassport& p) { return c.GetOrgInfo(p, 1, &org, &members, &error); }},
        {"org/get_orginfo", true, R"({"orgid": 1})",
         [](CSCmsClient& c, const CmsPassport& p) { return c.GetOrgInfoV2(p, 1, &org, &membersEx, &error); }},
        {"org/get_memberinfo", true, R"({"orgid": 1, "grpid": 10, "uid": 1001})",
         [](CSCmsClient& c, const CmsPassport& p) {
             return c.GetMemberInfo(p, 1, 10, 1001, &member, &groups, &error, &code);
         }},
        {"org/get_memberinfo", true, R"({"orgid": 1, "grpid": 10, "uid": 1001})",
         [](CSCmsClient& c, const CmsPassport& p) {
             return c.GetMemberInfoV2(p, 1, 10, 1001, &memberEx, &groups, &error);
         }},
        {"org/get_memberinfo_by_grpid", true, R"({"grpid": 10, "uid": 1001})",
         [](CSCmsClient& c, const CmsPassport& p) {
             // The variant without an organisation id: "orgid" must be absent from the body, not
             // sent as 0.
             return c.GetMemberInfoByGrpid(p, 10, 1001, &member, &groups, &error);
         }},
        {"group/update", true, R"({"grpid": 10, "name": "改名"})",
         [](CSCmsClient& c, const CmsPassport& p) { return c.UpdateGroup(p, 10, "改名", &error); }},
        {"group/delete", true, R"({"grpid": 10})",
         [](CSCmsClient& c, const CmsPassport& p) { return c.DeleteGroup(p, 10, &error); }},
        {"group/quit", true, R"({"grpid": 10, "uid": 1001})",
         [](CSCmsClient& c, const CmsPassport& p) { return c.QuitGroup(p, 10, 1001, &error); }},
        {"group/set_members", true, R"({"grpid": 10, "del_uids": [3]})",
         [](CSCmsClient& c, const CmsPassport& p) { return c.SetGroupMembers(p, 10, {}, {3}, &error); }},
        {"group/set_members", true, R"({"grpid": 10})",
         [](CSCmsClient& c, const CmsPassport& p) { return c.SetGroupMembers(p, 10, {}, {}, &error); }},
        {"group/order_group", true, R"({"grpid": 10, "opetype": -1})",
         [](CSCmsClient& c, const CmsPassport& p) { return c.OrderGroup(p, 10, -1, &id, &error); }},
        {"group/get_grpinfo", true, R"({"grpid": 10})",
         [](CSCmsClient& c, const CmsPassport& p) { return c.GetGroupInfo(p, 10, &groupInfo, &error); }},
        {"group/order_member", true, R"({"grpid": 10, "uid": 1001, "opetype": 2})",
         [](CSCmsClient& c, const CmsPassport& p) { return c.OrderMember(p, 10, 1001, 2, &id, &error); }},
        {"group/get_struct_groups", true, R"({"part_update": 0, "orgs": [null]})",
         [](CSCmsClient& c, const CmsPassport& p) {
             // With no known versions the "orgs" key holds an array with a single null, not an
             // empty array. The list cleared here receives results and is not the source of that
             // key.
             orgs.clear();
             return c.GetStructGroupsV2(p, CmsGroupVersions(), &structOrgs, &orgs, &groups, &membersEx, &error);
         }},
        {"group/get_struct_groups", true,
         R"({"part_update": 1, "orgs": [{"grpid": 10, "version": 3000000000}, {"grpid": 11, "version": 1}]})",
         [two](CSCmsClient& c, const CmsPassport& p) {
             // part_update is the number 1 here, while the older GetStructGroups in the next row
             // sends the boolean true. The compared text tells the two apart, so they can't be
             // unified unnoticed.
             return c.GetStructGroupsV2(p, two, &structOrgs, &orgs, &groups, &membersEx, &error);
         }},
        {"group/get_struct_groups", true, R"({"part_update": true, "orgs": [null]})",
         [](CSCmsClient& c, const CmsPassport& p) { return c.GetStructGroups(p, true, &error); }},
        {"notify/agree_invite", false,
         R"({"memberinfo": {"uid": 0, "mid": 0, "name": "", "email": "", "mobile": "", "telphone": "",
                            "sex": 0, "open_mobile": -1, "position": ""},
             "orginfo": {"orgid": 0, "creator_uid": 0, "name": "", "invite_flag": 0, "open_mobile": 0}})",
         [](CSCmsClient& c, const CmsPassport&) { return c.AgreeInvite(CmsMemberInfo(), CmsOrgInfo(), &error); }},
        {"notify/deny_invite", false,
         R"({"orginfo": {"orgid": 0, "creator_uid": 0, "name": "", "invite_flag": 0, "open_mobile": 0},
             "name": "", "mobile": ""})",
         [](CSCmsClient& c, const CmsPassport&) { return c.DenyInvite(CmsOrgInfo(), "", "", &error); }},
        {"notify/invite2group", false,
         R"({"memberinfo": {"uid": 0, "mid": 0, "name": "", "email": "", "mobile": "", "telphone": "",
                            "sex": 0, "open_mobile": -1, "position": ""},
             "orginfo": {"orgid": 0, "creator_uid": 0, "name": "", "invite_flag": 0, "open_mobile": 0},
             "grpinfo": {"grpid": 12, "pid": 11, "name": "组", "orgid": 1, "location": -2}, "name": "x"})",
         [](CSCmsClient& c, const CmsPassport&) {
             // The parent is held in pgrpid but sent as "pid". The negative location must reach
             // the body with its sign.
             CmsGroupInfo g;
             g.grpid = 12;
             g.pgrpid = 11;
             g.name = "组";
             g.orgid = 1;
             g.location = -2;
             return c.Invite2Group(CmsMemberInfo(), CmsOrgInfo(), g, "x", &error);
         }},
        {"notify/struct_group_changed", false, R"({"orgid": 1, "grpid": 10, "version": 1099511627776})",
         [](CSCmsClient& c, const CmsPassport&) { return c.StructGroupChanged(1, 10, 1099511627776ull, &error); }},
    };
}

// Works on its own copy, so the caller can still inspect the passport afterwards. A body that has
// no passport comes back unchanged.
Json::Value WithoutPassport(Json::Value rawdata)
{
    rawdata.removeMember("passport");
    return rawdata;
}

// Runs each row with a complete passport and compares name, rawdata and passport separately.
// Because whole objects are compared, an extra key fails just as a missing one does.
TEST_F(CmsRequestKeys, EveryRequestSendsItsKeys)
{
    for (const KeyCase& c : Cases()) {
        // The expected body is part of the trace because names repeat: user/login, for example,
        // has a password row and a code row.
        SCOPED_TRACE(std::string(c.name) + " " + c.rawdata);
        const size_t before = server.count();
        EXPECT_TRUE(c.call(client, Passport()));
        // Must hold before last() is read, or a call that sent nothing would be judged by the
        // request of the row before. It also catches a call that sends twice.
        ASSERT_EQ(server.count(), before + 1);
        const auto sent = server.last();
        EXPECT_EQ(sent.name, c.name);
        const Json::Value raw = sent.json["rawdata"];
        // Compared as styled text: the two readers may pick other number kinds.
        EXPECT_EQ(CmsJson::Styled(WithoutPassport(raw)), CmsJson::Styled(Parsed(c.rawdata)));
        EXPECT_EQ(raw.isMember("passport"), c.passport);
        // Checked apart from the rest so that the table need not repeat the passport in every row.
        // The numbers are those of the fixture's Passport().
        if (c.passport) {
            EXPECT_EQ(raw["passport"]["uid"].asInt(), 1001);
            EXPECT_EQ(raw["passport"]["token"].asString(), "tok-1001");
            EXPECT_EQ(raw["passport"]["expires"].asInt(), 86400);
        }
    }
}

// Each copy lacks exactly one part of a complete passport: the uid, the expiry or the token. Every
// row with the flag set must refuse all three before anything is sent.
TEST_F(CmsRequestKeys, RequestsForASignedInUserRefuseAnIncompletePassport)
{
    CmsPassport noUid = Passport();
    noUid.uid = 0;
    CmsPassport noExpiry = Passport();
    noExpiry.expires = 0;
    CmsPassport noToken = Passport();
    noToken.token.clear();
    for (const KeyCase& c : Cases()) {
        if (!c.passport)
            continue;
        SCOPED_TRACE(c.name);
        for (const CmsPassport& bad : {noUid, noExpiry, noToken})
            EXPECT_FALSE(c.call(client, bad));
    }
    // Read once after the loop, so it covers every refused call together; the trace names a row
    // only when the call itself wrongly succeeds.
    EXPECT_EQ(server.attempts(), 0);
}

// Pins the text itself, which the table can't do because it compares parsed values. Indentation by
// three spaces, sorted keys, the envelope around rawdata and the final newline all belong to the
// expected bytes.
TEST_F(CmsRequestKeys, QuitOrgBodyByteForByte)
{
    std::string error;
    ASSERT_TRUE(client.QuitOrg(Passport(), 1, 1001, &error));
    EXPECT_EQ(server.last().body,
              "{\n"
              "   \"pv\" : \"1.0\",\n"
              "   \"rawdata\" : {\n"
              "      \"orgid\" : 1,\n"
              "      \"passport\" : {\n"
              "         \"expires\" : 86400,\n"
              "         \"token\" : \"tok-1001\",\n"
              "         \"uid\" : 1001\n"
              "      },\n"
              "      \"uid\" : 1001\n"
              "   },\n"
              "   \"subtype\" : 4,\n"
              "   \"type\" : 3\n"
              "}\n");
}

TEST_F(CmsRequestKeys, SetAdminBodyByteForByte)
{
    std::string error;
    ASSERT_TRUE(client.SetAdmin(Passport(), 1, {7, 8}, {}, &error));
    const std::string body = server.last().body;
    // The six blanks are two levels of three, placing the key directly inside rawdata, and a short
    // array stays on one line. The empty removal list must leave no trace in the body.
    EXPECT_NE(body.find("      \"add_uids\" : [ 7, 8 ],\n"), std::string::npos) << body;
    EXPECT_EQ(body.find("del_uids"), std::string::npos);
}

// Covers refusals caused by arguments other than the passport, which is complete in every call
// here that takes one. Such a refusal shows only in the return value, so callers can't expect an
// error text.
TEST_F(CmsRequestKeys, OtherGuardsSendNothing)
{
    std::string error = "untouched";
    unsigned id = 0;
    uint64_t version = 0;
    CmsOrgInfo org;
    org.name = "x";
    CmsMemberInfo creator;
    creator.name = "y";
    creator.mobile = "1";
    // Flags 0 and 1 are accepted by other tests' requests; 2 is the first value above them, and
    // both CreateOrg and UpdateOrg must refuse it.
    CmsOrgInfo badFlag = org;
    badFlag.invite_flag = 2;
    CmsMemberInfo noMobile = creator;
    noMobile.mobile.clear();
    // Its orgid keeps the default, which GetMembers must refuse.
    CmsMembersQuery noOrg;
    int code = 0;
    EXPECT_FALSE(client.CreateOrg(Passport(), badFlag, creator, &id, &id, &error));
    EXPECT_FALSE(client.CreateOrg(Passport(), org, noMobile, &id, &id, &error));
    EXPECT_FALSE(client.CreateOrg(Passport(), CmsOrgInfo(), creator, &id, &id, &error));
    EXPECT_FALSE(client.UpdateOrg(Passport(), badFlag, &error));
    EXPECT_FALSE(client.QuitOrg(Passport(), 0, 1001, &error));
    EXPECT_FALSE(client.QuitOrg(Passport(), 1, 0, &error));
    EXPECT_FALSE(client.CreateGroup(Passport(), "", 1, &id, &version, &error));
    EXPECT_FALSE(client.UpdateGroup(Passport(), 10, "", &error));
    EXPECT_FALSE(client.GetMembers(&noOrg, &error, &code));
    int exists = 0;
    std::string realname;
    EXPECT_FALSE(client.CheckMobileV2("", &exists, &error));
    EXPECT_FALSE(client.GetUidRealnameByMobile(Passport(), "", &exists, &realname, &error));
    EXPECT_EQ(server.attempts(), 0);
    // All calls share this string, so one check at the end shows that none of them wrote to it.
    EXPECT_EQ(error, "untouched");
}

// The fields are unsigned, but these notifications accept only what fits a signed 32-bit number:
// 3000000000 exceeds 2147483647. Default records pass in the table above, so the one large field
// is what causes each refusal.
TEST_F(CmsRequestKeys, NotificationsRefuseNumbersBeyondTheSignedRange)
{
    std::string error;
    CmsMemberInfo member;
    member.mid = 3000000000u;
    EXPECT_FALSE(client.AgreeInvite(member, CmsOrgInfo(), &error));
    // Unlike the guards in the previous test, this one does write a message, and it names the
    // offending key in brackets.
    EXPECT_EQ(error, "参数超出范围(mid)");
    CmsOrgInfo org;
    org.invite_flag = 3000000000u;
    EXPECT_FALSE(client.DenyInvite(org, "", "", &error));
    EXPECT_EQ(server.attempts(), 0);
}

}  // namespace
