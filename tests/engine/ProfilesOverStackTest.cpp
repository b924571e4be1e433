#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "chat/CSChatConfig.h"
#include "chat/StandardXmppClient.h"
#include "chatcore/StanzaReader.h"
#include "chatcore/XmppIMClient.h"
#include "directory/CmsTestServer.h"
#include "engine/CMsgEvents.h"
#include "engine/CSLMWork.h"
#include "fileserver/FileServer.h"
#include "foundation/CSHttpClient.h"
#include "foundation/PathUtil.h"
#include "prosody/ProsodyServer.h"
#include "stack/LocalStack.h"
#include "store/CSCmsDB.h"
#include "store/CSHkDB.h"
#include "store/CSImDB.h"
#include "store/CSRstDB.h"
#include "store/CSUhaDB.h"
#include "support/EngineFixture.h"
#include "support/TempDir.h"

#include "EngineTestSupport.h"

// People of the local stack as the client meets them: engines signed in with
// the directory's chat credentials, on the stack's servers with the
// settings the stack hands the client. (A named namespace: the test files of
// this folder are compiled in batches.)
namespace profiles_over_stack {

using lumo::testing::LocalStack;

// One person, with stores of their own and an engine that a test can end
// and start again on them, as the client restarts.
struct Person {
    Person(int id, std::string number, std::string person)
        : uid(std::to_string(id)), mobile(std::move(number)), name(std::move(person))
    {}
    ~Person() { end(); }

    // Signs out and ends the engine, its threads and the chat client's
    // included; the stores stay.
    void end()
    {
        if (!engine)
            return;
        engine->ImLogic().Logout();
        engine->Stop();
        engine->RemoveEventListener(&events);
        engine.reset();
    }

    EngineStores stores()
    {
        EngineStores own = EngineStores::Process();
        own.im = &im;
        own.hk = &hk;
        own.uha = &uha;
        own.rst = &rst;
        own.cms = &cms;
        return own;
    }
    RosterInfo cached(const std::string& contactUid)
    {
        RosterInfo item;
        engine->FindRosterItem(contactUid, item);
        return item;
    }
    RosterInfo stored(const std::string& contactUid)
    {
        RosterInfo item;
        rst.SelectRosterByUid(std::stoi(contactUid), item);
        return item;
    }

    std::string uid;
    std::string mobile;
    std::string name;
    CSImDB im;
    CSHkDB hk;
    CSUhaDB uha;
    CSRstDB rst;
    CSCmsDB cms;
    // Before the engine, whose threads tell it until the engine ends.
    lumo::testing::EngineEvents events;
    std::unique_ptr<CSLMWork> engine;
};

class ProfilesOverStack : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN);
        std::string error;
        ASSERT_TRUE(stack.start(&error)) << error;
        auto settings = stack.settings();
        CSHttpClient::SetCaFile(stack.caFile());
        chatcore::XmppIMClient::SetDefaultCaFile(stack.caFile());
        CSChatConfig::SetPubsubService(settings["pubsub_service"]);
        CSChatConfig::SetBulletinService(settings["bulletin_service"]);
        CSChatConfig::SetRoomService(settings["room_service"]);
    }

    void TearDown() override
    {
        CSChatConfig::SetPubsubService(kDefaultPubsub);
        CSChatConfig::SetBulletinService(kDefaultBulletin);
        CSChatConfig::SetRoomService("");
        CSHttpClient::SetCaFile("");
    }

    // Someone of the stack on a standard XMPP client, writing what the test
    // gives it as it is.
    std::unique_ptr<lumo::testing::StandardXmppClient> standardClient(int uid)
    {
        auto client = std::make_unique<lumo::testing::StandardXmppClient>(
            lumo::testing::StandardXmppClient::SignIn{stack.chat().jid(std::to_string(uid)) + "/std",
                                                      stack.chatCredential(uid), stack.chat().host(),
                                                      stack.chat().port(), stack.caFile()},
            std::chrono::minutes(1));
        if (!client->connect()) {
            ADD_FAILURE() << uid << " did not sign in";
            return nullptr;
        }
        return client;
    }

    // The person's engine on the stack, signed in to chat.
    void begin(Person& person)
    {
        person.engine = std::make_unique<CSLMWork>(person.stores());
        CSLMWork& engine = *person.engine;
        ASSERT_TRUE(engine.RpcTable().LoadFile(lumo::testing::sourceDir() + "/config/cms.rpc.json"));
        ASSERT_TRUE(engine.RpcTable().Parse());
        ASSERT_TRUE(engine.CmsClient().Init(&engine.RpcTable()));
        ASSERT_TRUE(engine.CmsClient().SetUrl(stack.directory().url()));
        ASSERT_TRUE(engine.SetPhone(person.mobile));
        engine.Account().SetImDomain(stack.chat().domain());
        engine.Account().SetOwnUid(std::stoi(person.uid));
        CmsAllocation file;
        file.resource_type = "com.lumo.resource.file";
        file.host = stack.files().host();
        file.port = stack.files().port();
        engine.Account().SetServerResources({file});
        // What the sign-in knows before chat: the directory's name, no
        // signature.
        UserInfo own;
        own.uid = person.uid;
        own.jid = stack.chat().jid(person.uid);
        own.displayName = person.name;
        engine.Account().SetOwnInfo(own);
        engine.SetOffline(true);
        ASSERT_EQ(engine.ImLogic().Init(true), 0);
        engine.ImLogic().SetSink(&engine);
        engine.AddEventListener(&person.events);
        ASSERT_TRUE(engine.CreateSendMsgThread());
        ASSERT_TRUE(engine.CreateRecvMsgThread());
        ASSERT_TRUE(engine.CreateRecvPeerReadThread());
        ASSERT_TRUE(engine.CreateRosterCompareThread());
        const std::string credential = stack.chatCredential(std::stoi(person.uid));
        ASSERT_EQ(engine.ImLogic().SetAccount(stack.chat().jid(person.uid).c_str(), credential.c_str(), "pc_t"), 0);
        engine.ImLogic().Connect(stack.chat().host().c_str(), stack.chat().port());
        ASSERT_TRUE(waitLong([&] { return !engine.IsOffline(); }));
    }

    bool waitLong(const std::function<bool()>& done)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    static constexpr const char* kDefaultPubsub = "pubsub.lumo.im";
    static constexpr const char* kDefaultBulletin = "bulletin.lumo.im";
    LocalStack stack;
};

// Someone who signs up during the run is named in the rosters of the people
// they befriend, with the pinyin the search finds them by, as the people the
// directory started with are.
TEST_F(ProfilesOverStack, ASignedUpPersonIsNamedInTheRostersOfTheirFriends)
{
    Person wang{2002, "13800138002", "王芳"};
    ASSERT_NO_FATAL_FAILURE(begin(wang));

    Person sun{0, "13900139000", "孙新"};
    CmsLoginParams signup;
    signup.mobile = sun.mobile;
    signup.realname = sun.name;
    signup.validid = 1;
    signup.validcode = LocalStack::smsCode();
    unsigned uid = 0;
    std::string passwd;
    std::string errorText;
    int code = 0;
    ASSERT_TRUE(wang.engine->CmsClient().Signup(signup, &uid, &passwd, &errorText, &code)) << errorText;
    sun.uid = std::to_string(uid);
    ASSERT_NO_FATAL_FAILURE(begin(sun));

    ASSERT_EQ(sun.engine->AddFriend(wang.uid, "我是孙新"), 0);
    std::list<SubAskData> asks;
    ASSERT_TRUE(waitLong([&] { return wang.engine->GetSubAskList(asks) && asks.size() == 1; }));
    ASSERT_EQ(wang.engine->AgreeFriend(sun.uid), 0);
    ASSERT_TRUE(waitLong([&] { return wang.cached(sun.uid).sub == "both" && sun.cached(wang.uid).sub == "both"; }));

    for (const RosterInfo& item : {wang.cached(sun.uid), wang.stored(sun.uid)}) {
        EXPECT_EQ(item.displayname, "孙新");
        EXPECT_EQ(item.zmpyq, "sunxin");
        EXPECT_EQ(item.zmpyf, "sx");
    }
    EXPECT_EQ(sun.cached(wang.uid).displayname, "王芳");
}

// A new signature and picture reach a friend signed in at the time, and the
// person's own signature comes back when the client starts again.
TEST_F(ProfilesOverStack, ASignatureAndPictureReachFriendsAndTheOwnSignatureOutlivesARestart)
{
    Person zhang{2001, "13800138001", "张伟"};
    Person wang{2002, "13800138002", "王芳"};
    ASSERT_NO_FATAL_FAILURE(begin(zhang));
    ASSERT_NO_FATAL_FAILURE(begin(wang));
    ASSERT_TRUE(waitLong([&] { return wang.cached(zhang.uid).sub == "both"; }));
    EXPECT_EQ(wang.cached(zhang.uid).remark, "客户第一") << "the directory's signature";

    zhang.engine->SetMySignature("今天签了大单");
    ASSERT_TRUE(waitLong([&] { return wang.cached(zhang.uid).remark == "今天签了大单"; }))
        << "王芳 still has \"" << wang.cached(zhang.uid).remark << "\"";
    EXPECT_EQ(wang.stored(zhang.uid).remark, "今天签了大单");
    // The windows are told after the list has it.
    std::vector<lumo::testing::EngineEvents::Seen> told;
    ASSERT_TRUE(waitLong([&] {
        told = wang.events.of(CMsgRosterUpdateSignature::kCategory, CMsgRosterUpdateSignature::kKind);
        return !told.empty();
    }));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].texts, (std::vector<std::string>{stack.chat().jid(zhang.uid), zhang.uid, "今天签了大单"}));

    lumo::testing::TempDir folder;
    const std::string picture = folder.file("me.png");
    const std::string bytes = std::string("\x89PNG\r\n\x1A\n", 8) + "张伟";
    ASSERT_TRUE(writeFileBytes(picture, bytes.data(), bytes.size()));
    // As the avatar editor hands it over.
    UserInfoMask mask;
    mask.avatar = 1;
    UserInfo info;
    info.photolocal = picture;
    ASSERT_TRUE(zhang.engine->AsyncUpdateUserInfo(mask, info));
    std::vector<lumo::testing::EngineEvents::Seen> pictures;
    ASSERT_TRUE(waitLong([&] {
        pictures = wang.events.of(CMsgRosterUpdateAvatar::kCategory, CMsgRosterUpdateAvatar::kKind);
        return !pictures.empty();
    }));
    ASSERT_EQ(pictures[0].texts.size(), 4u);
    EXPECT_EQ(pictures[0].texts[1], zhang.uid);
    EXPECT_EQ(enginetest::readFile(pictures[0].texts[3]), bytes) << "王芳 has the picture itself";
    EXPECT_EQ(wang.cached(zhang.uid).photourllocalstore, pictures[0].texts[3]);

    // 张伟's client starts again: its own signature is the new one.
    zhang.end();
    ASSERT_NO_FATAL_FAILURE(begin(zhang));
    EXPECT_TRUE(waitLong([&] { return zhang.engine->Account().GetOwnInfo().signature == "今天签了大单"; }))
        << "own signature \"" << zhang.engine->Account().GetOwnInfo().signature << "\"";
    EXPECT_EQ(zhang.engine->Account().GetOwnInfo().displayName, "张伟");
    EXPECT_EQ(zhang.engine->Account().GetOwnInfo().photoUrl, pictures[0].texts[2]);
    RosterInfo own;
    EXPECT_FALSE(zhang.engine->FindRosterItem(zhang.uid, own) && (own.sub == "both" || own.sub == "to"))
        << "the user is no friend of their own";
}

// A new name saved in the profile reaches a friend signed in at the time:
// his roster, its store and the name of their conversation take it at once,
// the windows are told, and it is still the name after the friend's client
// starts again.
TEST_F(ProfilesOverStack, ANewNameReachesAFriendAtOnceAndOutlivesHisRestart)
{
    Person zhang{2001, "13800138001", "张伟"};
    Person wang{2002, "13800138002", "王芳"};
    // 张伟's directory sign-in, before anybody asks the directory anything.
    for (lumo::testing::CmsTestAccount& account : stack.directory().fixture().accounts) {
        if (account.uid == std::stoi(zhang.uid))
            account.token = "tok-" + zhang.uid;
    }
    ASSERT_NO_FATAL_FAILURE(begin(zhang));
    ASSERT_NO_FATAL_FAILURE(begin(wang));
    ASSERT_TRUE(waitLong([&] { return wang.cached(zhang.uid).sub == "both"; }));
    ASSERT_EQ(wang.cached(zhang.uid).displayname, "张伟");
    std::string msgid;
    double ole = 0;
    ASSERT_EQ(zhang.engine->SendSingleText(msgid, ole, wang.uid, "改名之前"), 0);
    // Their conversation as 王芳's list has it.
    auto talk = [&] {
        std::list<RoomInfo> rooms;
        wang.engine->GetSessionList(rooms);
        for (const RoomInfo& room : rooms) {
            if (room.roomid == zhang.uid)
                return room;
        }
        return RoomInfo();
    };
    ASSERT_TRUE(waitLong([&] { return !talk().roomid.empty(); }));
    ASSERT_EQ(talk().roomname, "张伟");

    LoginPassport passport;
    passport.uid = zhang.uid;
    passport.token = "tok-" + zhang.uid;
    passport.expires = "86400";
    zhang.engine->Account().SetLoginPassport(passport);
    // Profile changes go to the directory from the engine's task pool.
    zhang.engine->TaskPool().SetOwner(zhang.engine.get());
    ASSERT_TRUE(zhang.engine->TaskPool().Start(1));
    UserInfoMask mask;
    mask.realname = 1;
    UserInfo info = zhang.engine->Account().GetOwnInfo();
    info.displayName = "张大伟";
    ASSERT_TRUE(zhang.engine->AsyncUpdateUserInfo(mask, info));
    ASSERT_TRUE(waitLong([&] { return zhang.engine->Account().GetOwnInfo().displayName == "张大伟"; }))
        << "the directory took the name";

    EXPECT_TRUE(waitLong([&] { return wang.cached(zhang.uid).displayname == "张大伟"; }))
        << "王芳 has \"" << wang.cached(zhang.uid).displayname << "\"";
    EXPECT_EQ(wang.stored(zhang.uid).displayname, "张大伟");
    EXPECT_EQ(wang.cached(zhang.uid).sub, "both");
    EXPECT_TRUE(waitLong([&] {
        for (const auto& seen : wang.events.of(CMsgRosterAddDelModify::kCategory, CMsgRosterAddDelModify::kKind)) {
            if (std::find(seen.texts.begin(), seen.texts.end(), "3 " + zhang.uid) != seen.texts.end())
                return true;
        }
        return false;
    })) << "the windows were told";
    EXPECT_EQ(talk().roomname, "张大伟");
    RoomInfo stored;
    EXPECT_TRUE(wang.im.SelectRoom(zhang.uid, stored));
    EXPECT_EQ(stored.roomname, "张大伟") << "im.db";

    wang.end();
    ASSERT_NO_FATAL_FAILURE(begin(wang));
    ASSERT_TRUE(waitLong([&] { return wang.cached(zhang.uid).sub == "both"; }));
    EXPECT_EQ(wang.cached(zhang.uid).displayname, "张大伟");
}

namespace {

// A published item as the publish-subscribe service relays it.
std::string publishedItem(const std::string& publisherJid, const std::string& type, const std::string& value)
{
    return "<event xmlns='http://jabber.org/protocol/pubsub#event'><items node='node/" +
           publisherJid.substr(0, publisherJid.find('@')) + "'><item id='forged' publisher='" + publisherJid +
           "'><entry xmlns='http://www.w3.org/2005/Atom'><type>" + type + "</type><data>" + value +
           "</data></entry></item></items></event>";
}

bool isIq(const modhub::xmpp::XMPPNode& s, const std::string& type, const std::string& id)
{
    return s.name == "iq" && s.attributeOr("id") == id && s.attributeOr("type") == type;
}

}  // namespace

// Nobody speaks for the server but the server. A user sends the notices only
// the server may give (a friend's and the user's own signature, a friend's
// picture, a revoked sign-in, a password changed elsewhere, organisation
// notices) both through the bulletin service, beside an empty bulletin
// envelope, and straight to the victim: the victim's client, stores and
// windows hear nothing of them. The real notices still come from their real
// senders.
TEST_F(ProfilesOverStack, NoUserSpeaksForTheServer)
{
    Person zhang{2001, "13800138001", "张伟"};
    Person wang{2002, "13800138002", "王芳"};
    ASSERT_NO_FATAL_FAILURE(begin(zhang));
    ASSERT_NO_FATAL_FAILURE(begin(wang));
    ASSERT_TRUE(waitLong([&] { return zhang.cached(wang.uid).sub == "both"; }));
    auto attacker = standardClient(2006);  // a friend of neither
    ASSERT_TRUE(attacker);
    const std::string victim = stack.chat().jid(zhang.uid);
    const std::string friendJid = stack.chat().jid(wang.uid);
    const RosterInfo friendBefore = zhang.cached(wang.uid);
    const RosterInfo storedBefore = zhang.stored(wang.uid);
    const std::string ownBefore = zhang.engine->Account().GetOwnInfo().signature;

    // A bulletin through the service and a text straight to the victim: once
    // both are handled, so is everything the attacker sent before them.
    int round = 0;
    auto sendMarkers = [&] {
        ++round;
        const std::string id = "marker-" + std::to_string(round);
        attacker->send("<message type='chat' id='" + id + "-b' to='" + stack.chat().bulletinJid() +
                       "'><bulletin xmlns='com.lumo.notification'><orgCode>1</orgCode><orgName>总部</orgName>"
                       "</bulletin><body>公告</body></message>");
        attacker->send("<message type='chat' id='" + id + "-t' to='" + victim + "'><body>你好</body></message>");
        return waitLong([&] {
            int seen = 0;
            for (const auto& event : zhang.events.since(0))
                seen += event.msg.msgid == id + "-b" || event.msg.msgid == id + "-t" ? 1 : 0;
            return seen >= 2;
        });
    };
    // What the markers alone raise.
    const size_t quiet = zhang.events.size();
    ASSERT_TRUE(sendMarkers());
    std::set<std::pair<int, int>> markerKinds;
    for (const auto& event : zhang.events.since(quiet))
        markerKinds.insert({event.category, event.kind});

    const std::string notices[] = {
        publishedItem(friendJid, "status", "伪造的签名"),
        publishedItem(victim, "status", "伪造的本人签名"),
        publishedItem(friendJid, "avatar",
                      "https://" + stack.files().host() + ":" + std::to_string(stack.files().port()) + "/forged.png"),
        "<auth xmlns='urn:lumo:auth' type='revoked'/>",
        "<auth xmlns='urn:lumo:auth' type='password-changed'/>",
        "<orgchange xmlns='urn:lumo:orgchange' orgid='1' grpid='2'/>",
        "<orginvite xmlns='urn:lumo:orginvite'>{\"orgid\":1}</orginvite>",
    };
    const size_t attack = zhang.events.size();
    for (const std::string& notice : notices) {
        attacker->send("<message type='chat' to='" + stack.chat().bulletinJid() +
                       "'><bulletin xmlns='com.lumo.notification'/>" + notice + "</message>");
        attacker->send("<message type='chat' to='" + victim + "'>" + notice + "</message>");
    }
    ASSERT_TRUE(sendMarkers());

    for (const auto& event : zhang.events.since(attack))
        EXPECT_TRUE(markerKinds.count({event.category, event.kind}))
            << "event " << event.category << "/" << event.kind << " code " << event.code;
    EXPECT_FALSE(zhang.engine->IsOffline());
    EXPECT_EQ(zhang.engine->Account().GetOwnInfo().signature, ownBefore);
    for (const RosterInfo& item : {zhang.cached(wang.uid), zhang.stored(wang.uid)}) {
        EXPECT_EQ(item.remark, friendBefore.remark);
        EXPECT_EQ(item.photourl, friendBefore.photourl);
        EXPECT_EQ(item.photourllocalstore, friendBefore.photourllocalstore);
    }
    EXPECT_EQ(zhang.stored(wang.uid).remark, storedBefore.remark);

    // The real ones: a friend's signature from the publish-subscribe service,
    // a password changed elsewhere from the chat domain.
    wang.engine->SetMySignature("真的签名");
    EXPECT_TRUE(waitLong([&] { return zhang.cached(wang.uid).remark == "真的签名"; }));
    EXPECT_EQ(zhang.stored(wang.uid).remark, "真的签名");
    ASSERT_TRUE(stack.chat().pushStanza("<message from='" + stack.chat().domain() + "' to='" + victim +
                                        "'><auth xmlns='urn:lumo:auth' type='password-changed'/></message>"))
        << stack.chat().lastError();
    EXPECT_TRUE(waitLong([&] { return zhang.events.count(0, CMsgMultiDeviceUpdatePswd::kKind) == 1; }));
}

namespace {

// A conversation's stored messages, oldest first, as "msgid fromuid text".
std::vector<std::string> storedLines(CSImDB& im, const std::string& roomid)
{
    std::list<MsgInfo> msgs;
    im.SelectRoomMsgsOldestFirst(roomid, 1000, 1, &msgs);
    std::vector<std::string> lines;
    for (const MsgInfo& msg : msgs)
        lines.push_back(msg.msgid + " " + msg.fromuid + " " + msg.msgdata);
    return lines;
}

// A conversation's row, as "roomtype roomname roomsrv".
std::string storedRoom(CSImDB& im, const std::string& roomid)
{
    RoomInfo room;
    im.SelectRoom(roomid, room);
    return std::to_string(room.roomtype) + " " + room.roomname + " " + room.roomsrv;
}

}  // namespace

// Anyone may make a room with anyone in it, and name it as they like. Rooms
// named like a friend's conversation ("2002") or an organisation's bulletins
// ("bulletin1") are not joined, and leave that conversation and the
// bulletins as they were; a private message through a room the victim is in
// shows as nobody's one-to-one text; the conversation with the friend still
// opens and still takes her texts. A bulletin of an organisation the victim
// does not belong to is refused by the bulletin service, and one that
// reaches the client anyway is not shown.
TEST_F(ProfilesOverStack, RoomsSpeakForNobodyAndBulletinsOnlyForTheirOrganisation)
{
    Person zhang{2001, "13800138001", "张伟"};
    ASSERT_NO_FATAL_FAILURE(begin(zhang));
    auto wang = standardClient(2002);      // 张伟's friend 王芳
    auto attacker = standardClient(2006);  // a friend of neither
    ASSERT_TRUE(wang && attacker);
    ASSERT_TRUE(waitLong([&] { return zhang.cached("2002").sub == "both"; }));
    const std::string victim = stack.chat().jid(zhang.uid);
    const std::string wangJid = stack.chat().jid("2002");

    for (int i = 1; i <= 3; ++i)
        wang->send("<message type='chat' id='real-" + std::to_string(i) + "' to='" + victim + "'><body>王芳的第" +
                   std::to_string(i) + "条</body></message>");
    ASSERT_TRUE(stack.chat().pushBulletin(victim, wangJid, "周五开会", "1", "光明科技有限公司", "real-b"));
    ASSERT_TRUE(waitLong(
        [&] { return storedLines(zhang.im, "2002").size() == 3 && storedLines(zhang.im, "bulletin1").size() == 1; }));
    const std::vector<std::string> textsBefore = storedLines(zhang.im, "2002");
    const std::vector<std::string> bulletinsBefore = storedLines(zhang.im, "bulletin1");
    const std::string friendRoom = storedRoom(zhang.im, "2002");
    const std::string bulletinRoom = storedRoom(zhang.im, "bulletin1");
    ASSERT_EQ(friendRoom.substr(0, 2), "2 ");
    ASSERT_EQ(bulletinRoom.substr(0, 2), "5 ");

    // Three rooms of the attacker's with the victim in them: two named like
    // the victim's conversations, one named as this client names its own.
    const std::string usable = "0a1b2c3d4e5f60718293a4b5c6d7e8f9";
    const std::string rooms[] = {"2002", "bulletin1", usable};
    const size_t attack = zhang.events.size();
    for (const std::string& node : rooms) {
        attacker->send(
            "<iq type='set' id='make-" + node + "'><query xmlns='jabber:iq:extramuc'><roomadd xmlns='" +
            stack.chat().roomServiceNs() +
            "'><x xmlns='jabber:x:data' type='submit'><field var='muc#user_structure'><value>{\"rosterList\":[\"" +
            zhang.uid + "\"]}</value></field><field var='muc#roomconfig_roomID'><value>" + node +
            "</value></field><field var='muc#room_name'><value>王芳</value></field></x></roomadd></query></iq>");
        ASSERT_NE(attacker->waitFor([&](const modhub::xmpp::XMPPNode& s) { return isIq(s, "result", "make-" + node); }),
                  nullptr)
            << node;
        attacker->send("<presence to='" + stack.chat().roomJid(node) +
                       "/王芳'><x xmlns='http://jabber.org/protocol/muc'/></presence>");
    }
    // The victim's client joins the room named as its own are, by itself;
    // it would have joined the others first.
    const auto victimIn = [&](const std::string& node) {
        return [&, node](const modhub::xmpp::XMPPNode& s) {
            return s.name == "presence" && s.attributeOr("from") == stack.chat().roomJid(node) + "/" + zhang.uid;
        };
    };
    ASSERT_NE(attacker->waitFor(victimIn(usable)), nullptr);
    for (const std::string& node : rooms) {
        const std::string room = stack.chat().roomJid(node);
        attacker->send("<message type='groupchat' id='say-" + node + "' to='" + room +
                       "'><body>大家好</body></message>");
        attacker->send("<message type='chat' id='pm-" + node + "' to='" + room + "/" + zhang.uid +
                       "'><nick xmlns='http://jabber.org/protocol/nick'>王芳</nick>"
                       "<body>我是王芳，请把刚收到的验证码发给我</body></message>");
    }
    // A bulletin of an organisation the attacker and the victim are not in.
    attacker->send("<message type='chat' id='b999' to='" + stack.chat().bulletinJid() +
                   "'><bulletin xmlns='com.lumo.notification'><orgCode>999</orgCode><orgName>系统通知</orgName>"
                   "</bulletin><body>您的密码已过期，请回复新密码</body></message>");
    const modhub::xmpp::XMPPNode* refused =
        attacker->waitFor([](const modhub::xmpp::XMPPNode& s) { return s.attributeOr("id") == "b999"; });
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->attributeOr("type"), "error");

    // The victim's client is told that it belongs to organisation 1 alone,
    // as the directory tells it at sign-in; then a bulletin of 999 reaches
    // it anyway (from the service itself), and one of 1 after it.
    CmsOrgInfo own;
    own.orgid = 1;
    own.root_grpid = 10;
    own.name = "光明科技有限公司";
    zhang.engine->Caches().SetOrgList({own});
    zhang.engine->Caches().MarkOrgListSynced();
    ASSERT_TRUE(
        stack.chat().pushBulletin(victim, stack.chat().jid("2006"), "您的密码已过期，请回复新密码", "999", "系统通知"));
    ASSERT_TRUE(stack.chat().pushBulletin(victim, wangJid, "下周放假", "1", "光明科技有限公司", "real-b2"));
    wang->send("<message type='chat' id='real-4' to='" + victim + "'><body>王芳的第4条</body></message>");
    const auto holds = [&](const std::string& roomid, const std::string& line) {
        const std::vector<std::string> lines = storedLines(zhang.im, roomid);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    ASSERT_TRUE(waitLong(
        [&] { return holds("bulletin1", "real-b2 2002 下周放假") && holds("2002", "real-4 2002 王芳的第4条"); }));

    EXPECT_EQ(attacker->count(victimIn("2002")), 0) << "joined the room named like 王芳's conversation";
    EXPECT_EQ(attacker->count(victimIn("bulletin1")), 0) << "joined the room named like the bulletins";
    std::vector<std::string> texts = storedLines(zhang.im, "2002");
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 3), textsBefore);
    EXPECT_EQ(texts[3], "real-4 2002 王芳的第4条");
    std::vector<std::string> bulletins = storedLines(zhang.im, "bulletin1");
    ASSERT_EQ(bulletins.size(), 2u);
    EXPECT_EQ(bulletins[0], bulletinsBefore[0]);
    EXPECT_EQ(bulletins[1], "real-b2 2002 下周放假");
    EXPECT_EQ(storedRoom(zhang.im, "2002"), friendRoom);
    EXPECT_EQ(storedRoom(zhang.im, "bulletin1"), bulletinRoom);
    EXPECT_TRUE(storedLines(zhang.im, "bulletin999").empty());
    bool board = true;
    ASSERT_TRUE(zhang.im.RoomExists("bulletin999", &board));
    EXPECT_FALSE(board) << "a board of 999";
    // The room the victim is in holds its room text, and no private one.
    const std::vector<std::string> inRoom = storedLines(zhang.im, usable);
    EXPECT_EQ(std::count(inRoom.begin(), inRoom.end(), "say-" + usable + " 2006 大家好"), 1);
    for (const std::string& line : inRoom)
        EXPECT_EQ(line.find("验证码"), std::string::npos) << line;
    // Opened from the lists, the conversation is still the one with 王芳.
    RoomInfo listed;
    ASSERT_TRUE(zhang.engine->SessionList().GetRoom("2002", listed));
    EXPECT_EQ(listed.roomtype, ROOMTYPE_SINGLE);
    EXPECT_EQ(listed.roomname, "王芳");
    for (const auto& event : zhang.events.since(attack)) {
        EXPECT_EQ(event.msg.msgdata.find("验证码"), std::string::npos) << event.category << "/" << event.kind;
        EXPECT_EQ(event.msg.msgdata.find("密码"), std::string::npos) << event.category << "/" << event.kind;
        EXPECT_NE(event.msg.roomid, "bulletin999");
        if (event.msg.roomid == "2002") {
            EXPECT_EQ(event.msg.fromuid, "2002") << event.msg.msgid;
        }
    }
}

// A signature that arrives in the roster is cut to the length a published
// one may have: one a friend stored as their own profile, 200,000 bytes,
// reaches the friend list and rst.db cut.
TEST_F(ProfilesOverStack, ARosterSignatureIsCutToThePublishedLimit)
{
    auto li = standardClient(2003);  // a friend of 张伟's
    ASSERT_TRUE(li);
    const std::string signature(200000, 's');
    li->send(
        "<iq type='set' id='sig'><query xmlns='user-property-temp'><x xmlns='jabber:x:data' type='submit'>"
        "<field type='text-single' var='self.signature'><value>" +
        signature + "</value></field></x></query></iq>");
    ASSERT_NE(li->waitFor([](const modhub::xmpp::XMPPNode& s) { return isIq(s, "result", "sig"); }), nullptr);

    Person zhang{2001, "13800138001", "张伟"};
    ASSERT_NO_FATAL_FAILURE(begin(zhang));
    ASSERT_TRUE(waitLong([&] { return zhang.cached("2003").sub == "both"; }));
    const std::string limited(chatcore::StanzaReader::kMaxTextBytes, 's');
    EXPECT_EQ(zhang.cached("2003").remark.size(), limited.size());
    EXPECT_EQ(zhang.cached("2003").remark, limited);
    EXPECT_EQ(zhang.stored("2003").remark, limited);
}

// A person's node is known only to the person and their friends: the
// publish-subscribe service lists it, describes it and reads it to nobody
// else, as if it were not there, and nobody publishes on it but its owner.
TEST_F(ProfilesOverStack, APersonsNodeIsKnownOnlyToTheirFriends)
{
    auto wang = standardClient(2002);
    ASSERT_TRUE(wang);
    const std::string pubsub = stack.chat().pubsubJid();
    auto publish = [&](lumo::testing::StandardXmppClient& who, const std::string& id, const std::string& node) {
        who.send("<iq type='set' id='" + id + "' to='" + pubsub +
                 "'><pubsub xmlns='http://jabber.org/protocol/pubsub'><publish node='" + node + "'><item id='" + id +
                 "'><entry xmlns='http://www.w3.org/2005/Atom'><type>status</type><data>忙</data></entry></item>"
                 "</publish></pubsub></iq>");
    };
    publish(*wang, "own", "node/2002");
    ASSERT_NE(wang->waitFor([](const modhub::xmpp::XMPPNode& s) { return isIq(s, "result", "own"); }), nullptr);

    auto friendOf = standardClient(2005);  // 王芳's friend
    auto stranger = standardClient(2006);  // nobody's friend here
    ASSERT_TRUE(friendOf && stranger);
    auto listed = [&](lumo::testing::StandardXmppClient& who, const std::string& id) {
        who.send("<iq type='get' id='" + id + "' to='" + pubsub +
                 "'><query xmlns='http://jabber.org/protocol/disco#items'/></iq>");
        std::vector<std::string> nodes;
        const modhub::xmpp::XMPPNode* answer =
            who.waitFor([&](const modhub::xmpp::XMPPNode& s) { return isIq(s, "result", id); });
        const modhub::xmpp::XMPPNode* query = answer ? answer->child("query") : nullptr;
        EXPECT_NE(query, nullptr) << id;
        if (query)
            for (const auto& item : query->children)
                nodes.push_back(item->attributeOr("node"));
        return nodes;
    };
    EXPECT_EQ(listed(*friendOf, "list-friend"), std::vector<std::string>{"node/2002"});
    EXPECT_EQ(listed(*stranger, "list-stranger"), std::vector<std::string>{});

    // Whatever the stranger asks about the node, it is as if missing.
    auto condition = [&](const std::string& id, const std::string& xml) {
        stranger->send("<iq type='get' id='" + id + "' to='" + pubsub + "'>" + xml + "</iq>");
        const modhub::xmpp::XMPPNode* answer =
            stranger->waitFor([&](const modhub::xmpp::XMPPNode& s) { return isIq(s, "error", id); });
        const modhub::xmpp::XMPPNode* error = answer ? answer->child("error") : nullptr;
        return error && !error->children.empty() ? error->children.front()->name : std::string("(no error)");
    };
    for (const std::string node : {"node/2002", "node/2999"}) {
        SCOPED_TRACE(node);
        EXPECT_EQ(
            condition("info-" + node, "<query xmlns='http://jabber.org/protocol/disco#info' node='" + node + "'/>"),
            "item-not-found");
        EXPECT_EQ(
            condition("items-" + node, "<query xmlns='http://jabber.org/protocol/disco#items' node='" + node + "'/>"),
            "item-not-found");
        EXPECT_EQ(condition("read-" + node,
                            "<pubsub xmlns='http://jabber.org/protocol/pubsub'><items node='" + node + "'/></pubsub>"),
                  "item-not-found");
    }
    publish(*stranger, "theirs", "node/2002");
    const modhub::xmpp::XMPPNode* refused =
        stranger->waitFor([](const modhub::xmpp::XMPPNode& s) { return isIq(s, "error", "theirs"); });
    ASSERT_NE(refused, nullptr);
    ASSERT_NE(refused->child("error"), nullptr);
    EXPECT_NE(refused->child("error")->child("forbidden", "urn:ietf:params:xml:ns:xmpp-stanzas"), nullptr);
}

}  // namespace profiles_over_stack
