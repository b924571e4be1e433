/*
 * Exercises how a person's name, number, signature and picture are put together from the in-memory
 * caches and, failing those, from a directory server. Tests load the caches through
 * `world.caches`, script the answers through `server`, call `world.details` and then compare the
 * filled record with the number of requests the server counted. That count is what proves which
 * source answered, so the order of calls inside a test matters: an answer remembered by an earlier
 * call changes the count of a later one. Later tests advance a replaced clock or hold a request on
 * the server to check how long answers stay valid and how look-ups on several threads share them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "ContactsTestSupport.h"
#include "EngineTestSupport.h"
#include "foundation/CSHttpClient.h"
#include "records/OrgInvitedInfo.h"
#include "store/CSCmsDB.h"
#include "store/CSImDB.h"

using namespace contactstest;

namespace {

// Every test starts with a directory that knows 3003 only. His name is put in `userinfo` and his
// mobile in `accounts`, so a test that expects both needs both entries.
class ContactDetailsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp makes the framework skip the test body, so no test runs on a
        // world that did not open or is not bound to the server.
        ASSERT_TRUE(world.opened);
        ASSERT_TRUE(bindDirectory(world, server));
        Json::Value info(Json::objectValue);
        info["uid"] = 3003;
        info["realname"] = "王五";
        server.fixture().userinfo[3003] = info;
        lumo::testing::CmsTestAccount someone;
        someone.mobile = "13900003003";
        someone.uid = 3003;
        server.fixture().accounts.push_back(someone);
    }

    // Members are destroyed in reverse order of declaration, so `world`, which is bound to
    // `server`, goes away while the server still exists. Keep this order.
    lumo::testing::CmsTestServer server;
    ContactsWorld world;
};

TEST_F(ContactDetailsTest, FriendStateFollowsTheFirstQualifyingEntry)
{
    // Uid 1 is listed twice, first as "from" and then as "both". The first entry does not qualify,
    // so the search has to go on to the second, which gives state 1.
    std::list<RosterInfo> roster{rosterItem("1", "from", "a"), rosterItem("1", "both", "a2"),
                                 rosterItem("2", "both", "b"), rosterItem("3", "none", "c"),
                                 rosterItem("4", "both", "d"), rosterItem("6", "to", "f")};
    // Two steps past the beginning is the third entry, uid 2. With `startag` set, its "both" entry
    // yields 2 instead of 1.
    std::next(roster.begin(), 2)->startag = 1;
    world.caches.SetRosterList(roster);
    // A friend is subscribed both ways.
    const struct {
        const char* uid;
        // 0 stands both for a uid that is not in the roster, such as 5, and for one subscribed one
        // way only, such as 6 with "to".
        int state;
    } rows[] = {{"1", 1}, {"2", 2}, {"3", 0}, {"4", 1}, {"5", 0}, {"6", 0}};
    for (const auto& row : rows)
        EXPECT_EQ(world.details.GetFriendState(row.uid), row.state) << row.uid;
}

TEST_F(ContactDetailsTest, CachesAnswerBeforeTheDirectory)
{
    ASSERT_TRUE(world.folders.CreateAppearDir());
    RosterInfo friendItem = rosterItem("2002", "both", "张三");
    friendItem.remark = "roster remark";
    world.caches.SetRosterList({friendItem});
    // The test gives a mobile to the member record and none to the roster entry, so the expected
    // number shows that a friend's record is completed from the member cache.
    CmsMemberInfoEx alsoMember = member(1, 10, 2002, "张三");
    alsoMember.mobile = "13900002002";
    world.caches.SetMemberList({alsoMember});
    std::map<int, UidAppearInfo> map;
    // Signatures are held in the map with HTML entities and are expected decoded, `&apos;`
    // becoming an apostrophe.
    map[2002].signature = "it&apos;s";
    map[2002].photourllocalstore = "/gone.png";
    world.caches.SetUidAppearMap(map);

    RoomUserInfo out;
    // Filled in advance to show that FillContactInfo appends to `pyqname`: "old" becomes
    // "oldzhangsan". A caller that reuses a record has to clear this field first.
    out.pyqname = "old";
    EXPECT_TRUE(world.details.FillContactInfo("2002", out));
    EXPECT_EQ(out.mobile, "13900002002") << "from the member cache";
    EXPECT_EQ(out.signature, "it's") << "the map's signature replaces the roster remark";
    EXPECT_EQ(out.photourllocalstore, "") << "the map's file is gone";
    EXPECT_EQ(out.pyqname, "oldzhangsan") << "keys are appended";
    EXPECT_EQ(out.jid, "2002@lumo.im");
    EXPECT_EQ(server.count(), 0u);
}

TEST_F(ContactDetailsTest, AFriendCardTakesTheMapSignatureEvenOverARemark)
{
    ASSERT_TRUE(world.folders.CreateAppearDir());
    // The file really exists, so the card keeps the map's path. A path whose file is gone comes
    // back empty instead, as in the test before.
    const std::string picture = writeFile(world.folders.GetAppearDir() + "ann.png");
    RosterInfo friendItem = rosterItem("2002", "both", "ann");
    friendItem.remark = "roster remark";
    friendItem.mobile = "13900002002";
    friendItem.sex = "2";
    world.caches.SetRosterList({friendItem});
    std::map<int, UidAppearInfo> map;
    map[2002].signature = "that&apos;s it";
    map[2002].photourllocalstore = picture;
    world.caches.SetUidAppearMap(map);

    RosterInfo card;
    EXPECT_TRUE(world.details.GetFriendInfo(2002, card));
    EXPECT_EQ(card.displayname, "ann");
    EXPECT_EQ(card.mobile, "13900002002");
    EXPECT_EQ(card.sex, "2");
    EXPECT_EQ(card.remark, "that's it");
    EXPECT_EQ(card.photourllocalstore, picture);
    EXPECT_EQ(server.count(), 0u);
}

// A card or a line names a person by its address: only the uid written as
// that person's number names them. An address that merely begins like it
// names nobody: no name, no number, no directory request.
TEST_F(ContactDetailsTest, HostileUidsNameNobody)
{
    Json::Value info(Json::objectValue);
    info["uid"] = 2002;
    info["realname"] = "王芳";
    server.fixture().userinfo[2002] = info;
    lumo::testing::CmsTestAccount her;
    her.mobile = "13900002002";
    her.uid = 2002;
    server.fixture().accounts.push_back(her);
    CmsMemberInfoEx colleague = member(1, 10, 4004, "李四");
    world.caches.SetMemberList({colleague});
    world.caches.SetRosterList({rosterItem("5005", "both", "赵六")});

    // Each entry would reach a real person if it were parsed loosely. Reading leading digits turns
    // "2002abc" and "2002.5" into 2002, and skipping signs, blanks or zeros does the same for
    // "+2002", " 2002" and "002002". 4294969298 is 2^32 + 2002 and 4294971300 is 2^32 + 4004, so
    // cutting them to 32 bits would name a known person.
    const char* hostile[] = {"2002abc", "002002", "2002.5", "4294969298", "",       "0",     "99999999999",
                             "+2002",   " 2002",  "2002 ",  "4294971300", "004004", "4004x", "+5005"};
    for (const char* uid : hostile) {
        SCOPED_TRACE(std::string("\"") + uid + "\"");
        RoomUserInfo out;
        EXPECT_FALSE(world.details.FillContactInfo(uid, out));
        EXPECT_EQ(out.name, "");
        EXPECT_EQ(out.mobile, "");
        // NamesOf leaves out a uid it has no name for; it does not return an empty name.
        EXPECT_EQ(world.details.NamesOf({uid}).count(uid), 0u);
    }
    // Has to be checked before the valid numbers below, because 2002 is known to the directory
    // alone and asking about him sends a request.
    EXPECT_EQ(server.count(), 0u) << "nobody is asked about";

    // The numbers themselves still name their people.
    RoomUserInfo wang;
    EXPECT_TRUE(world.details.FillContactInfo("2002", wang));
    EXPECT_EQ(wang.name, "王芳");
    EXPECT_EQ(wang.mobile, "13900002002");
    RoomUserInfo li;
    EXPECT_TRUE(world.details.FillContactInfo("4004", li));
    EXPECT_EQ(li.name, "李四");
    // The member() helper was given no mobile here; the expected value is "139" followed by the
    // uid, and 1002 gets "1391002" in the same way.
    EXPECT_EQ(li.mobile, "1394004");
}

TEST_F(ContactDetailsTest, UnknownContactsAskTheDirectoryOnceASession)
{
    RoomUserInfo known;
    EXPECT_TRUE(world.details.FillContactInfo("3003", known));
    EXPECT_EQ(known.name, "王五");
    EXPECT_EQ(known.mobile, "13900003003");
    EXPECT_EQ(known.pyqname, "wangwu");
    // One request brings both the name and the mobile, although the test server keeps them in two
    // separate tables.
    EXPECT_EQ(server.count(), 1u);
    RoomUserInfo again;
    EXPECT_TRUE(world.details.FillContactInfo("3003", again));
    EXPECT_EQ(again.name, "王五");
    EXPECT_EQ(again.mobile, "13900003003");
    EXPECT_EQ(server.count(), 1u) << "the session's answer";

    // Someone the directory does not know: the three steps share one refusal.
    server.setRawAnswer("user/get_userinfo", "{\"result\" : 1}");
    // The server's count runs on from the requests made for 3003, so the refusals are measured as
    // a difference from here.
    const size_t before = server.count();
    RoomUserInfo nobody;
    // False means that nobody could be identified, yet the record is still usable: the jid is
    // built from the uid and the name falls back to the number.
    EXPECT_FALSE(world.details.FillContactInfo("4004", nobody));
    EXPECT_EQ(nobody.jid, "4004@lumo.im");
    EXPECT_EQ(nobody.name, "4004") << "shown by his number";
    EXPECT_EQ(nobody.sex, "");
    EXPECT_FALSE(world.details.FillContactInfo("4004", nobody));
    EXPECT_EQ(server.count() - before, 1u);

    // The chat client's thread never waits for the directory.
    const size_t atStart = server.count();
    // The mark is set inside the new thread, before its look-up. 3003 was already answered for in
    // this test, and still the marked thread gets false with only the jid checked, and sends no
    // request.
    std::thread chat([&] {
        world.details.MarkChatThread();
        RoomUserInfo record;
        EXPECT_FALSE(world.details.FillContactInfo("3003", record));
        EXPECT_EQ(record.jid, "3003@lumo.im");
    });
    // The count is read after the join, so a request made by the chat thread could not be missed.
    chat.join();
    EXPECT_EQ(server.count(), atStart);
}

TEST_F(ContactDetailsTest, TheUserHimselfIsNeverAskedFor)
{
    // 1001 is the signed-in user. His name and sex come from the account's own info and his mobile
    // from the account itself, so neither the profile nor the friend card needs the roster or the
    // server.
    UserInfo own;
    own.displayName = "赵六";
    own.sex = "1";
    world.account.SetOwnInfo(own);
    RoomUserInfo self;
    EXPECT_TRUE(world.details.FillContactInfo("1001", self));
    EXPECT_EQ(self.name, "赵六");
    EXPECT_EQ(self.mobile, "13800000000") << "the account's own number";
    EXPECT_EQ(self.pyqname, "zhaoliu");
    EXPECT_EQ(self.jid, "1001@lumo.im");
    RosterInfo card;
    EXPECT_TRUE(world.details.GetFriendInfo(1001, card));
    EXPECT_EQ(card.displayname, "赵六");
    EXPECT_EQ(server.count(), 0u);
}

// Sign-out drops what the directory told; an answer that comes back after
// it is not kept for the next account.
TEST_F(ContactDetailsTest, RememberedAnswersEndWithTheSession)
{
    // Answers belong to a session, so this test begins and ends sessions explicitly. The request
    // total then grows by one for each session that asks about 3003: 1, 2, 3.
    AccountSession& session = world.account.Session();
    session.Begin();
    RoomUserInfo first;
    EXPECT_TRUE(world.details.FillContactInfo("3003", first));
    EXPECT_EQ(world.details.RememberedAnswers(), 1u);

    world.details.ForgetDirectoryAnswers();
    session.End();
    EXPECT_EQ(world.details.RememberedAnswers(), 0u);
    session.Begin();
    RoomUserInfo next;
    EXPECT_TRUE(world.details.FillContactInfo("3003", next));
    EXPECT_EQ(requestsNamed(server, "user/get_userinfo"), 2) << "the next session asks again";

    // Without the engine's own dropping, a new session still starts afresh.
    session.End();
    // No ForgetDirectoryAnswers call comes before this Begin. The third request shows that an
    // answer from the ended session is not used even when nobody dropped it.
    session.Begin();
    EXPECT_TRUE(world.details.FillContactInfo("3003", next));
    EXPECT_EQ(requestsNamed(server, "user/get_userinfo"), 3);

    // The answer is held while the account signs out.
    world.details.ForgetDirectoryAnswers();
    // The remembered answer was just dropped, so the thread below is bound to send a request, and
    // that request is the one held.
    server.holdNext("user/get_userinfo");
    std::thread asking([&] {
        RoomUserInfo late;
        world.details.FillContactInfo("3003", late);
    });
    // Waits until the request has reached the server. Without this the session could end before
    // the look-up started, and the late answer would not be tested.
    ASSERT_TRUE(server.waitHeld());
    // The session ends and the memory is emptied before the answer is let go. When the answer
    // arrives its session is over, so it must not be stored, and the count of remembered answers
    // stays 0.
    session.End();
    world.details.ForgetDirectoryAnswers();
    server.release();
    asking.join();
    EXPECT_EQ(world.details.RememberedAnswers(), 0u);
}

TEST_F(ContactDetailsTest, ThreadsAskingAboutOnePersonShareOneRequest)
{
    server.holdNext("user/get_userinfo");
    std::vector<std::thread> threads;
    // Sized before the threads start, so no element moves while they run and each thread writes to
    // a record of its own.
    std::vector<RoomUserInfo> records(4);
    for (RoomUserInfo& record : records)
        threads.emplace_back([&] { world.details.FillContactInfo("3003", record); });
    // Only the first request is waited for. A thread that arrives while it is held shares it, and
    // one that arrives after the release finds the remembered answer, so the total is 1 either
    // way.
    ASSERT_TRUE(server.waitHeld());
    server.release();
    for (std::thread& thread : threads)
        thread.join();
    for (const RoomUserInfo& record : records)
        EXPECT_EQ(record.name, "王五");
    EXPECT_EQ(requestsNamed(server, "user/get_userinfo"), 1);
}

// One organisation (admins 1001 and 1003, the second not cached) with a
// group, two members and one open invitation, and the avatar map of 1002.
class CardBuildersTest : public ContactDetailsTest {
protected:
    void SetUp() override
    {
        ContactDetailsTest::SetUp();
        ASSERT_TRUE(world.folders.CreateAppearDir());
        CmsOrgInfo o = org(1, 10, "示例公司");
        // 1003 has no member record below. The three ids therefore give two names, in the order of
        // this list.
        o.json_admin = "[1001, 1003, 1002]";
        world.caches.SetOrgList({o});
        world.caches.SetGroupList({group(1, 10, 0, "研发中心"), group(1, 11, 10, "前端组")});
        CmsMemberInfoEx boss = member(1, 10, 1001, "张三");
        CmsMemberInfoEx dev = member(1, 11, 1002, "李四");
        dev.position = "工程师";
        // A path of the member's own, different from the map's picture, so that tests can tell the
        // record as cached from a card on which the map's picture has replaced it.
        dev.photourllocalstore = "/member/own.png";
        CmsMemberInfoEx invited = member(1, 11, 1005, "钱七", 1);
        world.caches.SetMemberList({boss, dev, invited});
        picture = writeFile(world.folders.GetAppearDir() + "1002.png");
        std::map<int, UidAppearInfo> map;
        map[1002].signature = "it&apos;s me";
        map[1002].photourllocalstore = picture;
        map[1001].signature = "boss";
        // Nothing is written to this path, so a card for 1001 must come out without a picture even
        // though the map names one.
        map[1001].photourllocalstore = world.folders.GetAppearDir() + "deleted.png";
        world.caches.SetUidAppearMap(map);
    }
    // Path of the file written for 1002, the one picture in this setup that exists on disk.
    std::string picture;
};

TEST_F(CardBuildersTest, OrganisationCardsNameTheCachedAdministrators)
{
    CmsOrgInfo o;
    CmsGroupInfo g;
    // The old entry must disappear: the list of admins is replaced, not appended to, which lets
    // the calls below reuse it.
    std::list<std::string> admins{"stale"};
    ASSERT_TRUE(world.details.GetOrgWithAdmins(1, o, admins));
    EXPECT_EQ(o.name, "示例公司");
    EXPECT_EQ(admins, (std::list<std::string>{"张三", "李四"})) << "an admin not cached is left out";

    ASSERT_TRUE(world.details.GetOrgGroupWithAdmins(1, 11, o, g, admins));
    EXPECT_EQ(g.name, "前端组");

    CmsMemberInfoEx m;
    std::list<CmsMemberInfoEx> members;
    ASSERT_TRUE(world.details.GetOrgMemberCard(1, 11, 1002, o, g, members, m, admins));
    EXPECT_EQ(m.name, "李四");
    EXPECT_EQ(m.signature, "it's me");
    EXPECT_EQ(m.photourllocalstore, picture);
    // All three cached members of the organisation are returned, the one in group 10 and the open
    // invitation included, although the card was asked for in group 11.
    EXPECT_EQ(members.size(), 3u);
    ASSERT_TRUE(world.details.GetOrgMemberCard(1, 10, 1001, o, g, members, m, admins));
    EXPECT_EQ(m.photourllocalstore, "") << "the mapped file is gone";

    CmsOrgInfo detailOrg;
    CmsGroupInfo detailGroup;
    CmsMemberInfoEx detailMember;
    std::list<std::string> detailAdmins;
    // Unlike the calls on `world.details`, this one leaves the map's signature and picture aside,
    // and it takes its output arguments in a different order.
    ASSERT_TRUE(world.caches.GetOrgMemberDetail(1, 11, 1002, detailOrg, detailGroup, detailAdmins, detailMember));
    EXPECT_EQ(detailGroup.name, "前端组");
    EXPECT_EQ(detailMember.position, "工程师");
    EXPECT_EQ(detailMember.photourllocalstore, "/member/own.png") << "the record as cached";
    EXPECT_EQ(detailAdmins.size(), 2u);

    // Misses: an unknown organisation touches nothing; an unknown group or
    // member only its own record.
    CmsOrgInfo untouched;
    untouched.name = "keep";
    EXPECT_FALSE(world.details.GetOrgWithAdmins(9, untouched, admins));
    EXPECT_FALSE(world.details.GetOrgMemberCard(9, 11, 1002, untouched, g, members, m, admins));
    EXPECT_FALSE(world.caches.GetOrgMemberDetail(9, 11, 1002, untouched, g, admins, m));
    EXPECT_EQ(untouched.name, "keep");
    CmsGroupInfo keptGroup;
    keptGroup.name = "keep";
    CmsMemberInfoEx keptMember;
    keptMember.name = "keep";
    // Only the organisation has to exist for this to return true. With group 99 and member 4242
    // unknown, their records keep what the caller passed in, so success alone does not mean they
    // were filled.
    ASSERT_TRUE(world.caches.GetOrgMemberDetail(1, 99, 4242, o, keptGroup, admins, keptMember));
    EXPECT_EQ(keptGroup.name, "keep");
    EXPECT_EQ(keptMember.name, "keep");
    EXPECT_EQ(requestsNamed(server, "user/get_userinfo"), 0) << "organisation cards never ask the server";
}

TEST_F(CardBuildersTest, MemberAndFriendCardsTakeSignatureAndExistingPicture)
{
    CardInfo card;
    std::string orgName;
    std::list<std::string> admins;
    ASSERT_TRUE(world.details.GetMemberCard(1, 11, 1002, card, orgName, admins));
    EXPECT_EQ(card.type, 1);
    EXPECT_EQ(card.name, "李四");
    EXPECT_EQ(card.jid, "1002@lumo.im");
    EXPECT_EQ(card.department, "前端组");
    EXPECT_EQ(card.position, "工程师");
    EXPECT_EQ(card.mobile, "1391002");
    EXPECT_EQ(orgName, "示例公司");
    EXPECT_EQ(card.signature, "it's me");
    EXPECT_EQ(card.icon_path, picture);
    CardInfo none;
    // 1002 is cached under group 11, so the same person asked for under group 10 is a miss, and
    // the card stays empty.
    EXPECT_FALSE(world.details.GetMemberCard(1, 10, 1002, none, orgName, admins)) << "not in that group";
    EXPECT_EQ(none.uid, "");

    // Friend cards: the roster entry, under the organisation's name for a
    // colleague; only a missing mobile asks the server.
    RosterInfo withMobile = rosterItem("1002", "both", "小李");
    withMobile.mobile = "13900001002";
    // The map also has a signature for 1002, but on this card the roster remark wins.
    // GetFriendInfo decides the other way round: there the map's signature replaces the remark.
    withMobile.remark = "同事";
    RosterInfo withoutMobile = rosterItem("3003", "both", "王五");
    withoutMobile.photourllocalstore = world.folders.GetAppearDir() + "deleted.png";
    world.caches.SetRosterList({withMobile, withoutMobile});
    // The card still holds the member card's values, so type 0 shows that it was overwritten from
    // 1.
    ASSERT_TRUE(world.details.GetFriendCard(1002, card));
    EXPECT_EQ(card.type, 0);
    EXPECT_EQ(card.name, "李四");
    EXPECT_EQ(card.signature, "同事");
    EXPECT_EQ(card.mobile, "13900001002");
    EXPECT_EQ(requestsNamed(server, "user/get_userinfo"), 0);
    // 3003 has no mobile in the roster, which costs one request. The roster's picture path has no
    // file, so `icon_path` is emptied.
    ASSERT_TRUE(world.details.GetFriendCard(3003, card));
    EXPECT_EQ(card.mobile, "13900003003");
    EXPECT_EQ(card.icon_path, "");
    EXPECT_EQ(requestsNamed(server, "user/get_userinfo"), 1);
    EXPECT_FALSE(world.details.GetFriendCard(4444, card));
}

TEST_F(CardBuildersTest, InvitationCardsTryTheInvitationThenTheCacheThenTheServer)
{
    // The row keeps its ids as strings and the invited person's details as JSON in `tojson`. The
    // name and email of the card are read from that JSON.
    OrgInvitedInfo row;
    row.orgid = "1";
    row.grpid = "11";
    row.grpname = "前端组";
    row.tojson = "{\"uid\":1005,\"realname\":\"钱七\",\"email\":\"qian@x.cn\",\"telphone\":\"010\"}";
    bool existed = false;
    ASSERT_TRUE(cmsDB->SaveOrgInvited(row, &existed));

    const struct {
        const char* name;
        int grpid;
        int uid;
        bool found;
        const char* cardName;
        // A running total over the rows, not a count for each row: 3003 brings it to 1 and 4444 to
        // 2.
        int directoryRequests;
    } rows[] = {
        {"the stored invitation", 11, 1005, true, "钱七", 0},
        {"the member cache", 11, 1002, true, "李四", 0},
        {"the directory server", 11, 3003, true, "王五", 1},
        {"nobody knows", 11, 4444, false, "", 2},
    };
    for (const auto& r : rows) {
        // The refusal stays in force once set, so the row that needs it must be the last; placed
        // earlier it would also refuse 3003.
        if (!r.found)
            server.setRawAnswer("user/get_userinfo", "{\"result\" : 1}");
        CardInfo card;
        EXPECT_EQ(world.details.GetInvitationCard(1, r.grpid, r.uid, card), r.found) << r.name;
        EXPECT_EQ(card.name, r.cardName) << r.name;
        EXPECT_EQ(requestsNamed(server, "user/get_userinfo"), r.directoryRequests) << r.name;
        // 1005 is in the member cache under the same name, so the name alone would not show which
        // source answered. The email from the stored JSON does.
        if (r.uid == 1005) {
            EXPECT_EQ(card.email, "qian@x.cn");
        }
        if (r.uid == 1002) {
            EXPECT_EQ(card.icon_path, picture);
        }
    }
}

// Whom each place names a person by: the organisation's name for a
// colleague, else the name he gave his own profile, else a friend's roster
// name, else the directory's answer, else his number. His line, his
// profile, the name lists, his friend row and card and the organisation's
// cards agree, a friend who is a colleague included.
TEST_F(CardBuildersTest, EveryPlaceNamesAPersonByOneDecision)
{
    // These three cover the choices for a colleague: 1006 has two names, 1007 has only the one in
    // his own profile, and 1008 has both plus a roster name. SetMemberList replaces the members
    // the setup loaded.
    CmsMemberInfoEx titled = member(1, 11, 1006, "周经理");
    titled.udata_realname = "周芳";
    CmsMemberInfoEx ownNameOnly = member(1, 11, 1007, "");
    ownNameOnly.udata_realname = "吴敏";
    CmsMemberInfoEx befriended = member(1, 11, 1008, "郑总");
    befriended.udata_realname = "郑强";
    world.caches.SetMemberList({titled, ownNameOnly, befriended});
    std::list<RosterInfo> friends{rosterItem("1008", "both", "老郑"), rosterItem("3005", "both", "小孙")};
    // A friend card asks the directory only for a missing mobile.
    for (RosterInfo& item : friends)
        item.mobile = "139000" + item.uid;
    world.caches.SetRosterList(friends);
    // The directory gives all three colleagues a name that is expected nowhere, so any place that
    // let its answer win over the caches would fail the comparison.
    Json::Value wrongName(Json::objectValue);
    wrongName["realname"] = "不是他";
    for (int uid : {1006, 1007, 1008})
        server.fixture().userinfo[uid] = wrongName;

    const struct {
        const char* who;
        const char* uid;
        const char* shown;
        const char* orgCard;  // his member and invitation cards; "" when he is no member
        bool isFriend;
    } cases[] = {
        {"colleague under two names", "1006", "周经理", "周经理", false},
        {"colleague with his own name only", "1007", "吴敏", "吴敏", false},
        {"friend who is a colleague", "1008", "郑总", "郑总", true},
        {"friend the organisation does not list", "3005", "小孙", "", true},
        {"named by the directory", "3003", "王五", "", false},
        {"nobody names him", "4444", "4444", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who);
        RoomUserInfo profile;
        // Goes first because it asks the directory about 3003 and 4444. ShownName and NamesOf then
        // use what was learned, and the total of 2 at the end shows that they add no requests.
        world.details.FillContactInfo(c.uid, profile);
        EXPECT_EQ(profile.name, c.shown) << "his profile, his lines";
        EXPECT_EQ(world.details.ShownName(c.uid), c.shown);
        const auto named = world.details.NamesOf({c.uid});
        // NamesOf may leave a uid out, and a missing entry is read here as the number itself,
        // which is what 4444 is expected to show.
        EXPECT_EQ(named.count(c.uid) ? named.at(c.uid) : std::string(c.uid), c.shown) << "the rooms' member rows";
        const int uid = std::stoi(c.uid);
        if (c.isFriend) {
            std::list<RosterInfo> friends;
            world.caches.GetFriendList(friends);
            // GetFriendList returns rows with the decided name, not the roster's: 1008 was stored
            // as 老郑 and comes back as 郑总. The ASSERT below keeps a missing row from being
            // dereferenced.
            const auto row =
                std::find_if(friends.begin(), friends.end(), [&](const RosterInfo& f) { return f.uid == c.uid; });
            ASSERT_NE(row, friends.end());
            EXPECT_EQ(row->displayname, c.shown) << "his friend row";
            CardInfo friendCard;
            ASSERT_TRUE(world.details.GetFriendCard(uid, friendCard));
            EXPECT_EQ(friendCard.name, c.shown) << "his friend card";
        }
        if (!*c.orgCard)
            continue;
        CardInfo card;
        std::string orgName;
        std::list<std::string> admins;
        ASSERT_TRUE(world.details.GetMemberCard(1, 11, uid, card, orgName, admins));
        EXPECT_EQ(card.name, c.orgCard) << "his member card";
        CardInfo invitation;
        // No invitation is stored for these people in this test, so the card falls through to the
        // member cache and has to pick the same name as the member card.
        ASSERT_TRUE(world.details.GetInvitationCard(1, 11, uid, invitation));
        EXPECT_EQ(invitation.name, c.orgCard) << "his invitation card";
    }
    // Only 1008 has a roster name that differs from the name shown. 3005 is shown under his roster
    // name and is not listed.
    EXPECT_EQ(world.caches.FriendsNamedOtherwise(), std::list<std::string>{"1008"})
        << "the friends whose rows, drawn before the organisation came, are named again";
    // AdminNamesOf reads the ids from the record passed in. 1007 has no name from the organisation
    // and is listed under his own profile's name, by the same decision as on the cards.
    CmsOrgInfo run = org(1, 10, "示例公司");
    run.json_admin = "[1006, 1007]";
    EXPECT_EQ(world.caches.AdminNamesOf(run), (std::list<std::string>{"周经理", "吴敏"}));
    EXPECT_EQ(requestsNamed(server, "user/get_userinfo"), 2) << "only the people no cache names are asked about";
}

// The user is named in his room member rows as in his lines and his
// profile, whether or not he has a display name, and never asked about.
TEST_F(ContactDetailsTest, TheUserIsNamedAlikeInHisRowsAndHisLines)
{
    const struct {
        const char* who;
        const char* displayName;
        const char* memberName;  // "" when the organisation does not list him
        const char* shown;
    } cases[] = {
        {"his display name first", "自己", "组织名", "自己"},
        {"no display name: the organisation's name", "", "组织名", "组织名"},
        {"no display name, no organisation: his number", "", "", "1001"},
    };
    // The row is inserted once and keeps the name "1001" through all the cases. What
    // GetRoomMembers returns changes with the account and the member cache, so the name is decided
    // on reading, not taken from storage.
    RoomUserInfo row;
    row.roomid = "room-own";
    row.uid = "1001";
    row.jid = "1001@lumo.im";
    row.name = "1001";  // as a member list stores a member nobody names
    ASSERT_TRUE(imDB->InsertRoomUser(row));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who);
        UserInfo own;
        own.displayName = c.displayName;
        world.account.SetOwnInfo(own);
        std::list<CmsMemberInfoEx> members;
        // An empty `memberName` leaves the list empty, and setting that empty list removes the
        // colleague record of the case before, so the last case falls through to the number.
        if (*c.memberName)
            members.push_back(member(1, 10, 1001, c.memberName));
        world.caches.SetMemberList(members);

        std::list<RoomUserInfo> rows;
        ASSERT_TRUE(world.caches.GetRoomMembers("room-own", rows));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows.front().name, c.shown) << "his member row";
        EXPECT_EQ(world.details.ShownName("1001"), c.shown) << "his lines";
        RoomUserInfo profile;
        world.details.FillContactInfo("1001", profile);
        EXPECT_EQ(profile.name, c.shown) << "his profile";
    }
    EXPECT_EQ(requestsNamed(server, "user/get_userinfo"), 0);
}

// A person the directory answered for without a name (not registered yet)
// is shown by his number, and asked about again only once the answer is
// kNamelessFor old; the name it then gives is told.
TEST_F(ContactDetailsTest, APersonTheDirectoryDidNotKnowIsAskedAgainAfterAWhile)
{
    using Clock = DirectoryAnswers::Clock;
    // The clock reads this variable by reference, so adding to `now` moves time forward without
    // any waiting.
    Clock::time_point now = Clock::now();
    world.details.Answers().SetClock([&now] { return now; });
    std::vector<std::pair<std::string, std::string>> told;
    world.details.OnNamed([&](const std::string& uid, const std::string& name) { told.emplace_back(uid, name); });

    RoomUserInfo first;
    world.details.FillContactInfo("4004", first);
    EXPECT_EQ(first.name, "4004");
    EXPECT_EQ(requestsNamed(server, "user/get_userinfo"), 1);

    Json::Value info(Json::objectValue);
    info["uid"] = 4004;
    info["realname"] = "赵六";
    server.setUserinfo(4004, info);
    // One second short of the limit. The directory has learned the name by now, but the nameless
    // answer still stands, so the number is shown and nothing is asked.
    now += DirectoryAnswers::kNamelessFor - std::chrono::seconds(1);
    RoomUserInfo soon;
    world.details.FillContactInfo("4004", soon);
    EXPECT_EQ(soon.name, "4004") << "the answer stands a while";
    EXPECT_EQ(requestsNamed(server, "user/get_userinfo"), 1);
    EXPECT_TRUE(told.empty());

    // The answer is now exactly kNamelessFor old, which already counts as too old. The look-up
    // asks again, and the callback gets the uid and the new name once.
    now += std::chrono::seconds(1);
    RoomUserInfo later;
    world.details.FillContactInfo("4004", later);
    EXPECT_EQ(later.name, "赵六");
    EXPECT_EQ(world.details.ShownName("4004"), "赵六");
    EXPECT_EQ(requestsNamed(server, "user/get_userinfo"), 2);
    EXPECT_EQ(told, (std::vector<std::pair<std::string, std::string>>{{"4004", "赵六"}}));

    // The age limit applies to nameless answers only: at ten times that age the name is still used
    // and the total stays at 2.
    now += DirectoryAnswers::kNamelessFor * 10;
    world.details.FillContactInfo("4004", later);
    EXPECT_EQ(requestsNamed(server, "user/get_userinfo"), 2) << "a name stands for the sign-in";
}

// A message of his while the directory is being asked about him is looked
// up again: the answer then under way tells what the directory knew when
// asked, and once that is kNamelessFor old he is asked again. His second
// look-up waits for the first without holding the other worker: everyone
// else is still asked and named meanwhile.
TEST_F(ContactDetailsTest, ALookUpAskedWhileHisAnswerIsUnderWayIsAskedAgainOnceItIsOld)
{
    // The held request is not given up while the test waits.
    CSHttpClient::SetLeastPostTimeout(120000);
    using Clock = DirectoryAnswers::Clock;
    // Look-ups run on other threads and read the clock while this test changes it, hence the
    // atomic. It holds an offset added to the real clock, not a fixed time.
    std::atomic<Clock::duration> skipped{Clock::duration::zero()};
    world.details.Answers().SetClock([&skipped] { return Clock::now() + skipped.load(); });
    DirectoryLookUps& lookUps = world.details.LookUpsBeside();
    CmsMemberInfo out;
    server.holdNext("user/get_userinfo");
    // Answer returns at once with false when nothing is remembered, and leaves the question to a
    // worker. The result is picked up later through Remembered.
    EXPECT_FALSE(lookUps.Answer(4004, out, false));
    ASSERT_TRUE(server.waitHeld());
    EXPECT_FALSE(lookUps.Answer(4004, out, false)) << "his next message, while the directory is asked";
    EXPECT_FALSE(lookUps.Answer(3003, out, false));
    // Remembered gives 1 when a name is known and -1 when there is no answer yet, as for 4004
    // while his request is held.
    EXPECT_TRUE(enginetest::waitFor([&] { return world.details.Answers().Remembered(3003, out) == 1; }));
    EXPECT_EQ(out.name, "王五");
    CmsMemberInfo held;
    EXPECT_EQ(world.details.Answers().Remembered(4004, held), -1) << "named while the answer about 4004 was held";
    // Time is moved before the release. The held answer is dated from when it was asked, so it
    // arrives already kNamelessFor old and the waiting second look-up asks again. Released first,
    // it could still count as fresh, and the third request would not be sent.
    skipped.store(DirectoryAnswers::kNamelessFor);
    server.release();
    // The timeout is set on the class, not on one client, so it is put back to 0 to keep the long
    // value from reaching other tests.
    CSHttpClient::SetLeastPostTimeout(0);
    EXPECT_TRUE(enginetest::waitFor([&] { return requestsNamed(server, "user/get_userinfo") == 3; }))
        << "asked " << requestsNamed(server, "user/get_userinfo") << " times";
    // Once no look-up is pending no more requests can follow, so the repeated count confirms
    // exactly three: 4004, 3003 and 4004 again.
    EXPECT_TRUE(enginetest::waitFor([&] { return lookUps.Pending() == 0; }));
    EXPECT_EQ(requestsNamed(server, "user/get_userinfo"), 3);
}

TEST_F(ContactDetailsTest, RealNameNeedsAllThreeDirectoryAnswers)
{
    // The requests go out one after another and stop at the first refusal, which is counted too:
    // organisation 9 stops after one, a refused member after two. Organisation 1 is asked about
    // again in the last row, so its earlier answer is not reused. The refusal stays set, so that
    // row comes last.
    const struct {
        const char* name;
        unsigned orgid;
        const char* refuse;
        bool answer;
        size_t requests;
        const char* realname;
    } rows[] = {
        {"all answer", 1, "", true, 3, "王五"},
        {"unknown organisation", 9, "", false, 1, "before"},
        {"member refused", 1, "org/get_memberinfo", false, 2, "before"},
    };
    for (const auto& row : rows) {
        if (*row.refuse)
            server.setRawAnswer(row.refuse, "{\"result\" : 1}");
        CmsMemberInfoEx m = member(row.orgid, 11, 3003, "王五");
        // A failed query must leave the name as it was; it is overwritten only when all three
        // requests succeed.
        m.udata_realname = "before";
        const size_t before = server.count();
        EXPECT_EQ(world.details.QueryMemberRealName(m), row.answer) << row.name;
        EXPECT_EQ(server.count() - before, row.requests) << row.name;
        EXPECT_EQ(m.udata_realname, row.realname) << row.name;
    }
}

}  // namespace
