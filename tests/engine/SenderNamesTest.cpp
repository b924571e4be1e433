#include <gtest/gtest.h>

#include <csignal>
#include <list>
#include <string>

#include "chat/RecordingIMClient.h"
#include "chatcore/StanzaReader.h"
#include "directory/CardJson.h"
#include "directory/CmsTestServer.h"
#include "engine/CMsgEvents.h"
#include "engine/CSLMWork.h"
#include "foundation/CSHttpClient.h"
#include "store/CSImDB.h"
#include "support/EngineFixture.h"
#include "support/TempDir.h"
#include "EngineTestSupport.h"
#include "RecordingChat.h"

// Whom a line, a conversation, a member row and a card are shown under: the
// name the user knows for the sender (a friend's, a colleague's, the
// directory's), else his number; never a nick the sender wrote. Stanzas go
// through the reader and the adapter into the engine over its real store,
// with the directory double answering for the people it knows.
namespace {

using lumo::testing::CmsTestServer;
using lumo::testing::RecordingClientFactory;
using lumo::testing::RecordingIMClient;

const std::string kOwn = "1001@lumo.im/pc";
const std::string kRoom = "0a1b2c3d4e5f60718293a4b5c6d7e8f9";
const std::string kRoomJid = kRoom + "@conference.lumo.im";

class SenderNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN);
        CSHttpClient::SetCaFile(directory.caFile());
        // Only 赵六 and 孙七 are known to the directory; 3099 and 3098 are
        // accounts nobody here names.
        for (const auto& person :
             {std::make_pair(1001, "甲"), std::make_pair(3097, "赵六"), std::make_pair(3096, "孙七")}) {
            Json::Value info(Json::objectValue);
            info["uid"] = person.first;
            info["realname"] = person.second;
            directory.fixture().userinfo[person.first] = info;
        }
        ASSERT_TRUE(store.Init("sendernames"));
        ASSERT_TRUE(engine.RpcTable().LoadFile(lumo::testing::sourceDir() + "/config/cms.rpc.json"));
        ASSERT_TRUE(engine.RpcTable().Parse());
        ASSERT_TRUE(engine.CmsClient().Init(&engine.RpcTable()));
        ASSERT_TRUE(engine.CmsClient().SetUrl(directory.url()));
        LoginPassport passport;
        passport.uid = "1001";
        passport.token = "tok-1001";
        passport.expires = "86400";
        engine.Account().SetLoginPassport(passport);
        engine.Account().SetImDomain("lumo.im");
        engine.Account().SetOwnUid(1001);
        UserInfo own;
        own.uid = "1001";
        own.jid = "1001@lumo.im";
        own.displayName = "甲";
        engine.Account().SetOwnInfo(own);

        RosterInfo friendItem;
        friendItem.uid = "1002";
        friendItem.jid = "1002@lumo.im";
        friendItem.displayname = "张伟";
        friendItem.mobile = "13900001002";
        friendItem.sub = "both";
        engine.Caches().SetRosterList({friendItem});
        CmsMemberInfoEx colleague;
        colleague.orgid = 7;
        colleague.grpid = 8;
        colleague.uid = 1003;
        colleague.name = "李娜";
        colleague.udata_realname = "李娜";
        colleague.mobile = "13900001003";
        engine.Caches().SetMemberList({colleague});

        ASSERT_NO_FATAL_FAILURE(enginetest::chatThroughRecorder(engine, factory, client));
        engine.AddEventListener(&events);
        ASSERT_TRUE(engine.CreateSendMsgThread());
        ASSERT_TRUE(engine.CreateRecvMsgThread());
        ASSERT_TRUE(engine.CreateRecvPeerReadThread());

        // The directory has answered about 赵六 before his texts come: the
        // receive path never waits for it.
        RoomUserInfo answered;
        ASSERT_TRUE(engine.Details().FillContactInfo("3097", answered));
        ASSERT_EQ(answered.name, "赵六");

        RoomInfo room;
        room.roomid = kRoom;
        room.roomsrv = kRoomJid;
        room.roomtype = ROOMTYPE_GROUP;
        room.roomstate = RoomState::Active;
        std::list<RoomUserInfo> none;
        ASSERT_TRUE(store.InsertRoomWithUsers(room, none));
    }

    void TearDown() override
    {
        engine.StopThreads();
        engine.Thread(ThreadPoster::SendMsgThread).join();
        engine.Thread(ThreadPoster::RecvMsgThread).join();
        engine.Thread(ThreadPoster::RecvPeerReadThread).join();
        engine.RemoveEventListener(&events);
    }

    // A stanza as the server hands it to the account.
    void Receive(const std::string& xml)
    {
        chatcore::IMEvent* event = chatcore::StanzaReader(kOwn).Read(xml);
        ASSERT_NE(event, nullptr) << xml;
        client->Inject(event);
    }

    static std::string NickOf(const std::string& nick)
    {
        return nick.empty() ? std::string() : "<nick xmlns='http://jabber.org/protocol/nick'>" + nick + "</nick>";
    }

    // A member's text in the room, one to him and a bulletin of his to
    // organisation 7, each with `id` after its kind and written under `nick`.
    void ReceiveTexts(const std::string& uid, const std::string& nick, const std::string& id)
    {
        Receive("<message type='groupchat' id='room-" + id + "' from='" + kRoomJid + "/" + nick + "' to='" + kOwn +
                "'><body>房间里的话</body>" + NickOf(nick) +
                "<addresses xmlns='http://jabber.org/protocol/address'><address type='ofrom' jid='" + uid +
                "@lumo.im'/></addresses></message>");
        Receive("<message type='chat' id='single-" + id + "' from='" + uid + "@lumo.im/phone' to='" + kOwn +
                "'><body>一对一的话</body>" + NickOf(nick) + "</message>");
        Receive("<message type='chat' id='bulletin-" + id + "' from='bulletin.lumo.im' to='" + kOwn +
                "'><bulletin xmlns='com.lumo.notification'><orgCode>7</orgCode><orgName>研发部</orgName></bulletin>" +
                NickOf(nick) + "<body>公告</body>" +
                "<addresses xmlns='http://jabber.org/protocol/address'><address type='ofrom' jid='" + uid +
                "@lumo.im'/></addresses></message>");
    }

    // The stored message of that id, once it is stored.
    MsgInfo StoredOnceThere(const std::string& msgid)
    {
        MsgInfo stored;
        EXPECT_TRUE(enginetest::waitFor([&] {
            stored = MsgInfo();
            return store.SelectMsgById(msgid, stored) && stored.msgid == msgid;
        })) << msgid;
        return stored;
    }

    // The room's member list, naming each uid with the nick he joined under.
    void ListMembers(const std::list<std::pair<std::string, std::string>>& uidAndNick)
    {
        RoomUserList list;
        list.roomid = kRoom;
        list.roomsrv = kRoomJid;
        for (const auto& [uid, nick] : uidAndNick) {
            RoomUserInfo member;
            member.roomid = kRoom;
            member.uid = uid;
            member.jid = uid + "@lumo.im";
            member.name = nick.empty() ? uid : nick;
            member.state = "1";
            list.members.push_back(member);
        }
        engine.OnRecvRoomMembers(&list);
    }

    CmsTestServer directory;
    CSImDB store;
    CSLMWork engine{lumo::testing::storesWithMessages(store)};
    RecordingClientFactory factory;
    RecordingIMClient* client = nullptr;
    lumo::testing::EngineEvents events;
};

}  // namespace

TEST_F(SenderNames, EverySenderIsShownUnderTheNameTheUserKnowsOrHisNumber)
{
    const struct {
        const char* who;
        const char* uid;
        const char* nick;   // what the sender writes, as room nick and in each text
        const char* shown;  // in the line, the row, the member list and a card
    } cases[] = {
        {"friend", "1002", "王芳", "张伟"},
        {"colleague", "1003", "", "李娜"},
        {"named by the directory", "3097", "张伟", "赵六"},
        {"stranger writing a member's name", "3099", "王芳", "3099"},
        {"stranger writing nothing", "3098", "", "3098"},
    };

    // The room's member list names each person with the nick he joined under.
    std::list<std::pair<std::string, std::string>> members;
    for (const auto& c : cases)
        members.emplace_back(c.uid, c.nick);
    ListMembers(members);

    for (const auto& c : cases) {
        const std::string uid = c.uid;
        ReceiveTexts(uid, c.nick, uid);
        // His card, sent by the friend.
        Receive("<message type='chat' id='card-" + uid + "' from='1002@lumo.im/phone' to='" + kOwn +
                "'><body/><card xmlns='urn:lumo:card' type='friend' jid='" + uid + "@lumo.im' name='" + c.nick +
                "'/></message>");
    }

    for (const auto& c : cases) {
        SCOPED_TRACE(c.who);
        const std::string uid = c.uid;
        ASSERT_TRUE(enginetest::waitFor([&] { return !events.roomChats("room-" + uid).empty(); }));
        EXPECT_EQ(events.roomChats("room-" + uid).front().msg.sendnick, c.shown) << "the room line";
        MsgInfo stored;
        ASSERT_TRUE(store.SelectMsgById("room-" + uid, stored));
        EXPECT_EQ(stored.fromuid, uid);
        EXPECT_EQ(stored.sendnick, c.shown) << "the stored room line";

        auto storedAs = [&](const std::string& msgid) {
            return enginetest::waitFor([&] {
                stored = MsgInfo();
                return store.SelectMsgById(msgid, stored) && stored.msgid == msgid;
            });
        };
        ASSERT_TRUE(storedAs("single-" + uid));
        EXPECT_EQ(stored.sendnick, c.shown) << "the stored one-to-one line";
        ASSERT_TRUE(storedAs("bulletin-" + uid));
        EXPECT_EQ(stored.fromuid, uid);
        EXPECT_EQ(stored.sendnick, c.shown) << "the stored bulletin";
        RoomInfo row;
        ASSERT_TRUE(enginetest::waitFor([&] { return engine.SessionList().GetRoom(uid, row); }));
        EXPECT_EQ(row.roomname, c.shown) << "the conversation's row";

        RoomUserInfo member;
        ASSERT_TRUE(store.SelectRoomUser(kRoom, uid, 0, member));
        EXPECT_EQ(member.name, c.shown) << "the member list";

        ASSERT_TRUE(storedAs("card-" + uid));
        CardInfo card;
        ASSERT_TRUE(CardJson::Read(stored.msgtype, stored.msgdata, &card)) << stored.msgdata;
        EXPECT_EQ(card.uid, uid);
        EXPECT_EQ(card.name, c.shown) << "his card";

        RoomUserInfo profile;
        engine.Details().FillContactInfo(uid, profile);
        EXPECT_EQ(profile.name, c.shown) << "his profile";
        if (uid == "3099" || uid == "3098") {
            EXPECT_EQ(profile.sex, "") << "nobody gave one";
        }
    }

    // Each leaves the room: the notice names him as his lines do.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who);
        const std::string uid = c.uid;
        engine.OnSomeoneLeaveRoom("leave-" + uid, kRoomJid, kRoom, kOwn, uid + "@lumo.im", uid + "@lumo.im");
        const MsgInfo notice = StoredOnceThere("leave-" + uid);
        EXPECT_EQ(notice.msgtype, MSG_ROOM_LEAVE_NOTICE);
        EXPECT_EQ(notice.msgdata, std::string(c.shown) + "离开了房间");
        EXPECT_EQ(notice.sendnick, c.shown) << "who took him out: himself";
    }
}

// A person nobody named at his first texts (the directory's answer still
// out, or no answer at all) and named afterwards (the answer comes, he
// becomes a friend) is shown under his name everywhere: his conversation's
// row, the stored conversation, the room's member row and his later lines.
// Each step waits for what it checks: the held answer, the name's event, the
// stored row.
TEST_F(SenderNames, APersonNamedAfterHisFirstTextsWearsTheNameEverywhere)
{
    const struct {
        const char* how;
        const char* uid;
        const char* name;
        bool byDirectory;  // else by a friendship (a roster push)
    } cases[] = {
        {"the directory answers late", "3096", "孙七", true},
        {"a stranger becomes a friend", "3099", "王五", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        const std::string uid = c.uid;
        if (c.byDirectory)
            directory.holdNext("user/get_userinfo");
        ListMembers({{uid, "王芳"}});
        ReceiveTexts(uid, "王芳", uid + "-first");
        if (c.byDirectory) {
            ASSERT_TRUE(directory.waitHeld());
        }
        for (const char* kind : {"room-", "single-", "bulletin-"})
            EXPECT_EQ(StoredOnceThere(kind + uid + "-first").sendnick, uid) << kind << " nobody named him yet";
        RoomInfo row;
        ASSERT_TRUE(enginetest::waitFor([&] { return engine.SessionList().GetRoom(uid, row); }));
        ASSERT_EQ(row.roomname, uid);

        const size_t before = events.size();
        if (c.byDirectory) {
            directory.release();
        } else {
            RosterInfo item;
            item.uid = uid;
            item.jid = uid + "@lumo.im";
            item.displayname = c.name;
            item.sub = "both";
            engine.Roster().MergeRosterPush(item);
        }
        auto told = [&] {
            for (const auto& seen : events.since(before))
                if (seen.category == 1 && seen.kind == 17 && seen.texts == std::vector<std::string>{uid, c.name})
                    return true;
            return false;
        };
        ASSERT_TRUE(enginetest::waitFor(told)) << "the windows are told his name";
        ASSERT_TRUE(engine.SessionList().GetRoom(uid, row));
        EXPECT_EQ(row.roomname, c.name) << "his conversation's row";
        RoomInfo stored;
        ASSERT_TRUE(store.SelectRoom(uid, stored));
        EXPECT_EQ(stored.roomname, c.name) << "the stored conversation";
        RoomUserInfo member;
        EXPECT_TRUE(enginetest::waitFor([&] {
            member = RoomUserInfo();
            return store.SelectRoomUser(kRoom, uid, 0, member) && member.name == c.name;
        })) << "the room's member row: "
            << member.name;

        ReceiveTexts(uid, "王芳", uid + "-later");
        for (const char* kind : {"room-", "single-", "bulletin-"})
            EXPECT_EQ(StoredOnceThere(kind + uid + "-later").sendnick, c.name) << kind << " his later lines";
    }
}

// A read receipt speaks for the person on the user's chat domain who sent
// it, about his own conversation: one from 1002 of another domain, from a
// service's address, or from another person naming a message to 1002 marks
// nothing. A receipt from 1003 about his own conversation, behind them on
// the same thread, says when they have all been handled; 1002's own marks.
TEST_F(SenderNames, AReadReceiptCountsOnlyFromThePersonTheMessageWentTo)
{
    auto own = [&](const std::string& msgid, const std::string& peer) {
        MsgInfo msg;
        msg.msgid = msgid;
        msg.msgtype = MSG_SINGLE_TEXT;
        msg.roomid = peer;
        msg.touid = peer;
        msg.tojid = peer + "@lumo.im";
        msg.fromuid = "1001";
        msg.fromjid = "1001@lumo.im";
        msg.msgstate = MSGSTATE_SENDING;
        msg.msgdata = "给" + peer;
        msg.msgdate = "2026-12-15 08:00:00";
        ASSERT_TRUE(store.InsertMsg(&msg));
    };
    own("to-1002", "1002");
    own("to-1003", "1003");
    auto read = [&](const std::string& from, const std::string& msgid) {
        Receive("<message id='r-" + msgid + "' from='" + from + "' to='" + kOwn +
                "'><received xmlns='urn:lumo:read:client' id='" + msgid + "'/></message>");
    };
    const char* nobody[] = {
        "1002@evil.example/phone",  // another domain's 1002
        "1002@pubsub.lumo.im",      // the publication service
        "bulletin.lumo.im",         // the bulletin service
        "1002@bulletin.lumo.im/x",  // an address of it
        "1002@conference.lumo.im/王芳",
        "3099@lumo.im/phone",  // another person, naming a message to 1002
    };
    for (const char* from : nobody)
        read(from, "to-1002");
    read("1003@lumo.im/phone", "to-1003");
    ASSERT_TRUE(enginetest::waitFor([&] { return StoredOnceThere("to-1003").msgstate == MSGSTATE_CONFIRMED; }));
    EXPECT_EQ(StoredOnceThere("to-1002").msgstate, MSGSTATE_SENDING);
    EXPECT_EQ(StoredOnceThere("to-1002").tellpeerread, 0);
    for (const auto& seen : events.of(1, 13))
        EXPECT_NE(seen.msg.roomid, "1002") << "told as read by " << seen.msg.fromjid;

    read("1002@lumo.im/phone", "to-1002");
    EXPECT_TRUE(enginetest::waitFor([&] { return StoredOnceThere("to-1002").msgstate == MSGSTATE_CONFIRMED; }));
}
