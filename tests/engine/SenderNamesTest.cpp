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
        // Only 赵六 is known to the directory; 3099 and 3098 are accounts
        // nobody here names.
        for (const auto& person : {std::make_pair(1001, "甲"), std::make_pair(3097, "赵六")}) {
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
    RoomUserList list;
    list.roomid = kRoom;
    list.roomsrv = kRoomJid;
    for (const auto& c : cases) {
        RoomUserInfo member;
        member.roomid = kRoom;
        member.uid = c.uid;
        member.jid = std::string(c.uid) + "@lumo.im";
        member.name = *c.nick ? c.nick : c.uid;
        member.state = "1";
        list.members.push_back(member);
    }
    engine.OnRecvRoomMembers(&list);

    for (const auto& c : cases) {
        const std::string uid = c.uid;
        Receive("<message type='groupchat' id='room-" + uid + "' from='" + kRoomJid + "/" + c.nick + "' to='" + kOwn +
                "'><body>房间里的话</body>" + NickOf(c.nick) +
                "<addresses xmlns='http://jabber.org/protocol/address'><address type='ofrom' jid='" + uid +
                "@lumo.im'/></addresses></message>");
        Receive("<message type='chat' id='single-" + uid + "' from='" + uid + "@lumo.im/phone' to='" + kOwn +
                "'><body>一对一的话</body>" + NickOf(c.nick) + "</message>");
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
}
