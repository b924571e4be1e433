#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <list>
#include <string>

#include "directory/CmsTestServer.h"
#include "engine/CSLMWork.h"
#include "engine/DirectoryAnswers.h"
#include "directory/CardJson.h"
#include "store/CSImDB.h"
#include "support/EngineFixture.h"

// Whom one account's engine shows another person under, as it fills its
// lines, conversation rows, room member rows and cards from what comes over
// a real Prosody: a colleague whose organisation and own profile name him
// differently goes under one name everywhere; a person the directory only
// learns during the sign-in is named at a message of his a while after.
namespace {

using Account = lumo::testing::EngineAccount;
using Clock = DirectoryAnswers::Clock;

class PersonNamesOverProsody : public ::testing::Test, protected lumo::testing::EngineFixture {
protected:
    PersonNamesOverProsody() : EngineFixture({/*directory=*/true}) {}

    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN);
        ASSERT_NO_FATAL_FAILURE(addPerson("10001", "王五"));
        ASSERT_NO_FATAL_FAILURE(addPerson("10003", "安然"));
        ASSERT_NO_FATAL_FAILURE(addPerson("10005", "新来的"));
        // 10005 signs up during the test: the directory does not know him yet.
        directory.fixture().userinfo.erase(10005);
        ASSERT_NO_FATAL_FAILURE(start());
        prepare(a, "names10001");
        prepare(c, "names10003");
        prepare(d, "names10005");
        a.engine.Details().Answers().SetClock([this] { return Clock::now() + skipped.load(); });
    }

    void TearDown() override
    {
        directory.releaseAll();
        for (Account* account : {&a, &c, &d})
            stop(*account);
    }

    // The directory requests made about the uid so far.
    int AskedAbout(int uid)
    {
        int n = 0;
        for (const auto& request : directory.received())
            n += request.name == "user/get_userinfo" && request.json["rawdata"]["uid"].asInt() == uid ? 1 : 0;
        return n;
    }

    MsgInfo StoredOnceThere(Account& account, const std::string& msgid)
    {
        MsgInfo stored;
        EXPECT_TRUE(waitLong([&] { return (stored = account.storedMsg(msgid)).msgid == msgid; })) << msgid;
        return stored;
    }

    std::string MemberName(Account& account, const std::string& roomid, const std::string& uid)
    {
        RoomUserInfo member;
        return account.store.SelectRoomUser(roomid, uid, 0, member) ? member.name : std::string();
    }

    std::string ListedName(Account& account, const std::string& roomid, const std::string& uid)
    {
        std::list<RoomUserInfo> members;
        account.engine.GetRoomMembers(roomid, members);
        for (const RoomUserInfo& member : members)
            if (member.uid == uid)
                return member.name;
        return std::string();
    }

    // A text of `from` in the room and one to `to`, each stored by `to`.
    std::pair<MsgInfo, MsgInfo> Texts(Account& from, Account& to, const RoomInfo& room, const std::string& body)
    {
        std::string inRoom;
        std::string single;
        double ole = 0;
        EXPECT_EQ(from.engine.SendRoomText(inRoom, ole, room.roomid, server.roomJid(room.roomid), body), 0);
        EXPECT_EQ(from.engine.SendSingleText(single, ole, to.uid, body), 0);
        return {StoredOnceThere(to, inRoom), StoredOnceThere(to, single)};
    }

    // A room `maker` made with `others`, once each of them has stored its members.
    RoomInfo MakeRoom(Account& maker, std::list<std::string> friends,
                      std::list<std::pair<std::string, std::string>> org, std::initializer_list<Account*> others)
    {
        RoomInfo room;
        maker.engine.CreateRoom(&room, std::move(friends), {}, std::move(org));
        for (Account* other : others)
            EXPECT_TRUE(waitLong([&] { return other->storedMembers(room.roomid) == 2; })) << other->uid;
        return room;
    }

    std::atomic<Clock::duration> skipped{Clock::duration::zero()};
    Account a{"10001", "王五"};
    Account c{"10003", "安然"};
    Account d{"10005", "新来的"};
};

}  // namespace

TEST_F(PersonNamesOverProsody, AColleagueGoesUnderTheOrganisationsNameInEveryPlace)
{
    CmsMemberInfoEx colleague;
    colleague.orgid = 7;
    colleague.grpid = 8;
    colleague.uid = 10003;
    colleague.name = "安经理";
    colleague.udata_realname = "安然";
    colleague.mobile = "13900010003";
    a.engine.Caches().SetMemberList({colleague});
    for (Account* account : {&a, &c})
        connect(*account);

    const RoomInfo room = MakeRoom(a, {"10001"}, {{"7", "10003"}}, {&c});
    EXPECT_EQ(MemberName(a, room.roomid, "10003"), "安经理") << "the new room's roster";

    const auto [inRoom, single] = Texts(c, a, room, "你好");
    EXPECT_EQ(inRoom.sendnick, "安经理") << "his line in the room";
    EXPECT_EQ(single.sendnick, "安经理") << "his line to the user";
    RoomInfo row;
    ASSERT_TRUE(waitLong([&] { return a.engine.SessionList().GetRoom("10003", row); }));
    EXPECT_EQ(row.roomname, "安经理") << "his conversation's row";
    EXPECT_EQ(a.storedRoom("10003").roomname, "安经理") << "the stored conversation";
    EXPECT_EQ(MemberName(a, room.roomid, "10003"), "安经理") << "the room's stored member list";
    EXPECT_EQ(ListedName(a, room.roomid, "10003"), "安经理") << "the room's member list";

    // He sends his own card under the name he gave himself.
    CardInfo own;
    own.type = 1;
    own.uid = "10003";
    own.jid = "10003@" + server.domain();
    own.name = "安然";
    own.orgid = 7;
    own.groupid = 8;
    std::string cardId;
    double ole = 0;
    ASSERT_EQ(c.engine.SendSingleCard(cardId, ole, "10001", own), 0);
    const MsgInfo cardLine = StoredOnceThere(a, cardId);
    CardInfo card;
    ASSERT_TRUE(CardJson::Read(cardLine.msgtype, cardLine.msgdata, &card)) << cardLine.msgdata;
    EXPECT_EQ(card.name, "安经理") << "his card as received";

    std::string orgName;
    std::list<std::string> admins;
    ASSERT_TRUE(a.engine.Details().GetMemberCard(7, 8, 10003, card, orgName, admins));
    EXPECT_EQ(card.name, "安经理") << "his member card";
    ASSERT_TRUE(a.engine.Details().GetInvitationCard(7, 8, 10003, card));
    EXPECT_EQ(card.name, "安经理") << "his invitation card";
    RoomUserInfo profile;
    a.engine.Details().FillContactInfo("10003", profile);
    EXPECT_EQ(profile.name, "安经理") << "his profile";
}

TEST_F(PersonNamesOverProsody, APersonTheDirectoryLearnsLateIsNamedAtHisNextMessageEverywhere)
{
    d.engine.Caches().SetRosterList({friendOf(a)});
    for (Account* account : {&a, &d})
        connect(*account);
    const RoomInfo room = MakeRoom(d, {"10005", "10001"}, {}, {&a});
    // The user's engine asked about him on hearing of the room's members.
    CmsMemberInfo remembered;
    ASSERT_TRUE(waitLong([&] { return a.engine.Details().Answers().Remembered(10005, remembered) == 1; }));
    EXPECT_EQ(remembered.name, "");
    EXPECT_EQ(MemberName(a, room.roomid, "10005"), "10005");
    const int askedFirst = AskedAbout(10005);
    EXPECT_GE(askedFirst, 1);

    // He writes: shown by his number, and the directory is not asked again.
    const auto [firstInRoom, firstSingle] = Texts(d, a, room, "大家好");
    EXPECT_EQ(firstInRoom.sendnick, "10005");
    EXPECT_EQ(firstSingle.sendnick, "10005");
    EXPECT_EQ(AskedAbout(10005), askedFirst) << "a fresh answer stands";

    // He registers; a while later he writes again, and the directory's
    // answer, held until then, names him.
    Json::Value info(Json::objectValue);
    info["uid"] = 10005;
    info["realname"] = "新来的";
    directory.setUserinfo(10005, info);
    skipped.store(DirectoryAnswers::kNamelessFor);
    const size_t before = a.events.size();
    directory.holdNext("user/get_userinfo");
    std::string trigger;
    double ole = 0;
    ASSERT_EQ(d.engine.SendSingleText(trigger, ole, "10001", "又是我"), 0);
    ASSERT_TRUE(directory.waitHeld());
    EXPECT_EQ(directory.last().json["rawdata"]["uid"].asInt(), 10005);
    directory.release();
    auto told = [&] {
        for (const auto& seen : a.events.since(before))
            if (seen.category == 1 && seen.kind == 17 && seen.texts == std::vector<std::string>{"10005", "新来的"})
                return true;
        return false;
    };
    ASSERT_TRUE(waitLong(told)) << "the windows are told his name";
    EXPECT_EQ(AskedAbout(10005), askedFirst + 1);

    RoomInfo row;
    ASSERT_TRUE(a.engine.SessionList().GetRoom("10005", row));
    EXPECT_EQ(row.roomname, "新来的") << "his conversation's row";
    EXPECT_TRUE(waitLong([&] { return a.storedRoom("10005").roomname == "新来的"; })) << "the stored conversation";
    EXPECT_TRUE(waitLong([&] { return MemberName(a, room.roomid, "10005") == "新来的"; }))
        << "the room's stored member list";
    EXPECT_EQ(ListedName(a, room.roomid, "10005"), "新来的") << "the room's member list";

    const auto [laterInRoom, laterSingle] = Texts(d, a, room, "记住我了吗");
    EXPECT_EQ(laterInRoom.sendnick, "新来的") << "his later line in the room";
    EXPECT_EQ(laterSingle.sendnick, "新来的") << "his later line to the user";
}
