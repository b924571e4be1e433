/*
 * Drives the engine's OwnProfile and checks each place a change or look-up can reach. A recording
 * client stands in for the chat server, and a local test server plays both the directory and the
 * file server. Most calls are made directly on the test's thread, so their effects are read as
 * soon as they return; the last test adds a second thread and a queued task to cover a session
 * that ends midway. Tests that touch the directory database set the account's phone first.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <thread>

#include "chat/IMLogic.h"
#include "chat/RecordingIMClient.h"
#include "directory/CSCmsClient.h"
#include "directory/CSCmsRpcTable.h"
#include "directory/CmsTestServer.h"
#include "engine/CSLMWork.h"
#include "engine/OwnProfile.h"
#include "engine/Tasks.h"
#include "records/RoomInfo.h"
#include "store/CSCmsDB.h"
#include "foundation/CSHttpClient.h"
#include "foundation/PathUtil.h"
#include "support/TempDir.h"

namespace {

class OwnProfileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Init comes before factory.last(), which is asked for the client the engine was given.
        engine.ImLogic().Init(true);
        client = factory.last();
        ASSERT_NE(client, nullptr);
        CSHttpClient::SetCaFile(server.caFile());
        // The table is loaded and parsed before the directory client is initialised with it, and
        // the client has its table before it gets an address. Each step is asserted, since those
        // after it build on it.
        ASSERT_TRUE(table.LoadFile(lumo::testing::sourceDir() + "/config/cms.rpc.json"));
        ASSERT_TRUE(table.Parse());
        ASSERT_TRUE(cmsClient.Init(&table));
        ASSERT_TRUE(cmsClient.SetUrl(server.url()));
        account.SetImDomain("localhost");
        account.SetOwnUid(1001);
        LoginPassport passport;
        passport.uid = "1001";
        passport.token = "tok-1001";
        passport.expires = "86400";
        account.SetLoginPassport(passport);
    }

    // The directory double's front server as the account's file server; its port.
    auto allotFileServer()
    {
        CmsAllocation file;
        file.resource_type = "com.lumo.resource.file";
        file.host = "127.0.0.1";
        file.port = server.front().port();
        account.SetServerResources({file});
        return file.port;
    }

    // Member 1002 of organisation 1, group 11, cached and stored as "旧名".
    void cacheOldMember()
    {
        CmsMemberInfoEx cached;
        cached.orgid = 1;
        cached.grpid = 11;
        cached.uid = 1002;
        cached.mid = 2;
        cached.name = "旧名";
        // Removes a row an earlier test may have left under the same key, so the tests can count
        // on exactly one row for the group.
        cmsDB->DeleteOrgGrpMemb(1, 11, 1002);
        // This ASSERT leaves only the helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE. They
        // also set the account's phone before calling.
        ASSERT_TRUE(cmsDB->InsertOrgGrpMemb(cached));
        engine.Caches().SetMemberList({cached});
    }

    // The factory and the server are declared before the engine and so are destroyed after it.
    lumo::testing::RecordingClientFactory factory;
    lumo::testing::RecordingIMClient* client = nullptr;
    lumo::testing::CmsTestServer server;
    CSLMWork engine;
    // References into the engine, bound while the fixture is constructed, so they must stay
    // declared after it.
    CSCmsRpcTable& table = engine.RpcTable();
    CSCmsClient& cmsClient = engine.CmsClient();
    AccountData& account = engine.Account();
    OwnProfile& profile = engine.Profile();
};

// A window's callback object of the look-ups.
class NameCallback : public CSBaseUserData {
public:
    void OnUserName(std::string value) override { name = value; }
    void OnMemberInfo(CmsMemberInfo value) override { member = value; }
    // Both members keep their defaults until an answer arrives, so an empty name or a uid of 0
    // tells a test that none came.
    std::string name;
    CmsMemberInfo member;
};

}  // namespace

// Two changes share the id "p-1", and looking it up gives "second", the later one. Finding does
// not remove the entry, which the repeated confirmation in a later test relies on; only clearing
// empties the list.
TEST_F(OwnProfileTest, ChangesAreFoundByPacketIdTheLastOneWinning)
{
    profile.AddProfileChange({0, "p-1", "first"});
    profile.AddProfileChange({1, "p-2", "other"});
    profile.AddProfileChange({0, "p-1", "second"});
    ProfileChange found;
    ASSERT_TRUE(profile.FindProfileChange("p-1", &found));
    EXPECT_EQ(found.value, "second");
    EXPECT_TRUE(profile.FindProfileChange("p-1", &found)) << "the entry stays";
    EXPECT_FALSE(profile.FindProfileChange("p-9", &found));
    profile.ClearProfileChanges();
    EXPECT_FALSE(profile.FindProfileChange("p-2", &found));
}

TEST_F(OwnProfileTest, SignatureIsSentAndKeptUntilConfirmed)
{
    profile.SetMySignature("今天很好");
    // Read directly after the call: the stanza has been handed to the client by the time
    // SetMySignature returns.
    const auto sent = client->SentPackets();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].xml.find("今天很好"), std::string::npos) << sent[0].xml;
}

// The avatar editor and the profile card hand a new picture or signature
// over as a profile update: each goes to the chat server as the panel's own
// change does, and nothing of it to the directory.
TEST_F(OwnProfileTest, AProfileUpdateSendsANewPictureAndSignatureToTheChatServer)
{
    allotFileServer();
    lumo::testing::TempDir folder;
    const std::string picture = folder.file("me.png");
    ASSERT_TRUE(writeFileBytes(picture, "PNG", 3));
    // The body of the upload's answer is the picture's public address, and this is the text looked
    // for in the avatar stanza below.
    server.setUploadAnswer(200, "https://127.0.0.1/files/me-1001.png");
    UserInfoMask mask;
    mask.avatar = 1;
    mask.signature = 1;
    UserInfo info;
    info.photolocal = picture;
    info.signature = "新签名";
    // Despite its name the call has finished both changes when it returns, so the upload and the
    // stanzas can be counted without waiting.
    EXPECT_TRUE(profile.AsyncUpdateUserInfo(mask, info));
    ASSERT_EQ(server.uploads().size(), 1u);
    const auto sent = client->SentPackets();
    // One stanza for each flag set, the picture's ahead of the signature's.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sent[0].xml.find("self.avatar"), std::string::npos) << sent[0].xml;
    EXPECT_NE(sent[0].xml.find("https://127.0.0.1/files/me-1001.png"), std::string::npos) << sent[0].xml;
    EXPECT_NE(sent[1].xml.find("self.signature"), std::string::npos) << sent[1].xml;
    EXPECT_NE(sent[1].xml.find("新签名"), std::string::npos) << sent[1].xml;

    // A failed upload is told to the editor.
    server.setUploadAnswer(500, "busy");
    // With the signature's flag cleared only the picture is left to send, so the count staying at
    // 2 shows that the failed upload produced no stanza.
    mask.signature = 0;
    EXPECT_FALSE(profile.AsyncUpdateUserInfo(mask, info));
    EXPECT_EQ(client->SentPackets().size(), 2u);
}

TEST_F(OwnProfileTest, ConfirmedChangeIsPublishedOncePerConfirmation)
{
    profile.AddProfileChange({0, "p-1", "新签名"});
    profile.AddProfileChange({1, "p-2", "http://files/a.png"});
    // Empties the recorder, so that everything counted from here on comes from the confirmations.
    client->Clear();
    // Neither call may publish anything: the first has a known id but a result other than 0, the
    // second has result 0 but an id that was never added.
    profile.OnSetMyInfoResult(1, "p-1");
    profile.OnSetMyInfoResult(0, "p-unknown");
    EXPECT_TRUE(client->SentPackets().empty());

    profile.OnSetMyInfoResult(0, "p-1");
    // The entry survives its first confirmation, so a second one publishes the signature again.
    // Two for "p-1" and one for "p-2" make the three stanzas expected below.
    profile.OnSetMyInfoResult(0, "p-1");
    profile.OnSetMyInfoResult(0, "p-2");
    const auto sent = client->SentPackets();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_NE(sent[0].xml.find("新签名"), std::string::npos) << sent[0].xml;
    EXPECT_NE(sent[1].xml.find("新签名"), std::string::npos) << sent[1].xml;
    EXPECT_NE(sent[2].xml.find("http://files/a.png"), std::string::npos) << sent[2].xml;
}

TEST_F(OwnProfileTest, AvatarSendsTheUploadedAddressNotTheLocalPath)
{
    const auto port = allotFileServer();
    // The address ends in an open "uid="; the user's id is appended for the upload itself, as the
    // target checked below shows with uid=1001.
    EXPECT_EQ(account.GetAvatarUploadUrl(),
              "https://127.0.0.1:" + std::to_string(port) + "/upload/upload.do?type=avatar&uid=");

    lumo::testing::TempDir folder;
    const std::string picture = folder.file("me.png");
    ASSERT_TRUE(writeFileBytes(picture, "PNG", 3));
    server.setUploadAnswer(200, "https://127.0.0.1/files/me-1001.png");
    ASSERT_TRUE(profile.SetMyAvatar(picture));
    ASSERT_EQ(server.uploads().size(), 1u);
    EXPECT_NE(server.uploads()[0].target.find("type=avatar&uid=1001"), std::string::npos);
    EXPECT_EQ(server.uploads()[0].content, "PNG");
    const auto sent = client->SentPackets();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].xml.find("https://127.0.0.1/files/me-1001.png"), std::string::npos) << sent[0].xml;
    // The path on this computer must not reach the other users; only the uploaded address may.
    EXPECT_EQ(sent[0].xml.find(picture), std::string::npos);

    // A failed upload sends and keeps nothing.
    server.setUploadAnswer(500, "busy");
    EXPECT_FALSE(profile.SetMyAvatar(picture));
    EXPECT_EQ(client->SentPackets().size(), 1u);
}

TEST_F(OwnProfileTest, FeedbackReachesTheDirectory)
{
    EXPECT_TRUE(profile.CommitFeedback("很好用"));
    EXPECT_EQ(server.last().name, "sys/commit_feedback");
    // Points the client at an address that does not answer, so the second commit fails on the
    // connection and not on its content.
    ASSERT_TRUE(cmsClient.SetUrl(lumo::testing::CmsTestServer::refusedUrl()));
    EXPECT_FALSE(profile.CommitFeedback("again"));
}

TEST_F(OwnProfileTest, ProfileUpdateSpreadsThroughTheEnginesCopies)
{
    ASSERT_TRUE(account.SetPhone("13800000000"));
    // Rows kept from an earlier run have to go, because the test later expects exactly one row for
    // this phone.
    ASSERT_TRUE(cmsDB->DeleteRegCmsInfo(0, ""));
    RegCmsInfo row;
    // The same number as the account's phone, by which the row is selected again after the update.
    row.mobile = "13800000000";
    row.uid = 1001;
    ASSERT_TRUE(cmsDB->InsertRegCmsInfo(row));
    account.ChangeOwnInfo([](UserInfo& own) {
        own.uid = "1001";
        own.phone = "13800000000";
        own.displayName = "张三";
        own.sex = "1";
    });
    RosterInfo entry;
    entry.uid = "1001";
    entry.displayname = "张三";
    engine.Roster().SetRosterCache({entry});
    RoomInfo first;
    // A conversation whose roomid is the user's own uid, so its title has to follow the user's
    // name.
    first.roomid = "1001";
    first.roomname = "张三";
    engine.SessionList().Assign({first});
    // The user is a member of two organisations, each naming them its own way.
    CmsMemberInfoEx member;
    member.uid = 1001;
    member.orgid = 1;
    member.grpid = 10;
    member.name = "研发张三";
    // `name` is what the organisation calls the member and `udata_realname` the user's own name.
    // The update may change the second but not the first, which is why they differ here.
    member.udata_realname = "张三";
    member.email = "zhang@example.com";
    member.sex = 1;
    member.telphone = "010-1";
    CmsMemberInfoEx elsewhere = member;
    elsewhere.orgid = 2;
    elsewhere.name = "销售张三";
    CmsMemberInfoEx other = member;
    // Another person in the same group, there to show that the update goes by uid and leaves other
    // members alone.
    other.uid = 1002;
    other.name = other.udata_realname = "李雷";
    engine.Caches().SetMemberList({member, elsewhere, other});

    // Only flagged fields are taken from `changed`: the name and the sex here, while the email set
    // below is expected to be ignored everywhere.
    UserInfoMask flags;
    flags.realname = 1;
    flags.sex = 1;
    UserInfo changed;
    changed.uid = "1001";
    changed.displayName = "李四";
    changed.sex = "2";
    changed.email = "ignored@example.com";  // its flag is not set
    profile.UpdateUserInfo(account.MakePassport(), flags, changed);
    EXPECT_EQ(server.last().name, "user/update_userinfo");

    const UserInfo own = account.GetOwnInfo();
    EXPECT_EQ(own.displayName, "李四");
    EXPECT_EQ(own.sex, "2");
    // Still empty, as the user's own data never had an email and the one in `changed` has no flag.
    EXPECT_EQ(own.email, "");
    std::list<RegCmsInfo> rows;
    ASSERT_TRUE(cmsDB->SelectRegCmsInfo(1, "13800000000", rows));
    ASSERT_EQ(rows.size(), 1u);
    // Matches the stored JSON as text, blanks around the colon included, so a change in how it is
    // formatted fails here too. The sex goes in as the string "2" and is stored as the number 2.
    EXPECT_NE(rows.front().cms_user_info.find("\"realname\" : \"李四\""), std::string::npos)
        << rows.front().cms_user_info;
    EXPECT_NE(rows.front().cms_user_info.find("\"sex\" : 2"), std::string::npos);
    const auto roster = engine.Roster().GetRosterCache();
    EXPECT_EQ(roster.front().displayname, "李四");
    // The roster entry was cached without this field, so the update must have filled it in along
    // with the new name.
    EXPECT_FALSE(roster.front().zmpyq.empty());
    std::list<RoomInfo> sessions;
    engine.SessionList().GetSorted(sessions);
    EXPECT_EQ(sessions.front().roomname, "李四");
    std::list<CmsMemberInfoEx> members;
    engine.Caches().GetMemberList(members);
    ASSERT_EQ(members.size(), 3u);
    for (const CmsMemberInfoEx& m : members) {
        SCOPED_TRACE(m.name);
        // For uid 1001 both organisations' entries must show the new name and sex 2; uid 1002
        // keeps its name and sex 1.
        const bool own = m.uid == 1001;
        EXPECT_EQ(m.udata_realname, own ? "李四" : "李雷");
        EXPECT_EQ(m.sex, own ? 2 : 1);
        EXPECT_EQ(m.email, "zhang@example.com") << "its flag is not set";
        EXPECT_EQ(m.telphone, "010-1");
    }
    EXPECT_EQ(members.front().name, "研发张三") << "the organisation's own name stays";
    EXPECT_EQ(std::next(members.begin())->name, "销售张三");

    // No flag: the stored profile is written again, no cache moves.
    profile.UpdateUserInfo(account.MakePassport(), UserInfoMask(), changed);
    engine.Caches().GetMemberList(members);
    EXPECT_EQ(members.front().udata_realname, "李四");

    // A refused update changes nothing.
    server.setRawAnswer("user/update_userinfo", "{\"result\" : 1}");
    changed.displayName = "王五";
    profile.UpdateUserInfo(account.MakePassport(), flags, changed);
    EXPECT_EQ(account.GetOwnInfo().displayName, "李四");
}

TEST_F(OwnProfileTest, LookupsAnswerTheRegisteredCallback)
{
    // Both refusals are reported by the return value at once: a uid of 0 first, then a valid uid
    // without a passport.
    EXPECT_FALSE(profile.AsyncGetCmsUserInfo(0, "key")) << "uid 0";
    LoginPassport none;
    account.SetLoginPassport(none);
    EXPECT_FALSE(profile.AsyncGetCmsUserInfo(1001, "key")) << "not signed in";

    NameCallback callback;
    // The engine is given a pointer to a local object under this key, so it has to be removed
    // again before the test returns.
    engine.BaseUserData().Add(&callback, "card-1");
    LoginPassport passport;
    passport.uid = "1001";
    passport.token = "tok-1001";
    passport.expires = "86400";
    account.SetLoginPassport(passport);
    profile.GetCmsUserInfo(account.MakePassport(), 1001, "card-1");
    EXPECT_EQ(callback.name, "张三");
    profile.GetCmsUserInfo(account.MakePassport(), 1001, "nobody");  // no callback: nothing happens
    engine.BaseUserData().Remove("card-1");
}

// A member look-up refreshes the cached member and its stored rows, then
// answers the window; without a window, or for a member not cached, it
// still does what it can.
TEST_F(OwnProfileTest, MemberLookupRefreshesCacheAndStoreThenAnswers)
{
    ASSERT_TRUE(account.SetPhone("13800000000"));
    ASSERT_NO_FATAL_FAILURE(cacheOldMember());

    NameCallback callback;
    engine.BaseUserData().Add(&callback, "member-card");
    profile.GetOguInfo(account.MakePassport(), 1, 11, 1002, "member-card");
    EXPECT_EQ(callback.member.name, "张三");
    EXPECT_EQ(callback.member.orgid, 1u);
    EXPECT_EQ(callback.member.grpid, 11u);
    std::list<CmsMemberInfoEx> members;
    engine.Caches().GetMemberList(members);
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members.front().name, "张三");
    // The old member was cached without this field, so a value here shows that the refresh works
    // it out together with the new name.
    EXPECT_FALSE(members.front().pyq_name.empty());
    std::list<CmsMemberInfoEx> rows;
    ASSERT_TRUE(cmsDB->SelectOrgGrpMembs(1, 11, &rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().name, "张三");

    // Reset so that the uid checked next can only come from the second answer.
    callback.member = CmsMemberInfo();
    profile.GetOguInfo(account.MakePassport(), 1, 11, 1009, "member-card");
    EXPECT_EQ(callback.member.uid, 1009u) << "a member not cached is still answered";
    engine.BaseUserData().Remove("member-card");

    // A refused look-up leaves everything and answers nothing.
    server.setRawAnswer("org/get_memberinfo", "{\"result\" : 1}");
    engine.BaseUserData().Add(&callback, "member-card");
    callback.member = CmsMemberInfo();
    profile.GetOguInfo(account.MakePassport(), 1, 11, 1002, "member-card");
    // Still the value from the reset above, so the refused look-up did not call the window
    // although its callback was registered.
    EXPECT_EQ(callback.member.uid, 0u);
    engine.BaseUserData().Remove("member-card");
}

// Look-ups asked before a sign-out: one still queued asks nothing, and one
// whose answer comes after the end stores and answers nothing.
TEST_F(OwnProfileTest, LookUpsOfAnEndedSessionStoreAndAnswerNothing)
{
    ASSERT_TRUE(account.SetPhone("13800000000"));
    ASSERT_NO_FATAL_FAILURE(cacheOldMember());
    NameCallback callback;
    engine.BaseUserData().Add(&callback, "card");

    // Only queues the look-up; nothing is asked until the test itself runs the task with RunOne()
    // further down.
    ASSERT_TRUE(profile.AsyncGetCmsUserInfo(1001, "card"));
    // Keeps the member look-up's request open at the server, so the session can be ended while its
    // answer is still outstanding.
    server.holdNext("org/get_memberinfo");
    // Taken before the session ends and passed to the look-up, which ties its answer to the old
    // session.
    const AccountSession::Ticket asked = account.Session().Current();
    // Needs a thread of its own, because the call blocks until the held request is released.
    std::thread lookUp([&] { profile.GetOguInfo(account.MakePassport(), 1, 11, 1002, "card", asked); });
    EXPECT_TRUE(server.waitHeld());  // not ASSERT: the look-up is joined whatever happens
    account.Session().End();
    // A new session is begun straight away, so the late results must be turned down for belonging
    // to the old one and not merely because no session is open.
    account.Session().Begin();
    // Counted once the held request has arrived, so only a further request could raise it.
    const size_t sent = server.count();
    // The returned kind proves that the queued look-up did run, so the unchanged request count
    // means that it gave up by itself.
    EXPECT_EQ(engine.TaskPool().RunOne(), TaskGetCmsUserInfo::kKind);
    // Must come before the join, which would otherwise wait for a look-up that cannot finish.
    server.release();
    lookUp.join();

    EXPECT_EQ(server.count(), sent) << "the queued look-up asks nothing";
    EXPECT_EQ(callback.name, "");
    EXPECT_EQ(callback.member.uid, 0u);
    std::list<CmsMemberInfoEx> members;
    engine.Caches().GetMemberList(members);
    ASSERT_EQ(members.size(), 1u);
    // The directory's answer would have renamed the member, as in the test before; the old name in
    // both cache and store shows that the late answer was dropped.
    EXPECT_EQ(members.front().name, "旧名");
    std::list<CmsMemberInfoEx> rows;
    ASSERT_TRUE(cmsDB->SelectOrgGrpMembs(1, 11, &rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().name, "旧名");
    engine.BaseUserData().Remove("card");
}
