// Bursts of room and one-to-one texts between three people on a real
// Prosody, with the directory double answering who a uid is: each engine
// asks the directory about a person once while it is signed in, never about
// its own user, and forgets the answers when it signs out.

#include <gtest/gtest.h>

#include <csignal>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/CSLMWork.h"
#include "foundation/CSHttpClient.h"
#include "support/EngineFixture.h"

namespace {

using Account = lumo::testing::EngineAccount;

class DirectoryBurstOverProsody : public ::testing::Test, protected lumo::testing::EngineFixture {
protected:
    DirectoryBurstOverProsody() : EngineFixture({/*directory=*/true}) {}

    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN);
        for (Account* account : {&a, &b, &c})
            ASSERT_NO_FATAL_FAILURE(addPerson(account->uid, account->name));
        ASSERT_NO_FATAL_FAILURE(start());
        for (Account* account : {&a, &b, &c})
            ASSERT_NO_FATAL_FAILURE(prepare(*account, "burst" + account->uid));
    }

    void TearDown() override
    {
        directory.releaseAll();
        for (Account* account : {&a, &b, &c})
            stop(*account);
        CSHttpClient::SetLeastPostTimeout(0);
    }

    // The person as a complete friend row, number included.
    RosterInfo completeFriendOf(const Account& person) const
    {
        RosterInfo row = friendOf(person);
        row.mobile = "1390000" + person.uid;
        return row;
    }

    // All three signed in, B everyone's friend and C a stranger to A, with
    // the directory's next answer about a person held (a held answer holds
    // its request until it is released).
    void connectWithCAStrangerToA()
    {
        CSHttpClient::SetLeastPostTimeout(120000);
        a.engine.Caches().SetRosterList({completeFriendOf(b)});
        b.engine.Caches().SetRosterList({completeFriendOf(a), completeFriendOf(c)});
        c.engine.Caches().SetRosterList({completeFriendOf(a), completeFriendOf(b)});
        for (Account* account : {&a, &b, &c})
            connect(*account);
        directory.holdNext("user/get_userinfo");
    }

    std::string SendRoom(Account& from, const RoomInfo& room, const std::string& body)
    {
        std::string msgid;
        double ole = 0;
        RoomInfo listed;
        from.engine.SessionList().GetRoom(room.roomid, listed);
        const std::string jid = listed.roomsrv.empty() ? server.roomJid(room.roomid) : listed.roomsrv;
        EXPECT_EQ(from.engine.SendRoomText(msgid, ole, room.roomid, jid, body), 0);
        return msgid;
    }

    std::string SendSingle(Account& from, const Account& to, const std::string& body)
    {
        std::string msgid;
        double ole = 0;
        EXPECT_EQ(from.engine.SendSingleText(msgid, ole, to.uid, body), 0);
        return msgid;
    }

    // get_userinfo requests by (asker, person asked about).
    std::map<std::pair<int, int>, int> ProfileRequests()
    {
        std::map<std::pair<int, int>, int> asked;
        for (const auto& request : directory.received()) {
            if (request.name != "user/get_userinfo")
                continue;
            const Json::Value& raw = request.json["rawdata"];
            ++asked[{raw["passport"]["uid"].asInt(), raw["uid"].asInt()}];
        }
        return asked;
    }

    Account a{"10001", "王五"};
    Account b{"10002", "张"};
    Account c{"10003", "赵"};  // last by pinyin once named, first while listed under his number
};

}  // namespace

TEST_F(DirectoryBurstOverProsody, ABurstAsksOncePerPersonAndNeverForTheUser)
{
    // A knows both completely; B knows A without a number; C knows nobody.
    a.engine.Caches().SetRosterList({completeFriendOf(b), completeFriendOf(c)});
    b.engine.Caches().SetRosterList({friendOf(a)});
    for (Account* account : {&a, &b, &c})
        connect(*account);
    RoomInfo room;
    a.engine.CreateRoom(&room, {"10001", "10002", "10003"}, {}, {});
    const std::string roomJid = server.roomJid(room.roomid);
    ASSERT_TRUE(waitLong([&] {
        RoomInfo listed;
        return a.engine.SessionList().GetRoom(room.roomid, listed) && listed.roomsrv == roomJid &&
               b.storedMembers(room.roomid) == 3 && c.storedMembers(room.roomid) == 3;
    }));

    constexpr int kBurst = 150;
    std::vector<std::string> roomTexts;
    std::vector<std::pair<Account*, std::string>> singles;
    for (int i = 0; i < kBurst; ++i) {
        roomTexts.push_back(SendRoom(a, room, "a " + std::to_string(i)));
        roomTexts.push_back(SendRoom(b, room, "b " + std::to_string(i)));
        singles.emplace_back(&b, SendSingle(a, b, "to b " + std::to_string(i)));
        singles.emplace_back(&a, SendSingle(b, a, "to a " + std::to_string(i)));
    }
    for (const std::string& id : roomTexts) {
        ASSERT_TRUE(waitLong([&] { return c.storedMsg(id).msgid == id; })) << id;
        // Every sender's own echo is in too.
        ASSERT_TRUE(waitLong([&] { return a.storedMsg(id).msgid == id && b.storedMsg(id).msgid == id; })) << id;
    }
    for (const auto& single : singles)
        ASSERT_TRUE(waitLong([&] { return single.first->storedMsg(single.second).msgid == single.second; }));

    // B asks once about A (its row has no number) and once about C (the
    // room's member list names him), C once about each of the others; A's
    // rows are complete; nobody asks about himself.
    const std::map<std::pair<int, int>, int> expected{
        {{10002, 10001}, 1}, {{10002, 10003}, 1}, {{10003, 10001}, 1}, {{10003, 10002}, 1}};
    EXPECT_EQ(ProfileRequests(), expected);

    EXPECT_EQ(c.engine.Details().RememberedAnswers(), 2u);
    c.engine.Logout(LogoutKind::SwitchUser);
    EXPECT_EQ(c.engine.Details().RememberedAnswers(), 0u);
    RoomUserInfo afterSignOut;
    c.engine.FillContactInfo(a.uid, afterSignOut);
    EXPECT_EQ(c.engine.Details().RememberedAnswers(), 0u) << "nothing is kept between accounts";
}

// A stranger's texts while the directory holds the answer about him: a
// friend's text behind them is stored at once, the stranger's too (his room
// text shown as a member's), and the stranger is asked about once; once the
// directory answers, his next text carries his name.
TEST_F(DirectoryBurstOverProsody, AFriendsTextNeverWaitsForTheDirectory)
{
    // Held from the start: the room's member list asks about the stranger too.
    connectWithCAStrangerToA();
    RoomInfo room;
    a.engine.CreateRoom(&room, {"10001", "10002", "10003"}, {}, {});
    ASSERT_TRUE(waitLong([&] {
        RoomInfo listed;
        return a.engine.SessionList().GetRoom(room.roomid, listed) && listed.roomsrv == server.roomJid(room.roomid) &&
               b.storedMembers(room.roomid) == 3 && c.storedMembers(room.roomid) == 3;
    }));

    const std::string first = SendSingle(c, a, "who am I");
    ASSERT_TRUE(directory.waitHeld());
    const std::string inRoom = SendRoom(c, room, "hello room");
    const std::string second = SendSingle(c, a, "still me");
    const std::string fromFriend = SendSingle(b, a, "a friend");
    ASSERT_TRUE(waitLong([&] { return a.storedMsg(fromFriend).msgid == fromFriend; }));
    EXPECT_EQ(a.storedMsg(fromFriend).sendnick, b.name);
    // The stranger's texts may come after the friend's: two senders.
    for (const std::string& id : {first, second, inRoom})
        EXPECT_TRUE(waitLong([&] { return a.storedMsg(id).msgid == id; })) << id;
    EXPECT_TRUE(waitLong([&] { return a.events.roomChats(inRoom).size() == 1; })) << "shown as a member's";

    directory.release();
    ASSERT_TRUE(waitLong([&] { return a.engine.Details().RememberedAnswers() == 1; }));
    const std::string third = SendSingle(c, a, "named now");
    ASSERT_TRUE(waitLong([&] { return a.storedMsg(third).msgid == third; }));
    EXPECT_EQ(a.storedMsg(third).sendnick, c.name);
    const std::map<std::pair<int, int>, int> expected{{{10001, 10003}, 1}};
    EXPECT_EQ(ProfileRequests(), expected);
}

// A room joined while the directory holds the answer about a member nobody
// names: the members are listed at once, a friend's text after the join is
// stored while the answer is held, and the member's row and the room's name
// take his name once the directory answers, the row in its place by the
// name's pinyin.
TEST_F(DirectoryBurstOverProsody, ARoomJoinNeverWaitsForTheDirectoryAndTheNamesFollow)
{
    connectWithCAStrangerToA();

    RoomInfo room;
    b.engine.CreateRoom(&room, {"10001", "10002", "10003"}, {}, {});
    ASSERT_TRUE(waitLong([&] { return a.storedMembers(room.roomid) == 3; })) << "listed at once";
    ASSERT_TRUE(directory.waitHeld());
    const std::string fromFriend = SendSingle(b, a, "after the join");
    ASSERT_TRUE(waitLong([&] { return a.storedMsg(fromFriend).msgid == fromFriend; }));
    RoomUserInfo unnamed;
    ASSERT_TRUE(a.store.SelectRoomUser(room.roomid, c.uid, 0, unnamed));
    EXPECT_NE(unnamed.name, c.name) << "the directory has not answered yet";

    const size_t before = a.events.count(1, 16);
    directory.release();
    ASSERT_TRUE(waitLong([&] {
        RoomUserInfo named;
        return a.store.SelectRoomUser(room.roomid, c.uid, 0, named) && named.name == c.name;
    }));
    EXPECT_TRUE(waitLong([&] { return a.storedRoom(room.roomid).roomname.find(c.name) != std::string::npos; }))
        << a.storedRoom(room.roomid).roomname;
    EXPECT_TRUE(waitLong([&] { return a.events.count(1, 16) > before; })) << "the windows read the members again";
    std::list<RoomUserInfo> listed;
    ASSERT_TRUE(a.store.SelectRoomUsers(room.roomid, listed));
    std::vector<std::string> order;
    for (const RoomUserInfo& member : listed)
        order.push_back(member.uid + " " + member.pyqname);
    EXPECT_EQ(order, (std::vector<std::string>{a.uid + " wangwu", b.uid + " zhang", c.uid + " zhao"}));
}
