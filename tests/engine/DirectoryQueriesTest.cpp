/*
 * Checks invitation lists, member pinning and message card details by seeding a database row or a
 * prepared server answer, calling the engine and comparing the result. SetUp opens the account and
 * its two databases, which the tests then write to directly. StoreCard and KnowAppearance provide
 * the local side of a card, and setRawdata the directory's side. Requests then shows whether the
 * engine asked the directory, and how often. The masking test at the end calls its function
 * directly and needs no fixture.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <json/json.h>
#include <list>
#include <map>
#include <string>

#include "directory/CmsTestServer.h"
#include "engine/CSLMWork.h"
#include "foundation/CSHttpClient.h"
#include "foundation/CSTime.h"
#include "messaging/DirectoryQueries.h"
#include "store/CSCmsDB.h"
#include "store/CSImDB.h"
#include "support/TempDir.h"

// The window queries that reach the directory, through CSLMWork over the
// account's real im.db and cms.db and the directory double.
namespace {

using lumo::testing::CmsTestServer;

const char* const kMobile = "13800000000";

// Text that does not parse fails the test without stopping it, and the value is still returned.
Json::Value parse(const char* text)
{
    Json::Value value;
    EXPECT_TRUE(Json::Reader().parse(text, value)) << text;
    return value;
}

class DirectoryQueriesTest : public ::testing::Test {
protected:
    // The steps build on each other: the table is loaded and parsed before the client is given it,
    // and the domain and uid are set before SetPhone. The passport carries the same uid and mobile
    // as the account.
    void SetUp() override
    {
        CSHttpClient::SetCaFile(server.caFile());
        ASSERT_TRUE(engine.RpcTable().LoadFile(lumo::testing::sourceDir() + "/config/cms.rpc.json"));
        ASSERT_TRUE(engine.RpcTable().Parse());
        ASSERT_TRUE(engine.CmsClient().Init(&engine.RpcTable()));
        ASSERT_TRUE(engine.CmsClient().SetUrl(server.url()));
        engine.Account().SetImDomain("lumo.im");
        engine.Account().SetOwnUid(1001);
        ASSERT_TRUE(engine.SetPhone(kMobile));
        LoginPassport passport;
        passport.uid = "1001";
        passport.token = "tok-1001";
        passport.expires = "86400";
        passport.mobile = kMobile;
        engine.Account().SetLoginPassport(passport);
        // Checked last, after SetPhone, because the tests dereference both pointers without
        // looking again.
        ASSERT_NE(imDB, nullptr);
        ASSERT_NE(cmsDB, nullptr);
    }

    // A stored card message of `type` with its card JSON.
    void StoreCard(const std::string& msgid, int type, const std::string& json)
    {
        // The assertion at the end leaves only this helper when it fails, so the calling test
        // carries on and meets the absent message in its own lookup.
        MsgInfo msg;
        msg.msgid = msgid;
        msg.roomid = "1002";
        msg.msgtype = type;
        msg.msgdata = json;
        msg.msgdate = "2023-01-01T00:00:00.000Z";
        ASSERT_TRUE(imDB->InsertMsg(&msg));
    }

    // The map handed over names this one person only; a test that needs several people known
    // should build one map for them all.
    void KnowAppearance(int uid, const std::string& signature, const std::string& local)
    {
        std::map<int, UidAppearInfo> appear;
        appear[uid].uid = uid;
        appear[uid].signature = signature;
        appear[uid].photourllocalstore = local;
        engine.Caches().SetUidAppearMap(appear);
    }

    // Counts from the start of the test, not since the last call, so expected numbers grow with
    // each lookup.
    int Requests(const std::string& name)
    {
        int n = 0;
        for (const auto& request : server.received())
            n += request.name == name ? 1 : 0;
        return n;
    }

    // Declared before the engine so that it is destroyed after it, and the engine never outlives
    // the server it talks to.
    CmsTestServer server;
    CSLMWork engine;
};

// A printf format whose one argument is show_mobile, so a literal percent sign added here must be
// doubled. The texts marked 旧 (old) differ from the server's answers, which makes a field that was
// not refreshed stand out.
const char* const kMemberCard =
    "{\"type\":1,\"jid\":\"1006@lumo.im\",\"uid\":\"1006\",\"name\":\"卡上的名字\",\"icon\":\"\",\"icon_path\":\"\","
    "\"department\":\"旧部门\",\"position\":\"旧职位\",\"mobile\":\"旧号码\",\"phone\":\"旧电话\",\"email\":\"old@x\","
    "\"orgid\":1,\"groupid\":11,\"parentid\":10,\"mid\":5,\"show_mobile\":%d}";

std::string memberCard(int showMobile)
{
    // snprintf cuts the text at 511 bytes, which would leave JSON without its end; enlarge the
    // buffer if the template grows much.
    char text[512];
    std::snprintf(text, sizeof text, kMemberCard, showMobile);
    return text;
}

}  // namespace

TEST_F(DirectoryQueriesTest, InvitationsComeWithInviterAndInviteeReadFromTheirJson)
{
    std::list<OrgInvitedInfo> list;
    list.emplace_back();  // emptied first
    ASSERT_TRUE(engine.GetOrgInviteList(list));
    EXPECT_TRUE(list.empty());

    OrgInvitedInfo invite;
    invite.orgid = "5";
    invite.grpid = "51";
    invite.orgname = "示例公司";
    // The apostrophe would end a quoted SQL text if it were not escaped or bound, so this name
    // also tests the way to the database and back.
    invite.fromjson = "{\"uid\":1003,\"realname\":\"O'Neil\",\"sex\":1,\"email\":\"o@x\"}";
    invite.tojson = "{\"uid\":1001,\"realname\":\"张三\"}";
    bool existed = true;
    ASSERT_TRUE(cmsDB->SaveOrgInvited(invite, &existed));
    // Shares the organisation but has another grpid, which makes it a second row and not an update
    // of the first. One of its texts is malformed and the other is empty, covering both ways of
    // having nothing to read.
    OrgInvitedInfo broken = invite;
    broken.grpid = "52";
    broken.fromjson = "{not json";
    broken.tojson = "";
    ASSERT_TRUE(cmsDB->SaveOrgInvited(broken, &existed));

    ASSERT_TRUE(engine.GetOrgInviteList(list));
    ASSERT_EQ(list.size(), 2u);
    const OrgInvitedInfo& first = list.front();
    EXPECT_EQ(first.orgname, "示例公司");
    EXPECT_EQ(first.from.uid, 1003);
    EXPECT_EQ(first.from.realname, "O'Neil");
    EXPECT_EQ(first.from.sex, 1);
    EXPECT_EQ(first.from.email, "o@x");
    EXPECT_EQ(first.to.uid, 1001);
    EXPECT_EQ(first.to.realname, "张三");
    // Texts that do not parse leave the records empty; the invitation stays listed.
    EXPECT_EQ(list.back().grpid, "52");
    EXPECT_EQ(list.back().from.uid, 0);
    EXPECT_EQ(list.back().from.realname, "");
}

TEST_F(DirectoryQueriesTest, GroupMemberIsPinnedWithTheTimeAndUnpinnedWithout)
{
    CmsMemberInfoEx member;
    member.orgid = 1;
    member.grpid = 11;
    member.uid = 1006;
    member.mid = 5;
    member.name = "赵六";
    ASSERT_TRUE(cmsDB->InsertOrgGrpMemb(member));
    // Reads the row back from cms.db on each call, so the checks see what was stored. An empty
    // result gives a default record, because front() on an empty list is undefined.
    auto stored = [&] {
        std::list<CmsMemberInfoEx> list;
        EXPECT_TRUE(cmsDB->SelectOrgGrpMembs(1, 11, &list));
        EXPECT_EQ(list.size(), 1u);
        return list.empty() ? CmsMemberInfoEx() : list.front();
    };

    // The rows run in order on the same member: unpinning has to clear the date that the first row
    // set, and 7 has to be stored as 1.
    const struct {
        const char* name;
        int top;
        int ntop;
        bool dated;
    } rows[] = {{"pin", 1, 1, true}, {"unpin", 0, 0, false}, {"any other value pins", 7, 1, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(engine.SetGroupMembTop(1, 11, 1006, row.top));
        const CmsMemberInfoEx now = stored();
        EXPECT_EQ(now.ntop, row.ntop);
        EXPECT_EQ(!now.topdate.empty(), row.dated) << now.topdate;
        if (row.dated) {
            std::string today;
            CSTime::Today(today);
            // Only the leading date is compared, as long as the text Today gives, so the time of
            // day after it may be anything.
            EXPECT_EQ(now.topdate.compare(0, today.size(), today), 0) << now.topdate;
        }
    }
    // cms.db keeps no organisation member table: nothing to pin, still true.
    EXPECT_TRUE(engine.SetOrgMembTop(1, 1006, 1));
}

TEST_F(DirectoryQueriesTest, CardDetailOfAnUnknownIdIsNotFound)
{
    MsgInfo out;
    // A marker that shows whether a failed lookup wrote to the output; it must still be there
    // afterwards.
    out.msgid = "untouched";
    EXPECT_FALSE(engine.GetMsgCardDetail("none", out));
    EXPECT_EQ(out.msgid, "untouched");

    // Not a card: the message as stored.
    MsgInfo text;
    text.msgid = "t1";
    text.roomid = "1002";
    text.msgtype = MSG_SINGLE_TEXT;
    text.msgdata = "hi";
    ASSERT_TRUE(imDB->InsertMsg(&text));
    ASSERT_TRUE(engine.GetMsgCardDetail("t1", out));
    EXPECT_EQ(out.msgdata, "hi");
    // Covers both lookups above: neither an unknown id nor a plain text is a reason to ask the
    // directory.
    EXPECT_EQ(server.count(), 0u);
}

TEST_F(DirectoryQueriesTest, FriendCardTakesTheAvatarMapAndAsksForAMissingMobile)
{
    KnowAppearance(1005, "签名", "/appear/1005.png");
    server.setRawdata("user/get_userinfo_bat", parse(R"({"bat_udata": [
        {"mobile": ["13912345678"], "userinfo": {"uid": 1005, "realname": "王五"}}]})"));

    // Neither mobile nor name: both from the profile.
    StoreCard("f1", MSG_SINGLE_FRIEND_CARD,
              "{\"type\":0,\"jid\":\"1005@lumo.im\",\"uid\":\"1005\",\"name\":\"\",\"icon\":\"\",\"icon_path\":\"\"}");
    MsgInfo out;
    ASSERT_TRUE(engine.GetMsgCardDetail("f1", out));
    EXPECT_EQ(out.card.uid, "1005");
    EXPECT_EQ(out.card.signature, "签名");
    EXPECT_EQ(out.card.icon_path, "/appear/1005.png");
    EXPECT_EQ(out.card.mobile, "13912345678");
    EXPECT_EQ(out.card.name, "王五");
    // One request fills both gaps, the mobile and the name.
    EXPECT_EQ(Requests("user/get_userinfo_bat"), 1);

    // A room card with a name keeps it; the mobile still comes from the profile.
    StoreCard(
        "f2", MSG_ROOM_FRIEND_CARD,
        "{\"type\":0,\"jid\":\"1005@lumo.im\",\"uid\":\"1005\",\"name\":\"老王\",\"icon\":\"\",\"icon_path\":\"\"}");
    ASSERT_TRUE(engine.GetMsgCardDetail("f2", out));
    EXPECT_EQ(out.card.name, "老王");
    EXPECT_EQ(out.card.mobile, "13912345678");
    // The second card asks again although the same person was answered a moment ago, so this path
    // does not reuse the earlier profile.
    EXPECT_EQ(Requests("user/get_userinfo_bat"), 2);
}

// A friend card whose address only begins like a person's number is nobody's
// card: the directory is not asked, and no one's name or number fills it.
TEST_F(DirectoryQueriesTest, AFriendCardOfAHostileAddressStaysNobodys)
{
    // The server is ready to answer for 2002, so an address wrongly read as that number would fill
    // in the name and mobile and fail the checks below.
    server.setRawdata("user/get_userinfo_bat", parse(R"({"bat_udata": [
        {"mobile": ["13900002002"], "userinfo": {"uid": 2002, "realname": "王芳"}}]})"));
    // Most of these turn into 2002 under a lenient conversion: trailing text, leading zeros, a
    // sign or a space. 4294969298 is 2^32 + 2002, which leaves 2002 when cut to 32 bits. The last
    // two, "0" and the empty text, name no person at all.
    const char* hostile[] = {"2002abc", "002002", "2002.5", "4294969298", "+2002", " 2002", "0", ""};
    int n = 0;
    for (const char* uid : hostile) {
        SCOPED_TRACE(std::string("\"") + uid + "\"");
        const std::string msgid = "h" + std::to_string(++n);
        StoreCard(msgid, MSG_SINGLE_FRIEND_CARD,
                  std::string("{\"type\":0,\"jid\":\"") + uid + "@lumo.im\",\"uid\":\"" + uid +
                      "\",\"name\":\"\",\"icon\":\"\",\"icon_path\":\"\"}");
        MsgInfo out;
        ASSERT_TRUE(engine.GetMsgCardDetail(msgid, out));
        // The address stays on the card exactly as it was stored; only the lookup is refused.
        EXPECT_EQ(out.card.uid, uid);
        EXPECT_EQ(out.card.name, "");
        EXPECT_EQ(out.card.mobile, "");
    }
    // Checked after the loop, so it holds for all the addresses together.
    EXPECT_EQ(Requests("user/get_userinfo_bat"), 0);
}

TEST_F(DirectoryQueriesTest, MemberCardIsRefreshedFromOrganisationMemberAndProfile)
{
    KnowAppearance(1006, "成员签名", "/appear/1006.png");
    server.setRawdata("org/get_orginfo", parse(R"({"orginfo": {"orgid": 1, "name": "示例公司"}, "admins": []})"));
    // The member record says 赵六 while the profile below says 赵六六, so the checks can tell which
    // answer a name came from.
    server.setRawdata("org/get_memberinfo", parse(R"({"memberinfo": {"uid": 1006, "name": "赵六",
        "position": "经理", "email": "zhao@x", "mobile": "13812345678", "telphone": "010-2"}, "groups": []})"));
    server.setRawdata("user/get_userinfo",
                      parse(R"({"mobile": ["13812345678"], "userinfo": {"uid": 1006, "realname": "赵六六"}})"));

    StoreCard("m1", MSG_SINGLE_MEMBER_CARD, memberCard(1));
    MsgInfo out;
    ASSERT_TRUE(engine.GetMsgCardDetail("m1", out));
    // The department shown is the organisation's name from org/get_orginfo, not a department text
    // of the member record.
    EXPECT_EQ(out.card.department, "示例公司");
    EXPECT_EQ(out.card.position, "经理");
    EXPECT_EQ(out.card.email, "zhao@x");
    EXPECT_EQ(out.card.mobile, "13812345678");
    EXPECT_EQ(out.card.phone, "010-2");
    // The profile's real name goes to displayname, while name keeps what the sender's card said.
    EXPECT_EQ(out.card.displayname, "赵六六");
    EXPECT_EQ(out.card.name, "卡上的名字");
    EXPECT_EQ(out.card.signature, "成员签名");
    EXPECT_EQ(out.card.icon_path, "/appear/1006.png");
    // Counted before the second card is opened, since that lookup may add requests of its own.
    EXPECT_EQ(Requests("org/get_memberinfo"), 1);
    EXPECT_EQ(Requests("user/get_userinfo"), 1);

    // A hidden mobile shows digits 4 to 7 as asterisks.
    StoreCard("m2", MSG_BULLETIN_MEMBER_CARD, memberCard(0));
    ASSERT_TRUE(engine.GetMsgCardDetail("m2", out));
    // The masked number is the one the server gave, as the card's own mobile text holds no digits.
    EXPECT_EQ(out.card.mobile, "138****5678");
}

TEST_F(DirectoryQueriesTest, MemberCardOfAnOrganisationTheServerDoesNotKnowEmptiesItsTexts)
{
    // An error envelope with a null payload in place of organisation data; the other two requests
    // get no prepared answer because they must not be sent.
    server.setRawAnswer("org/get_orginfo",
                        CmsTestServer::styled(CmsTestServer::envelope(Json::Value(), 2001, "组织不存在")));
    StoreCard("m3", MSG_ROOM_MEMBER_CARD, memberCard(1));
    MsgInfo out;
    ASSERT_TRUE(engine.GetMsgCardDetail("m3", out));
    // Each of these except displayname had an old text on the stored card, so empty means cleared
    // and not merely left unfilled.
    for (const std::string& text : {out.card.department, out.card.position, out.card.email, out.card.mobile,
                                    out.card.phone, out.card.displayname})
        EXPECT_EQ(text, "");
    EXPECT_EQ(out.card.name, "卡上的名字");
    // Each request only after the one before answered.
    EXPECT_EQ(Requests("org/get_orginfo"), 1);
    EXPECT_EQ(Requests("org/get_memberinfo"), 0);
    EXPECT_EQ(Requests("user/get_userinfo"), 0);
}

TEST(MaskMobile, KeepsTheFirstThreeAndTheFourFromTheEighth)
{
    // Characters are counted, not digits: "+8613812345678" keeps "+86", then the four from the
    // eighth character, "2345", and drops the final "678". The seven characters of "1381234" leave
    // nothing after the asterisks. Four asterisks appear whatever the length, even for an empty
    // number.
    const struct {
        const char* mobile;
        const char* shown;
    } rows[] = {
        {"13812345678", "138****5678"},
        {"+8613812345678", "+86****2345"},
        {"1381234", "138****"},
        {"13", "13****"},
        {"", "****"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(DirectoryQueries::MaskMobile(row.mobile), row.shown) << row.mobile;
}
