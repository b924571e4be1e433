#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>

#include "chat/StandardXmppClient.h"
#include "engine/CSLMWork.h"
#include "modhub/XMPPNode.h"
#include "support/ChatToken.h"
#include "support/EngineFixture.h"

// An invitee's own join and the entries of the members it awaits: engines of
// four accounts in one room on Prosody with our room modules, and a standard
// XMPP client in the room that sees everyone's presence, so the test knows
// who is in the room at each step. (A named namespace: the test files of
// this folder are compiled in batches.)
namespace room_join_entries {

using modhub::xmpp::XMPPNode;
using Account = lumo::testing::EngineAccount;

class RoomJoinEntries : public ::testing::Test, protected lumo::testing::EngineFixture {
protected:
    RoomJoinEntries() : EngineFixture({/*directory=*/true}) {}

    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN);
        for (Account* account : {&a, &b, &c, &d})
            ASSERT_NO_FATAL_FAILURE(addPerson(account->uid, account->name));
        ASSERT_NO_FATAL_FAILURE(addPerson("10005", "标准"));
        ASSERT_NO_FATAL_FAILURE(start());
        for (Account* account : {&a, &b, &c, &d})
            ASSERT_NO_FATAL_FAILURE(prepare(*account, "joins" + account->uid));
    }

    void TearDown() override
    {
        for (Account* account : {&a, &b, &c, &d})
            stop(*account);
    }

    // Member-entered notices the account was told for uid.
    static int EntriesOf(Account& account, const std::string& uid)
    {
        int n = 0;
        for (const lumo::testing::EngineEvents::Seen& seen : account.events.of(1, 8))
            n += seen.texts.size() == 3 && seen.texts[1] == uid ? 1 : 0;
        return n;
    }

    // Signed out, then in again: the engine and what it keeps in memory stay.
    void SignOut(Account& account)
    {
        account.engine.ImLogic().Logout();
        account.engine.SetOffline(true);
    }

    Account a{"10001", "王五"};
    Account b{"10002", "张三"};
    Account c{"10003", "安琪"};
    Account d{"10004", "李四"};
};

std::function<bool(const XMPPNode&)> presenceOf(const std::string& occupant, const std::string& type)
{
    return [occupant, type](const XMPPNode& s) {
        return s.name == "presence" && s.attributeOr("from") == occupant && s.attributeOr("type") == type;
    };
}

// 张三 is brought into a room while 安琪 and 李四 are signed out: both are
// awaited (he signs in once the others are in, so no entry comes between
// his join and his first member list). While he is away 安琪 comes in, so her
// presence is among those his next join brings: her first entry is told
// then, once, and her later sign-out and back in is no entry. 李四 comes in
// only after 张三's join is complete: he is told that once, and not again
// when 李四 merely reconnects.
TEST_F(RoomJoinEntries, MembersPresentWhenTheInviteesJoinCompletesAreNoLongerAwaited)
{
    lumo::testing::StandardXmppClient s({server.jid("10005") + "/std", lumo::testing::chatToken("10005"), server.host(),
                                         server.port(), server.caFile()},
                                        std::chrono::seconds(60));
    ASSERT_TRUE(s.connect());
    connect(a);

    std::list<RosterInfo> friends;
    for (Account* account : {&b, &c, &d})
        friends.push_back(friendOf(*account));
    RosterInfo standard;
    standard.uid = "10005";
    standard.jid = server.jid("10005");
    standard.displayname = "标准";
    standard.sub = "both";
    friends.push_back(standard);
    a.engine.Caches().SetRosterList(friends);
    RoomInfo room;
    a.engine.CreateRoom(&room, {"10001", "10002", "10003", "10004", "10005"}, {}, {});
    ASSERT_FALSE(room.roomid.empty());
    const std::string roomJid = server.roomJid(room.roomid);
    auto occupant = [&](const Account& account) { return roomJid + "/" + account.uid; };

    // The standard client joins as soon as it is invited.
    ASSERT_TRUE(s.waitCount(
        [&](const XMPPNode& m) {
            const XMPPNode* x = m.child("x", "http://jabber.org/protocol/muc#user");
            return m.name == "message" && m.attributeOr("from") == roomJid && x && x->child("invite");
        },
        1));
    const std::string own = roomJid + "/标准";
    s.send("<presence to='" + own + "'><x xmlns='http://jabber.org/protocol/muc'><history maxstanzas='0'/></x>" +
           "</presence>");
    ASSERT_TRUE(s.waitCount(presenceOf(own, ""), 1));

    // 张三 signs in, is brought in, has his first member list (his own entry
    // is told after it) and is in the room.
    connect(b);
    ASSERT_TRUE(waitLong([&] { return EntriesOf(b, b.uid) == 1; }));
    ASSERT_TRUE(s.waitCount(presenceOf(occupant(b), ""), 1));

    // Something said reaches every engine signed in: whatever each was told before it is in.
    auto say = [&](Account& from, const std::string& text, std::initializer_list<Account*> hearers) {
        std::string msgid;
        double ole = 0;
        ASSERT_EQ(from.engine.SendRoomText(msgid, ole, room.roomid, roomJid, text), 0);
        for (Account* hearer : hearers)
            ASSERT_TRUE(waitLong([&] { return hearer->events.roomChats(msgid).size() == 1; }))
                << hearer->uid << " " << text;
    };

    // 张三 signs out; 安琪 signs in and joins while he is away; he comes back.
    SignOut(b);
    ASSERT_TRUE(s.waitCount(presenceOf(occupant(b), "unavailable"), 1));
    connect(c);
    ASSERT_TRUE(s.waitCount(presenceOf(occupant(c), ""), 1));
    connect(b);
    ASSERT_TRUE(s.waitCount(presenceOf(occupant(b), ""), 2));
    say(a, "大家好", {&b, &c});
    EXPECT_EQ(EntriesOf(b, c.uid), 1) << "安琪 came in while 张三 was away: his join finds her";

    // 安琪 only reconnects.
    SignOut(c);
    ASSERT_TRUE(s.waitCount(presenceOf(occupant(c), "unavailable"), 1));
    connect(c);
    ASSERT_TRUE(s.waitCount(presenceOf(occupant(c), ""), 2));
    say(c, "又上线了", {&a, &b});
    EXPECT_EQ(EntriesOf(b, c.uid), 1) << "张三 is told 安琪 entered at her reconnect";

    // 李四 comes in for the first time, then reconnects.
    connect(d);
    ASSERT_TRUE(s.waitCount(presenceOf(occupant(d), ""), 1));
    say(d, "我来了", {&a, &b, &c});
    EXPECT_EQ(EntriesOf(b, d.uid), 1) << "李四's first entry";
    SignOut(d);
    ASSERT_TRUE(s.waitCount(presenceOf(occupant(d), "unavailable"), 1));
    connect(d);
    ASSERT_TRUE(s.waitCount(presenceOf(occupant(d), ""), 2));
    say(d, "又来了", {&a, &b, &c});
    EXPECT_EQ(EntriesOf(b, d.uid), 1) << "李四 only reconnected";

    // The creator was in the room before any of the people he chose: he is
    // told each one's first entry, and no reconnect.
    for (const Account* member : {&b, &c, &d})
        EXPECT_EQ(EntriesOf(a, member->uid), 1) << member->uid;
}

// 王五 makes a room with 张三 and a standard client, who come in once he is
// in it. He is told each one's first entry once; the standard client's
// presence change and its leave by presence and return, and 张三's sign-out
// and back in, are no entries.
TEST_F(RoomJoinEntries, TheCreatorIsToldTheFirstEntryOfEachPersonHeChose)
{
    lumo::testing::StandardXmppClient s({server.jid("10005") + "/std", lumo::testing::chatToken("10005"), server.host(),
                                         server.port(), server.caFile()},
                                        std::chrono::seconds(60));
    ASSERT_TRUE(s.connect());
    connect(a);
    RosterInfo standard;
    standard.uid = "10005";
    standard.jid = server.jid("10005");
    standard.displayname = "标准";
    standard.sub = "both";
    a.engine.Caches().SetRosterList({friendOf(b), standard});
    RoomInfo room;
    a.engine.CreateRoom(&room, {"10002", "10005"}, {}, {});
    ASSERT_FALSE(room.roomid.empty());
    const std::string roomJid = server.roomJid(room.roomid);
    const std::string own = roomJid + "/标准";
    auto join = [&] {
        s.send("<presence to='" + own + "'><x xmlns='http://jabber.org/protocol/muc'><history maxstanzas='0'/></x>" +
               "</presence>");
    };
    auto bodyIs = [](const std::string& text) {
        return [text](const XMPPNode& m) {
            const XMPPNode* body = m.child("body");
            return m.name == "message" && body && body->text == text;
        };
    };

    // The room passes on what the creator says only once he is in it; the
    // standard client, a member not in it yet, is handed it all the same.
    ASSERT_TRUE(waitLong([&] { return a.events.count(1, 10) == 1; }));
    std::string msgid;
    double ole = 0;
    ASSERT_EQ(a.engine.SendRoomText(msgid, ole, room.roomid, roomJid, "开会"), 0);
    ASSERT_TRUE(s.waitCount(bodyIs("开会"), 1));

    // First entries: the standard client's, then 张三's at his sign-in.
    join();
    ASSERT_TRUE(s.waitCount(presenceOf(own, ""), 1));
    ASSERT_TRUE(waitLong([&] { return EntriesOf(a, "10005") == 1; })) << "the standard client's first entry";
    connect(b);
    ASSERT_TRUE(s.waitCount(presenceOf(roomJid + "/" + b.uid, ""), 1));
    ASSERT_TRUE(waitLong([&] { return EntriesOf(a, b.uid) == 1; })) << "张三's first entry";

    // Away and back without leaving.
    s.send("<presence to='" + own + "'><show>away</show></presence>");
    ASSERT_TRUE(s.waitCount(presenceOf(own, ""), 2));
    s.send("<presence type='unavailable' to='" + own + "'/>");
    ASSERT_TRUE(s.waitCount(presenceOf(own, "unavailable"), 1));
    join();
    ASSERT_TRUE(s.waitCount(presenceOf(own, ""), 3));
    SignOut(b);
    ASSERT_TRUE(s.waitCount(presenceOf(roomJid + "/" + b.uid, "unavailable"), 1));
    connect(b);
    ASSERT_TRUE(s.waitCount(presenceOf(roomJid + "/" + b.uid, ""), 2));
    // Said after all of it: the creator was told whatever he was told before it.
    ASSERT_EQ(b.engine.SendRoomText(msgid, ole, room.roomid, roomJid, "又上线了"), 0);
    ASSERT_TRUE(waitLong([&] { return a.events.roomChats(msgid).size() == 1; }));

    EXPECT_EQ(EntriesOf(a, "10005"), 1);
    EXPECT_EQ(EntriesOf(a, b.uid), 1);
    EXPECT_EQ(a.events.count(1, 7), 0u) << "nobody left";
}

}  // namespace room_join_entries
