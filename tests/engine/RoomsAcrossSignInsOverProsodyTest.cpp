#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>

#include "engine/CMsgEvents.h"
#include "engine/CSLMWork.h"
#include "records/MsgType.h"
#include "support/EngineFixture.h"

// Rooms across sign-ins: engines of several accounts on Prosody with our room
// modules and the directory double. A new engine on an account's own files
// is that account's program started again; a sign-out and a sign-in on the
// same engine is a 切换用户 within one program. (A named namespace: the test
// files of this folder are compiled in batches.)
namespace rooms_across_sign_ins {

using Account = lumo::testing::EngineAccount;
using Events = lumo::testing::EngineEvents;

class RoomsAcrossSignIns : public ::testing::Test, protected lumo::testing::EngineFixture {
protected:
    RoomsAcrossSignIns() : EngineFixture({/*directory=*/true}) {}

    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN);
        for (const auto& person : kPeople)
            ASSERT_NO_FATAL_FAILURE(addPerson(person.first, person.second));
        ASSERT_NO_FATAL_FAILURE(start());
        for (const auto& person : kPeople) {
            accounts.push_back(std::make_unique<Account>(person.first, person.second));
            ASSERT_NO_FATAL_FAILURE(prepare(*accounts.back(), std::string("across") + person.first));
        }
    }

    void TearDown() override
    {
        for (auto& account : accounts)
            stop(*account);
    }

    Account& person(size_t i) { return *accounts[i]; }

    // The account signs in again: its program started again (a new engine on
    // its files) or, in the same program, after a sign-out.
    void SignInAgain(size_t i, bool restart)
    {
        Account& old = person(i);
        if (restart) {
            const std::string uid = old.uid;
            const std::string name = old.name;
            stop(old);
            accounts[i] = std::make_unique<Account>(uid, name);
            ASSERT_NO_FATAL_FAILURE(prepare(*accounts[i], "across" + uid));
        } else {
            old.engine.ImLogic().Logout();
            old.engine.SetOffline(true);
        }
        ASSERT_NO_FATAL_FAILURE(connect(person(i)));
    }

    // A room of person 0 with the others given, each of them in it.
    RoomInfo MakeRoom(std::initializer_list<size_t> others)
    {
        std::list<RosterInfo> friends;
        std::list<std::string> uids{person(0).uid};
        for (size_t i : others) {
            friends.push_back(friendOf(person(i)));
            uids.push_back(person(i).uid);
        }
        person(0).engine.Caches().SetRosterList(friends);
        RoomInfo room;
        person(0).engine.CreateRoom(&room, uids, {}, {});
        for (size_t i : others) {
            EXPECT_TRUE(waitLong([&] { return EntriesOf(person(i), person(i).uid) == 1; })) << person(i).uid;
        }
        return room;
    }

    // Member-entered notices the account was told for uid.
    static int EntriesOf(Account& account, const std::string& uid)
    {
        int n = 0;
        for (const Events::Seen& seen : account.events.of(1, 8))
            n += seen.texts.size() == 3 && seen.texts[1] == uid ? 1 : 0;
        return n;
    }

    static bool Lists(Account& account, const std::string& roomid, const std::string& uid)
    {
        std::list<RoomUserInfo> members;
        account.store.SelectRoomUsers(roomid, members);
        for (const RoomUserInfo& member : members) {
            if (member.uid == uid)
                return true;
        }
        return false;
    }

    // The room's stored notices of the user's removal.
    static int RemovalNotices(Account& account, const std::string& roomid)
    {
        std::list<MsgInfo> page;
        int total = 0;
        account.store.SelectRoomMsgPage(roomid, 100, 1, &page, &total);
        int n = 0;
        for (const MsgInfo& msg : page)
            n += msg.msgtype == MSG_ROOM_LEAVE_NOTICE && msg.msgdata.rfind("你已经被", 0) == 0 ? 1 : 0;
        return n;
    }

    std::string Say(Account& from, const RoomInfo& room, const std::string& text)
    {
        std::string msgid;
        double ole = 0;
        EXPECT_EQ(from.engine.SendRoomText(msgid, ole, room.roomid, server.roomJid(room.roomid), text), 0);
        return msgid;
    }

    const std::pair<const char*, const char*> kPeople[5] = {
        {"10001", "张伟"}, {"10002", "王芳"}, {"10003", "李娜"}, {"10004", "刘洋"}, {"10005", "赵磊"}};
    std::vector<std::unique_ptr<Account>> accounts;
};

// 王芳 signs in again, one way or the other; then 张伟 brings someone new
// in. However 王芳 signed in, she is in the room: she sees the newcomer
// enter once and lists him.
TEST_F(RoomsAcrossSignIns, EveryMemberIsInItsRoomsAfterEachSignIn)
{
    struct Case {
        const char* how;
        bool restart;
        size_t newcomer;
    };
    const Case cases[] = {
        {"program started again", true, 3},
        {"signed in again in the same program", false, 4},
    };
    for (size_t i : {0, 1})
        ASSERT_NO_FATAL_FAILURE(connect(person(i)));
    const RoomInfo room = MakeRoom({1});
    ASSERT_FALSE(room.roomid.empty());
    const std::string roomJid = server.roomJid(room.roomid);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        ASSERT_NO_FATAL_FAILURE(SignInAgain(1, c.restart));
        Account& newcomer = person(c.newcomer);
        ASSERT_NO_FATAL_FAILURE(connect(newcomer));
        person(0).engine.InviteRosterToRoom(roomJid, server.jid(newcomer.uid), "");
        ASSERT_TRUE(waitLong([&] { return EntriesOf(newcomer, newcomer.uid) == 1; }));
        for (size_t i : {0, 1}) {
            EXPECT_TRUE(waitLong([&] { return EntriesOf(person(i), newcomer.uid) == 1; })) << person(i).name;
            EXPECT_TRUE(Lists(person(i), room.roomid, newcomer.uid)) << person(i).name;
        }
    }
}

// 张伟 brings 刘洋 in while 刘洋 is signed out: 王芳 and 李娜 list him and are
// told of him at once, and not again when he signs in and speaks. 刘洋's
// conversations list the room as soon as he has it, before anything is said.
TEST_F(RoomsAcrossSignIns, AMemberBroughtInWhileSignedOutIsKnownToEveryMemberAtOnce)
{
    for (size_t i : {0, 1, 2})
        ASSERT_NO_FATAL_FAILURE(connect(person(i)));
    const RoomInfo room = MakeRoom({1, 2});
    ASSERT_FALSE(room.roomid.empty());
    const std::string roomJid = server.roomJid(room.roomid);
    Account& liu = person(3);
    for (size_t i : {1, 2})
        ASSERT_TRUE(waitLong([&] { return Lists(person(i), room.roomid, person(3 - i).uid); })) << person(i).name;

    person(0).engine.InviteRosterToRoom(roomJid, server.jid(liu.uid), "");
    for (size_t i : {0, 1, 2}) {
        EXPECT_TRUE(waitLong([&] { return EntriesOf(person(i), liu.uid) == 1; })) << person(i).name;
        EXPECT_TRUE(Lists(person(i), room.roomid, liu.uid)) << person(i).name;
    }

    ASSERT_NO_FATAL_FAILURE(connect(liu));
    ASSERT_TRUE(waitLong([&] { return EntriesOf(liu, liu.uid) == 1; }));
    RoomInfo listed;
    EXPECT_TRUE(liu.engine.SessionList().GetRoom(room.roomid, listed)) << "listed before anything is said";
    EXPECT_EQ(liu.events.count(1, 1), 0u);
    const std::string hello = Say(liu, room, "我来了");
    for (size_t i : {0, 1, 2}) {
        ASSERT_TRUE(waitLong([&] { return person(i).events.roomChats(hello).size() == 1; })) << person(i).name;
        EXPECT_EQ(EntriesOf(person(i), liu.uid), 1) << person(i).name;
    }
}

// 王芳's program is closed while 张伟 brings 刘洋 and 赵磊, both signed out,
// into their room. Started again and signed in, she lists every member, her
// room is named after them and its window is told, though nobody enters or
// speaks after her.
TEST_F(RoomsAcrossSignIns, MembersBroughtInWhileTheProgramWasClosedAreListedAtSignIn)
{
    for (size_t i : {0, 1, 2})
        ASSERT_NO_FATAL_FAILURE(connect(person(i)));
    const RoomInfo room = MakeRoom({1, 2});
    ASSERT_FALSE(room.roomid.empty());
    const std::string roomJid = server.roomJid(room.roomid);
    ASSERT_TRUE(waitLong([&] { return person(1).storedMembers(room.roomid) == 3; }));

    const std::string wangUid = person(1).uid;
    const std::string wangName = person(1).name;
    stop(person(1));
    for (size_t i : {3, 4}) {
        person(0).engine.InviteRosterToRoom(roomJid, server.jid(person(i).uid), "");
        ASSERT_TRUE(waitLong([&] { return Lists(person(0), room.roomid, person(i).uid); })) << person(i).name;
    }
    accounts[1] = std::make_unique<Account>(wangUid, wangName);
    ASSERT_NO_FATAL_FAILURE(prepare(person(1), "across" + wangUid));
    Account& wang = person(1);
    EXPECT_EQ(wang.storedMembers(room.roomid), 3) << "as she left it";
    // Her conversations as the sign-in lists them from the store.
    wang.engine.SessionList().AddOrUpdate(wang.storedRoom(room.roomid));
    ASSERT_NO_FATAL_FAILURE(connect(wang));

    EXPECT_TRUE(waitLong([&] { return wang.storedMembers(room.roomid) == 5; })) << wang.storedMembers(room.roomid);
    for (size_t i : {0, 2, 3, 4})
        EXPECT_TRUE(Lists(wang, room.roomid, person(i).uid)) << person(i).name;
    auto listedName = [&] {
        RoomInfo listed;
        return wang.engine.SessionList().GetRoom(room.roomid, listed) ? listed.roomname : std::string("(not listed)");
    };
    EXPECT_TRUE(waitLong([&] {
        return wang.storedRoom(room.roomid).roomname == "李娜,刘洋,张伟" && listedName() == "李娜,刘洋,张伟";
    })) << wang.storedRoom(room.roomid).roomname
        << " / " << listedName();
    // The list's event follows its store and the row's name: waited for.
    auto told = [&] {
        for (const Events::Seen& seen : wang.events.of(1, 16)) {
            if (!seen.texts.empty() && seen.texts[0] == room.roomid)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(waitLong(told)) << "the open window follows the member list";
}

// 王芳 has the room open when 李娜, whom her store does not list, writes:
// the text is shown as it comes, and the member list it makes her client
// fetch is told, so the open window takes the members and the name.
TEST_F(RoomsAcrossSignIns, AnUnlistedMembersTextIsShownAndTheMemberListFollows)
{
    for (size_t i : {0, 1, 2})
        ASSERT_NO_FATAL_FAILURE(connect(person(i)));
    const RoomInfo room = MakeRoom({1, 2});
    ASSERT_FALSE(room.roomid.empty());
    Account& wang = person(1);
    Account& li = person(2);
    ASSERT_TRUE(waitLong([&] { return Lists(wang, room.roomid, li.uid); }));
    wang.engine.MarkSessionRead(room.roomid);
    wang.engine.PostPeerRead(room.roomid);
    ASSERT_TRUE(wang.store.DeleteRoomUser(room.roomid, li.uid, 0));
    const size_t before = wang.events.count(1, 16);

    const std::string first = Say(li, room, "第一句");
    // A directory answer about 李娜 may tell the members first: the wait
    // ends on the list that holds her.
    EXPECT_TRUE(waitLong([&] { return wang.events.roomChats(first).size() == 1; }))
        << "the open window is told the first text";
    EXPECT_TRUE(waitLong([&] { return wang.events.count(1, 16) > before && Lists(wang, room.roomid, li.uid); }));
    const std::string second = Say(li, room, "第二句");
    ASSERT_TRUE(waitLong([&] { return wang.events.roomChats(second).size() == 1; }));
    EXPECT_EQ(wang.events.roomChats(first).size(), 1u) << "told once";
}

// 张伟 removes 李娜. Her store, her conversation and its row say so, with his
// name, once: not again when her program starts again and what she still
// writes to the room comes back.
TEST_F(RoomsAcrossSignIns, ARemovedMemberIsToldOnceWhoRemovedHer)
{
    for (size_t i : {0, 1, 2})
        ASSERT_NO_FATAL_FAILURE(connect(person(i)));
    // 李娜 knows 张伟 by the directory's answer, had before the notice comes:
    // its text does not depend on how soon the directory answers.
    RoomUserInfo remover;
    ASSERT_TRUE(person(2).engine.Details().FillContactInfo(person(0).uid, remover));
    ASSERT_EQ(remover.name, person(0).name);
    const RoomInfo room = MakeRoom({1, 2});
    ASSERT_FALSE(room.roomid.empty());
    const std::string hello = Say(person(0), room, "大家好");
    ASSERT_TRUE(waitLong([&] { return person(2).events.roomChats(hello).size() == 1; }));
    person(0).engine.RemoveRoomMember(server.roomJid(room.roomid), server.jid(person(2).uid));
    ASSERT_TRUE(waitLong([&] { return person(2).events.count(1, 7) == 1; }));
    EXPECT_EQ(person(2).storedRoom(room.roomid).roomstate, RoomState::Removed);
    EXPECT_EQ(RemovalNotices(person(2), room.roomid), 1);
    RoomInfo listed;
    ASSERT_TRUE(person(2).engine.SessionList().GetRoom(room.roomid, listed));
    EXPECT_EQ(listed.lastmsg.msgdata, "你已经被张伟移出了房间") << "the row shows the removal";
    EXPECT_EQ(listed.roomstate, RoomState::Removed);

    ASSERT_NO_FATAL_FAILURE(SignInAgain(2, true));
    Account& li = person(2);
    const std::string late = Say(li, room, "还在吗");
    ASSERT_TRUE(waitLong([&] { return li.events.count(1, 4) == 1; })) << "her text comes back";
    // A one-to-one text queued behind whatever the room's refusal queued.
    std::string msgid;
    double ole = 0;
    ASSERT_EQ(person(0).engine.SendSingleText(msgid, ole, li.uid, "收到了吗"), 0);
    ASSERT_TRUE(waitLong([&] { return li.events.count(1, 0) == 1; }));
    EXPECT_EQ(li.events.count(1, 7), 0u);
    EXPECT_EQ(RemovalNotices(li, room.roomid), 1);
    EXPECT_EQ(li.storedRoom(room.roomid).roomstate, RoomState::Removed);
}

}  // namespace rooms_across_sign_ins
