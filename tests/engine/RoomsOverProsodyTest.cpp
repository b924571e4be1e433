#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "chatcore/XmppIMClient.h"
#include "directory/CmsTestServer.h"
#include "engine/CIMEventListener.h"
#include "engine/CMsgEvents.h"
#include "engine/CSLMWork.h"
#include "foundation/CSHttpClient.h"
#include "messaging/DispatchTables.h"
#include "prosody/ProsodyServer.h"
#include "support/EngineFixture.h"
#include "store/CSCmsDB.h"
#include "store/CSImDB.h"
#include "support/TempDir.h"
#include "KilledReceiver.h"

// Four accounts, each with its own engine and message store, in rooms on a
// real Prosody with the project's room modules, and the directory double
// answering who a uid is. The accounts sign in to chat directly.
namespace {

using chatcore::XmppIMClient;
using lumo::testing::CmsTestServer;
using lumo::testing::ProsodyServer;

using Account = lumo::testing::EngineAccount;
using Events = lumo::testing::EngineEvents;

class RoomsOverProsody : public ::testing::Test, protected lumo::testing::EngineFixture {
protected:
    RoomsOverProsody() : EngineFixture({/*directory=*/true}) {}

    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN);
        const std::pair<const char*, const char*> people[] = {
            {"10001", "王五"}, {"10002", "张"}, {"10003", "安"}, {"10004", "李四"}};
        for (const auto& person : people)
            ASSERT_NO_FATAL_FAILURE(addPerson(person.first, person.second));
        ASSERT_NO_FATAL_FAILURE(start());
        // The creator's send jobs are run by the test, so it decides when
        // the room's kept-back messages go out.
        a.sendThread = false;
        Prepare(a, "10001", "王五");
        Prepare(b, "10002", "张");
        Prepare(c, "10003", "安");
        Prepare(d, "10004", "李四");
    }

    void TearDown() override
    {
        server.resume();
        for (Account* account : {&a, &b, &c, &d})
            stop(*account);
    }

    void Prepare(Account& account, const std::string& uid, const std::string& name)
    {
        prepare(account, uid, name, "rooms" + uid);
    }

    void Connect(Account& account) { connect(account); }

    // Whom each account knows by the directory's answer, had before any
    // text or notice comes: no line or notice then depends on how soon the
    // directory answers the receive path.
    void KnownByDirectory(std::initializer_list<std::tuple<Account*, const char*, const char*>> known)
    {
        for (const auto& [account, uid, name] : known) {
            RoomUserInfo person;
            ASSERT_TRUE(account->engine.Details().FillContactInfo(uid, person)) << account->uid << " " << uid;
            ASSERT_EQ(person.name, name) << account->uid;
        }
    }

    // Runs the creator's queued send jobs on the test thread.
    void DrainSends(Account& account)
    {
        MsgInfo job;
        while (account.engine.PopSendJob(job))
            account.engine.RunSendJob(SendWorkerFor(job.msgtype), job);
    }

    std::string SendRoom(Account& from, const RoomInfo& room, const std::string& body)
    {
        std::string msgid;
        double ole = 0;
        RoomInfo listed;
        // The window passes the address it shows: the listed one, else the room's.
        from.engine.SessionList().GetRoom(room.roomid, listed);
        const std::string jid = listed.roomsrv.empty() ? server.roomJid(room.roomid) : listed.roomsrv;
        EXPECT_EQ(from.engine.SendRoomText(msgid, ole, room.roomid, jid, body), 0);
        if (!from.sendThread)
            DrainSends(from);
        return msgid;
    }

    static MsgInfo Stored(Account& account, const std::string& msgid) { return account.storedMsg(msgid); }

    static RoomInfo StoredRoom(Account& account, const std::string& roomid) { return account.storedRoom(roomid); }

    static int Members(Account& account, const std::string& roomid) { return account.storedMembers(roomid); }

    // Member-entered notices the account saw for uid.
    static int EntriesOf(Account& account, const std::string& uid)
    {
        int n = 0;
        for (const Events::Seen& seen : account.events.of(1, 8))
            n += seen.texts.size() == 3 && seen.texts[1] == uid ? 1 : 0;
        return n;
    }

    // Whether the room's history holds a notice of that kind with that text.
    static bool HasNotice(Account& account, const std::string& roomid, int msgtype, const std::string& text)
    {
        std::list<MsgInfo> page;
        int total = 0;
        account.store.SelectRoomMsgPage(roomid, 100, 1, &page, &total);
        for (const MsgInfo& msg : page) {
            if (msg.msgtype == msgtype && msg.msgdata == text)
                return true;
        }
        return false;
    }

    static std::vector<Events::Seen> ChatsWith(Account& account, const std::string& msgid)
    {
        return account.events.roomChats(msgid);
    }

    // A room of A with B (a friend) and C (an organisation member), made
    // while the server is paused, with two texts typed before it answers.
    // Waits until B and C have stored the room's members.
    RoomInfo MakeRoom(std::vector<std::string>& earlyIds)
    {
        a.engine.Caches().SetRosterList({friendOf(b)});
        CmsMemberInfoEx memberC;
        memberC.orgid = 7;
        memberC.grpid = 8;
        memberC.uid = 10003;
        memberC.name = "安";
        a.engine.Caches().SetMemberList({memberC});

        server.pause();
        RoomInfo room;
        a.engine.CreateRoom(&room, {"10001", "10002"}, {}, {{"7", "10003"}});
        earlyIds.push_back(SendRoom(a, room, "first 'one'"));
        earlyIds.push_back(SendRoom(a, room, "second"));
        server.resume();
        return room;
    }

    Account a;
    Account b;
    Account c;
    Account d;
};

}  // namespace

TEST_F(RoomsOverProsody, RoomMadeUnderTemporaryJidSendsItsCacheOnceAndEveryoneChats)
{
    for (Account* account : {&a, &b, &c})
        Connect(*account);
    // B and C know the creator, and C knows B.
    ASSERT_NO_FATAL_FAILURE(KnownByDirectory({{&b, "10001", "王五"}, {&c, "10001", "王五"}, {&c, "10002", "张"}}));
    std::vector<std::string> early;
    RoomInfo room = MakeRoom(early);

    EXPECT_EQ(room.roomname, "安,张");
    EXPECT_EQ(room.roomsrv, room.roomid + "@temp");
    EXPECT_EQ(room.roomtype, ROOMTYPE_GROUP);
    EXPECT_EQ(Members(a, room.roomid), 3);
    for (const std::string& id : early) {
        EXPECT_EQ(Stored(a, id).cache, 1);
        EXPECT_EQ(Stored(a, id).msgstate, MSGSTATE_SENDING);
    }

    // The server's answer: the windows learn the real address once, and the
    // replay job waits on the creator's send queue.
    const std::string roomJid = server.roomJid(room.roomid);
    ASSERT_TRUE(waitLong([&] { return a.events.count(1, 10) == 1; }));
    EXPECT_EQ(a.events.of(1, 10)[0].texts, (std::vector<std::string>{room.roomid, roomJid}));
    RoomInfo listed;
    ASSERT_TRUE(a.engine.SessionList().GetRoom(room.roomid, listed));
    EXPECT_EQ(listed.roomsrv, roomJid);
    // The stored row follows the event (the windows hear first).
    EXPECT_TRUE(waitLong([&] { return StoredRoom(a, room.roomid).roomsrv == roomJid; }));
    EXPECT_EQ(StoredRoom(a, room.roomid).roomstate, RoomState::Active);

    // B and C were brought in: each stores the room with its members (and
    // so has joined it) before the creator's cache goes out.
    ASSERT_TRUE(waitLong([&] { return Members(b, room.roomid) == 3 && Members(c, room.roomid) == 3; }));
    DrainSends(a);
    for (Account* member : {&b, &c}) {
        for (const std::string& id : early)
            ASSERT_TRUE(waitLong([&] { return ChatsWith(*member, id).size() == 1; })) << member->uid;
        const Events::Seen first = ChatsWith(*member, early[0])[0];
        EXPECT_EQ(first.msg.fromuid, "10001");
        EXPECT_EQ(first.msg.sendnick, "王五");
        EXPECT_EQ(first.msg.msgdata, "first 'one'");
        EXPECT_EQ(first.room.roomtype, ROOMTYPE_GROUP);
        EXPECT_EQ(first.room.roomsrv, roomJid);
        EXPECT_EQ(Stored(*member, early[0]).msgdata, "first &apos;one&apos;");
    }
    // Sent once: the server confirmed each, and nothing went out twice.
    for (const std::string& id : early)
        ASSERT_TRUE(waitLong([&] { return Stored(a, id).msgstate == MSGSTATE_CONFIRMED; }));
    EXPECT_EQ(a.engine.Sent().PendingCount(), 0u) << "each room receipt ended its message's wait";
    EXPECT_EQ(Stored(a, early[0]).cache, 1) << "a replayed message keeps its stored values";
    // A member brought in announces its own entry when the member list finds
    // the room as the invitation left it (another's entry may come first);
    // joining raised at most one notice for each other member.
    for (Account* member : {&a, &b, &c}) {
        EXPECT_LE(EntriesOf(*member, member->uid), member == &a ? 0 : 1) << member->uid;
        for (const char* other : {"10001", "10002", "10003"})
            EXPECT_LE(EntriesOf(*member, other), 1) << member->uid << " saw " << other;
    }

    // Everyone chats: B's text reaches A and C once, with B as sender.
    const std::string fromB = SendRoom(b, room, "hello from B");
    for (Account* member : {&a, &c}) {
        ASSERT_TRUE(waitLong([&] { return ChatsWith(*member, fromB).size() == 1; })) << member->uid;
        EXPECT_EQ(ChatsWith(*member, fromB)[0].msg.fromuid, "10002");
        EXPECT_EQ(ChatsWith(*member, fromB)[0].msg.sendnick, "张");
    }
    const std::string marker = SendRoom(c, room, "marker");
    ASSERT_TRUE(waitLong([&] { return ChatsWith(b, marker).size() == 1; }));
    EXPECT_TRUE(ChatsWith(b, fromB).empty()) << "an own message coming back is no news";
    for (const std::string& id : early)
        EXPECT_EQ(ChatsWith(b, id).size(), 1u);
}

TEST_F(RoomsOverProsody, MentionsAndUnknownRoomsAndSenders)
{
    for (Account* account : {&a, &b, &c})
        Connect(*account);
    std::vector<std::string> early;
    RoomInfo room = MakeRoom(early);
    ASSERT_TRUE(waitLong([&] { return Members(b, room.roomid) == 3 && Members(c, room.roomid) == 3; }));
    DrainSends(a);
    ASSERT_TRUE(waitLong([&] { return ChatsWith(c, early[1]).size() == 1; }));
    const std::string roomJid = server.roomJid(room.roomid);

    // A text relayed by the room that mentions C.
    auto mention = [&](const std::string& id, const std::string& sender, const std::string& list) {
        return server.pushStanza("<message type=\"groupchat\" id=\"" + id + "\" from=\"" + roomJid + "/" + sender +
                                 "\" to=\"" + server.jid("10003") + "/pc_t" +
                                 "\"><body>hi @安</body><mention xmlns=\"urn:lumo:mention\">" + list +
                                 "</mention><addresses xmlns=\"http://jabber.org/protocol/address\">"
                                 "<address type=\"ofrom\" jid=\"" +
                                 server.jid(sender) + "\"/></addresses></message>");
    };
    const std::string list = "[\"" + server.jid("10003") + "\"]";

    // Room not open: the mention stays on the room and is reported.
    ASSERT_TRUE(mention("m1", "10002", list));
    ASSERT_TRUE(waitLong([&] { return ChatsWith(c, "m1").size() == 1; }));
    EXPECT_EQ(ChatsWith(c, "m1")[0].msg.nat, 1);
    EXPECT_EQ(ChatsWith(c, "m1")[0].room.nat, 1);
    EXPECT_EQ(StoredRoom(c, room.roomid).nat, 1);
    EXPECT_EQ(Stored(c, "m1").nat, 1);
    EXPECT_EQ(Stored(c, "m1").isread, 0);

    // Room open: read, and the room's flag cleared.
    c.engine.PostPeerRead(room.roomid);
    ASSERT_TRUE(waitLong([&] { return c.engine.IsRoomActive(room.roomid); }));
    ASSERT_TRUE(mention("m2", "10002", list));
    ASSERT_TRUE(waitLong([&] { return ChatsWith(c, "m2").size() == 1; }));
    EXPECT_EQ(ChatsWith(c, "m2")[0].msg.nat, 0);
    EXPECT_EQ(StoredRoom(c, room.roomid).nat, 0);
    EXPECT_EQ(Stored(c, "m2").isread, 1);
    EXPECT_EQ(Stored(c, "m2").nat, 1) << "the row keeps what the stanza said";
    c.engine.RemovePeerRead(room.roomid);
    ASSERT_TRUE(waitLong([&] { return !c.engine.IsRoomActive(room.roomid); }));

    // C's own text coming back from another device: no mention. Its id is
    // new to this store, so it is stored and reported, read.
    ASSERT_TRUE(mention("m3", "10003", list));
    ASSERT_TRUE(waitLong([&] { return ChatsWith(c, "m3").size() == 1; }));
    EXPECT_EQ(ChatsWith(c, "m3")[0].msg.nat, 0);
    EXPECT_EQ(Stored(c, "m3").isread, 1);
    EXPECT_EQ(StoredRoom(c, room.roomid).nat, 0);

    // A room C's store does not know: stored, the room asked for, and then
    // reported with its unread count once the members are in.
    std::list<MsgInfo> pictures;
    ASSERT_TRUE(c.store.DeleteRoomAll(room.roomid, pictures));
    const size_t before = c.events.count(1, 1);
    const std::string unknown = SendRoom(b, room, "who am I talking to?");
    ASSERT_TRUE(waitLong([&] { return ChatsWith(c, unknown).size() == 1; }));
    EXPECT_EQ(c.events.count(1, 1), before + 1);
    EXPECT_EQ(ChatsWith(c, unknown)[0].msg.unread, 1);
    EXPECT_EQ(ChatsWith(c, unknown)[0].msg.roomsrv, roomJid);
    EXPECT_EQ(StoredRoom(c, room.roomid).roomstate, RoomState::Active);
    EXPECT_EQ(Members(c, room.roomid), 3);

    // A sender C's store has no member row for (state 9): reported as it
    // comes, and the room's member list, asked for, brings the row back.
    ASSERT_TRUE(c.store.DeleteRoomUser(room.roomid, "10002", 0));
    const std::string stranger = SendRoom(b, room, "me again");
    ASSERT_TRUE(waitLong([&] { return ChatsWith(c, stranger).size() == 1; }));
    EXPECT_EQ(ChatsWith(c, stranger)[0].msg.unread, 2);
    EXPECT_TRUE(waitLong([&] { return Members(c, room.roomid) == 3; }));
    EXPECT_EQ(ChatsWith(c, stranger).size(), 1u);
}

TEST_F(RoomsOverProsody, RenameInviteRemoveAndLeaveReachTheOtherMembers)
{
    for (Account* account : {&a, &b, &c, &d})
        Connect(*account);
    // The setter, the remover and those who leave, as the notices name them.
    ASSERT_NO_FATAL_FAILURE(KnownByDirectory(
        {{&b, "10001", "王五"}, {&b, "10003", "安"}, {&c, "10001", "王五"}, {&d, "10002", "张"}, {&d, "10003", "安"}}));
    std::vector<std::string> early;
    RoomInfo room = MakeRoom(early);
    ASSERT_TRUE(waitLong([&] { return Members(b, room.roomid) == 3 && Members(c, room.roomid) == 3; }));
    DrainSends(a);
    ASSERT_TRUE(waitLong([&] { return ChatsWith(c, early[1]).size() == 1 && ChatsWith(b, early[1]).size() == 1; }));
    const std::string roomJid = server.roomJid(room.roomid);

    // Rename: B and C learn the name and who set it.
    a.engine.ModifyRoomSubject(roomJid, "项目组");
    DrainSends(a);
    for (Account* member : {&b, &c}) {
        ASSERT_TRUE(waitLong([&] { return member->events.count(1, 6) == 1; })) << member->uid;
        EXPECT_EQ(member->events.of(1, 6)[0].texts, (std::vector<std::string>{room.roomid, "项目组", "10001", "王五"}));
        EXPECT_EQ(StoredRoom(*member, room.roomid).roomname, "项目组");
        EXPECT_EQ(StoredRoom(*member, room.roomid).updatedroomname, 1);
    }

    // Invite D (a bare uid): D is brought in and announces its own entry;
    // the members present see one real entry, of D.
    a.engine.InviteRosterToRoom(roomJid, "10004", "");
    DrainSends(a);
    ASSERT_TRUE(waitLong([&] { return d.events.count(1, 8) == 1; }));
    EXPECT_EQ(d.events.of(1, 8)[0].texts, (std::vector<std::string>{room.roomid, "10004", "李四"}));
    EXPECT_EQ(Members(d, room.roomid), 4);
    for (Account* member : {&a, &b, &c}) {
        ASSERT_TRUE(waitLong([&] { return EntriesOf(*member, "10004") == 1; })) << member->uid;
        ASSERT_TRUE(waitLong([&] { return Members(*member, room.roomid) == 4; })) << member->uid;
    }

    // A removes C: C reads who did it and keeps the room in state 7; the
    // others see C leave.
    a.engine.RemoveRoomMember(roomJid, server.jid("10003"));
    DrainSends(a);
    EXPECT_EQ(Members(a, room.roomid), 3) << "the member's row goes before the request";
    ASSERT_TRUE(waitLong([&] { return c.events.count(1, 7) == 1; }));
    EXPECT_EQ(c.events.of(1, 7)[0].texts,
              (std::vector<std::string>{roomJid, room.roomid, "安", "王五", "安", "10003"}));
    EXPECT_EQ(StoredRoom(c, room.roomid).roomstate, RoomState::Removed);
    RoomInfo listed;
    ASSERT_TRUE(c.engine.SessionList().GetRoom(room.roomid, listed));
    EXPECT_EQ(listed.roomstate, RoomState::Removed);
    EXPECT_TRUE(HasNotice(c, room.roomid, MSG_ROOM_LEAVE_NOTICE, "你已经被王五移出了房间"));
    for (Account* member : {&b, &d}) {
        ASSERT_TRUE(waitLong([&] { return member->events.count(1, 7) == 1; })) << member->uid;
        EXPECT_EQ(member->events.of(1, 7)[0].texts[4], "安");
        EXPECT_EQ(Members(*member, room.roomid), 3);
    }

    // B leaves by himself: gone from B's list and store; the others read it.
    b.engine.ExitRoom(roomJid, server.jid("10002"));
    ASSERT_TRUE(waitLong([&] { return b.events.count(1, 7) == 2; }));
    RoomInfo gone;
    EXPECT_FALSE(b.engine.SessionList().GetRoom(room.roomid, gone));
    bool exists = true;
    ASSERT_TRUE(b.store.RoomExists(room.roomid, &exists));
    EXPECT_FALSE(exists);
    ASSERT_TRUE(waitLong([&] { return d.events.count(1, 7) == 2; }));
    EXPECT_EQ(d.events.of(1, 7)[1].texts[4], "张");
    EXPECT_TRUE(HasNotice(d, room.roomid, MSG_ROOM_LEAVE_NOTICE, "张离开了房间"));
    EXPECT_TRUE(HasNotice(d, room.roomid, MSG_ROOM_LEAVE_NOTICE, "安离开了房间"));
    EXPECT_EQ(Members(d, room.roomid), 2);
}

TEST_F(RoomsOverProsody, OperationsOnATemporaryRoomWaitAndNeverShowInHistory)
{
    for (Account* account : {&a, &b, &c, &d})
        Connect(*account);
    a.engine.Caches().SetRosterList({friendOf(b)});

    server.pause();
    RoomInfo room;
    a.engine.CreateRoom(&room, {"10001", "10002"}, {}, {});
    const std::string temp = room.roomsrv;
    a.engine.ModifyRoomSubject(temp, "早会");
    a.engine.InviteRosterToRoom(temp, "10004", "");
    DrainSends(a);
    std::list<MsgInfo> cached;
    ASSERT_TRUE(a.store.SelectCachedMsgs(room.roomid, cached));
    EXPECT_EQ(cached.size(), 2u);
    std::list<MsgInfo> page;
    int total = 0;
    ASSERT_TRUE(a.store.SelectRoomMsgPage(room.roomid, 10, 1, &page, &total));
    EXPECT_TRUE(page.empty()) << "operations are not messages";
    EXPECT_EQ(total, 0);
    server.resume();

    ASSERT_TRUE(waitLong([&] { return a.events.count(1, 10) == 1; }));
    ASSERT_TRUE(waitLong([&] { return Members(b, room.roomid) == 2; }));
    DrainSends(a);
    ASSERT_TRUE(waitLong([&] { return b.events.count(1, 6) == 1; }));
    EXPECT_EQ(b.events.of(1, 6)[0].texts[1], "早会");
    ASSERT_TRUE(waitLong([&] { return d.events.count(1, 8) == 1; }));
    EXPECT_EQ(d.events.of(1, 8)[0].texts[1], "10004");
}

TEST_F(RoomsOverProsody, BulletinsAndOrganisationNoticesArriveFromTheServer)
{
    CSCmsDB cms;
    ASSERT_TRUE(cms.Init("rooms10001"));
    a.engine.GroupServices().SetStores(nullptr, &cms, nullptr);
    Connect(a);

    // A bulletin of another member: stored and reported once, in the
    // organisation's conversation; the user's own is ignored.
    ASSERT_TRUE(server.pushBulletin(server.jid("10001"), server.jid("10001"), "mine", "7", "研发中心", "own1"));
    ASSERT_TRUE(server.pushBulletin(server.jid("10001"), server.jid("10002"), "周五放假", "7", "研发中心", "bl1"));
    ASSERT_TRUE(waitLong([&] { return ChatsWith(a, "bl1").size() == 1; }));
    const Events::Seen bulletin = ChatsWith(a, "bl1")[0];
    EXPECT_EQ(bulletin.msg.msgdata, "周五放假");
    EXPECT_EQ(bulletin.msg.fromuid, "10002");
    EXPECT_EQ(bulletin.room.roomid, "bulletin7");
    EXPECT_EQ(bulletin.room.roomtype, ROOMTYPE_BULLETIN);
    EXPECT_EQ(bulletin.room.roomname, "研发中心");
    EXPECT_EQ(StoredRoom(a, "bulletin7").roomtype, ROOMTYPE_BULLETIN);
    EXPECT_EQ(Stored(a, "bl1").isread, 0);
    EXPECT_TRUE(ChatsWith(a, "own1").empty());
    EXPECT_TRUE(Stored(a, "own1").msgid.empty());
    EXPECT_EQ(a.events.count(1, 1), 1u);

    // An invitation: stored for the invitations window and reported.
    Json::Value doc;
    Json::Value& raw = doc["body"]["rawdata"];
    raw["from"]["realname"] = "王五";
    raw["from"]["uid"] = 10005;
    raw["to"]["realname"] = "王五";
    raw["to"]["uid"] = 10001;
    raw["orginfo"]["name"] = "研发中心";
    raw["orginfo"]["invite_flag"] = 1;
    raw["grpinfo"]["name"] = "一组";
    raw["grpinfo"]["grpid"] = 8;
    raw["grpinfo"]["orgid"] = 7;
    raw["name"] = "研发中心";
    ASSERT_TRUE(server.pushOrgInvite(server.jid("10001"), CmsTestServer::styled(doc)));
    ASSERT_TRUE(waitLong([&] { return a.events.count(3, 0) == 1; }));
    std::list<OrgInvitedInfo> invites;
    ASSERT_TRUE(cms.SelectOrgInviteds(invites));
    ASSERT_EQ(invites.size(), 1u);
    EXPECT_EQ(invites.front().grpname, "一组");
    EXPECT_EQ(invites.front().orgid, "7");

    // A change notice: that group is synchronised from the directory, from
    // version 0, on the receive thread.
    const size_t before = directory.count();
    ASSERT_TRUE(server.pushOrgChange(server.jid("10001"), 7, 8, 3, 4));
    ASSERT_TRUE(waitLong([&] {
        for (const auto& request : directory.received())
            if (request.name.find("struct") != std::string::npos)
                return true;
        return false;
    }));
    EXPECT_GT(directory.count(), before);
    for (const auto& request : directory.received()) {
        if (request.name.find("struct") == std::string::npos)
            continue;
        EXPECT_NE(request.body.find("8"), std::string::npos) << request.body;
    }
    a.engine.GroupServices().SetStores(nullptr, nullptr, nullptr);
}

// The receiving side of the kill test below is the engine test program's
// KilledReceiver.DISABLED_RunsUntilKilled, beside the one-to-one kill tests.

// A room's texts said while member B is signed out reach B, killed at random
// points of the delivery again and again, once each. LUMO_STORM_TEXTS and
// LUMO_STORM_KILLS set the size.
TEST_F(RoomsOverProsody, RoomTextsReachAMemberKilledOnTheWay)
{
    const int texts = killtest::envInt("LUMO_STORM_TEXTS", 150);
    const int kills = killtest::envInt("LUMO_STORM_KILLS", 4);
    std::mt19937 random(std::random_device{}());
    for (Account* account : {&a, &c})
        Connect(*account);
    std::vector<std::string> sent;
    RoomInfo room = MakeRoom(sent);
    ASSERT_TRUE(waitLong([&] { return a.events.count(1, 10) == 1; }));
    ASSERT_TRUE(waitLong([&] { return Members(c, room.roomid) == 3; }));
    DrainSends(a);
    for (int i = 0; i < texts; ++i)
        sent.push_back(SendRoom(a, room, "room storm " + std::to_string(i)));
    // Every text confirmed by the room.
    ASSERT_TRUE(killtest::waitLong([&] { return a.events.count(1, 3) == sent.size(); },
                                   std::chrono::seconds(killtest::envInt("LUMO_STORM_WAIT", 240))))
        << a.events.count(1, 3) << " of " << sent.size() << " confirmed";

    killtest::Receiver receiver(server, "10002");
    const auto start = std::chrono::steady_clock::now();
    const killtest::Outcome o = killtest::killAndFinish(receiver, room.roomid, sent, kills, random);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::printf("room storm: %zu texts, %d kills, %d stored, %d lost, %d duplicates, %lld ms\n", sent.size(), o.kills,
                o.stored, o.lost, o.duplicates, static_cast<long long>(took.count()));
    EXPECT_EQ(o.lost, 0) << receiver.ChildLog();
    EXPECT_EQ(o.duplicates, 0);
    // (The room's own notices, such as B's invitation, are rows of it too.)
    EXPECT_EQ(receiver.IntegrityCheck(), "ok");
}
