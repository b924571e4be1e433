#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "chat/StandardXmppClient.h"
#include "chatcore/StanzaReader.h"
#include "chatcore/XmppIMClient.h"
#include "directory/CmsTestServer.h"
#include "engine/CIMEventListener.h"
#include "engine/CMsgEvents.h"
#include "engine/CSLMWork.h"
#include "foundation/CSHttpClient.h"
#include "modhub/XMPPNode.h"
#include "prosody/ProsodyServer.h"
#include "store/CSImDB.h"
#include "support/ChatToken.h"
#include "support/EngineFixture.h"
#include "support/TempDir.h"

// Who hears what when a member of a room leaves and comes back: three of our
// engines and a standard XMPP client (plain libstrophe, joining the standard
// way) in one room on Prosody with our room modules, the directory double
// naming the people. And how a member list names people nobody here knows.
namespace {

using chatcore::XmppIMClient;
using lumo::testing::chatToken;
using lumo::testing::CmsTestServer;
using lumo::testing::ProsodyServer;
using modhub::xmpp::XMPPNode;
using Clock = std::chrono::steady_clock;

// The limit only ends a wait for what never comes.
constexpr auto kWait = std::chrono::seconds(60);

bool waitLong(const std::function<bool()>& done)
{
    const auto end = Clock::now() + kWait;
    while (Clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// A standard client on libstrophe, signed in as the person with that uid.
class StandardClient : public lumo::testing::StandardXmppClient {
public:
    StandardClient(const ProsodyServer& server, const std::string& name)
        : StandardXmppClient(
              {server.jid(name) + "/std", chatToken(name), server.host(), server.port(), server.caFile()}, kWait)
    {}
};

// The room notices an engine raised: entries (uid), leaves (uid), renames.
class Notices : public CIMEventListener {
public:
    void OnMsg(CMsgBase* msg) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            kinds.emplace_back(msg->category, msg->kind);
            if (auto* entered = dynamic_cast<CMsgSomeoneEnterRoom*>(msg))
                entries.push_back(entered->jid);
            else if (auto* left = dynamic_cast<CMsgSomeoneLeaveRoom*>(msg))
                leaves.push_back(left->memberUid);
            else if (dynamic_cast<CMsgSomeoneSetRoomName*>(msg))
                ++renames;
            else if (auto* chat = dynamic_cast<CMsgRoomChat*>(msg)) {
                texts.push_back(chat->msg.msgdata);
                nicks[chat->msg.msgdata] = chat->msg.sendnick;
            } else if (auto* jid = dynamic_cast<CMsgUpdateRoomJid*>(msg))
                roomJid = jid->roomsrv;
        }
        msg->Release();
    }
    int entriesOf(const std::string& uid) { return countOf(entries, uid); }
    int leavesOf(const std::string& uid) { return countOf(leaves, uid); }
    int textsOf(const std::string& text) { return countOf(texts, text); }
    // The name the last room text with that text was raised under.
    std::string nickOf(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = nicks.find(text);
        return it == nicks.end() ? std::string() : it->second;
    }
    int renameCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return renames;
    }
    std::string RoomJid()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return roomJid;
    }
    size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return kinds.size();
    }
    // The (category, kind) of each event from the index on.
    std::set<std::pair<int, int>> kindsSince(size_t from)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return {kinds.begin() + static_cast<std::ptrdiff_t>(std::min(from, kinds.size())), kinds.end()};
    }

private:
    int countOf(const std::vector<std::string>& list, const std::string& item)
    {
        std::lock_guard<std::mutex> lock(mutex);
        int n = 0;
        for (const std::string& one : list)
            n += one == item ? 1 : 0;
        return n;
    }
    std::mutex mutex;
    std::vector<std::string> entries, leaves, texts;
    std::vector<std::pair<int, int>> kinds;
    std::map<std::string, std::string> nicks;
    int renames = 0;
    std::string roomJid;
};

struct Account {
    std::string uid;
    std::string name;
    CSImDB store;
    CSLMWork engine{lumo::testing::storesWithMessages(store)};
    Notices notices;
};

const std::pair<const char*, const char*> kPeople[] = {
    {"10001", "王五"}, {"10002", "张三"}, {"10003", "安琪"}, {"10004", "标准"}};

class RoomNotices : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN);
        CSHttpClient::SetCaFile(directory.caFile());
        for (const auto& person : kPeople) {
            lumo::testing::CmsTestAccount entry;
            entry.uid = std::stoi(person.first);
            entry.mobile = std::string("1390000") + person.first;
            entry.realname = person.second;
            entry.token = std::string("tok-") + person.first;
            entry.expires = 86400;
            directory.fixture().accounts.push_back(entry);
            Json::Value info(Json::objectValue);
            info["uid"] = entry.uid;
            info["realname"] = person.second;
            directory.fixture().userinfo[entry.uid] = info;
        }
    }

    void TearDown() override
    {
        for (Account* account : prepared) {
            account->engine.ImLogic().Logout();
            account->engine.StopThreads();
            for (auto thread :
                 {ThreadPoster::SendMsgThread, ThreadPoster::RecvMsgThread, ThreadPoster::RecvPeerReadThread})
                account->engine.Thread(thread).join();
            account->engine.RemoveEventListener(&account->notices);
        }
    }

    // An engine with its own store and the directory; with threads and a
    // chat client when the chat server runs.
    void Prepare(Account& account, const std::string& uid, const std::string& name)
    {
        account.uid = uid;
        account.name = name;
        ASSERT_TRUE(account.store.Init("notices" + uid));
        CSLMWork& engine = account.engine;
        ASSERT_TRUE(engine.RpcTable().LoadFile(lumo::testing::sourceDir() + "/config/cms.rpc.json"));
        ASSERT_TRUE(engine.RpcTable().Parse());
        ASSERT_TRUE(engine.CmsClient().Init(&engine.RpcTable()));
        ASSERT_TRUE(engine.CmsClient().SetUrl(directory.url()));
        LoginPassport passport;
        passport.uid = uid;
        passport.token = "tok-" + uid;
        passport.expires = "86400";
        engine.Account().SetLoginPassport(passport);
        engine.Account().SetImDomain(server.domain());
        engine.Account().SetOwnUid(std::stoi(uid));
        UserInfo own;
        own.uid = uid;
        own.jid = server.jid(uid);
        own.displayName = name;
        engine.Account().SetOwnInfo(own);
        engine.SetOffline(true);
        engine.AddEventListener(&account.notices);
        prepared.push_back(&account);
        if (!server.isRunning())
            return;
        ASSERT_EQ(engine.ImLogic().Init(true), 0);
        engine.ImLogic().SetSink(&engine);
        ASSERT_TRUE(engine.CreateSendMsgThread());
        ASSERT_TRUE(engine.CreateRecvMsgThread());
        ASSERT_TRUE(engine.CreateRecvPeerReadThread());
    }

    void StartChatServer()
    {
        for (const auto& person : kPeople)
            ASSERT_TRUE(server.addUser(person.first, XmppIMClient::SaslPassword(chatToken(person.first))));
        ASSERT_TRUE(server.start()) << server.lastError();
        XmppIMClient::SetDefaultCaFile(server.caFile());
    }

    // The chat server runs, and 王五, 张三 and 安琪 are prepared on it.
    void PrepareEveryone()
    {
        StartChatServer();
        Prepare(a, "10001", "王五");
        Prepare(b, "10002", "张三");
        Prepare(c, "10003", "安琪");
    }

    void ConnectEveryone()
    {
        Connect(a);
        Connect(b);
        Connect(c);
    }

    void Connect(Account& account)
    {
        CSLMWork& engine = account.engine;
        ASSERT_EQ(engine.ImLogic().SetAccount(server.jid(account.uid).c_str(), chatToken(account.uid).c_str(), "pc_t"),
                  0);
        engine.ImLogic().Connect(server.host().c_str(), server.port());
        ASSERT_TRUE(waitLong([&] { return !engine.IsOffline(); }));
    }

    static std::list<RoomUserInfo> Members(Account& account, const std::string& roomid)
    {
        std::list<RoomUserInfo> users;
        account.store.SelectRoomUsers(roomid, users);
        return users;
    }

    // Whether the account's stored member list shows uid present in the room.
    // 王五 makes a room with his three friends, everyone of kPeople.
    RoomInfo MakeRoomWithEveryone()
    {
        std::list<RosterInfo> friends;
        for (const auto& person : kPeople) {
            RosterInfo item;
            item.uid = person.first;
            item.jid = server.jid(person.first);
            item.displayname = person.second;
            item.sub = "both";
            if (item.uid != a.uid)
                friends.push_back(item);
        }
        a.engine.Caches().SetRosterList(friends);
        RoomInfo room;
        a.engine.CreateRoom(&room, {"10001", "10002", "10003", "10004"}, {}, {});
        return room;
    }

    static bool ListedPresent(Account& account, const std::string& roomid, const std::string& uid)
    {
        for (const RoomUserInfo& user : Members(account, roomid))
            if (user.uid == uid && user.state == "1")
                return true;
        return false;
    }

    int DirectoryUserRequests()
    {
        int n = 0;
        for (const auto& request : directory.received())
            n += request.name.rfind("user/get_userinfo", 0) == 0 ? 1 : 0;
        return n;
    }

    // 王五 makes a room with everyone, all signed in; the room takes either
    // his join first or those of the people he chose (Body).
    void ChosenEntriesAreToldOnce(bool creatorFirst);
    // Everyone and the standard client signed in: 王五's room with them all
    // (MakeRoomWithEveryone), the standard client in it as soon as it is
    // invited, as our invitees are; a text each of 王五 and 张三 shows
    // everyone in and every entry so far told.
    void MakeRoomEveryoneIsIn(StandardClient& s, RoomInfo& room);

    CmsTestServer directory;
    ProsodyServer server;
    std::vector<Account*> prepared;
    Account a;
    Account b;
    Account c;
};

// Presence of the room occupant nick, available (type "") or "unavailable".
// The room's invitation, as a standard client receives it.
std::function<bool(const XMPPNode&)> invitationFrom(const std::string& roomJid)
{
    return [roomJid](const XMPPNode& m) {
        const XMPPNode* x = m.child("x", "http://jabber.org/protocol/muc#user");
        return m.name == "message" && m.attributeOr("from") == roomJid && x && x->child("invite");
    };
}

// A message with this text.
std::function<bool(const XMPPNode&)> received(const std::string& text)
{
    return [text](const XMPPNode& m) {
        const XMPPNode* body = m.child("body");
        return m.name == "message" && body && body->text == text;
    };
}

std::function<bool(const XMPPNode&)> presenceOf(const std::string& occupant, const std::string& type)
{
    return [occupant, type](const XMPPNode& s) {
        return s.name == "presence" && s.attributeOr("from") == occupant && s.attributeOr("type") == type;
    };
}

// Says a text in the room and waits until each other member and the
// standard client have it once: the notices said before it are in too.
void Say(Account& from, std::initializer_list<Account*> members, const std::string& roomid, const std::string& roomJid,
         StandardClient& s, const std::string& text)
{
    std::string msgid;
    double ole = 0;
    ASSERT_EQ(from.engine.SendRoomText(msgid, ole, roomid, roomJid, text), 0);
    for (Account* other : members) {
        if (other != &from) {
            ASSERT_TRUE(waitLong([&] { return other->notices.textsOf(text) == 1; })) << other->uid << " " << text;
        }
    }
    ASSERT_TRUE(s.waitCount(received(text), 1)) << text;
}

// The standard client joins the room as `own`, the standard way, without
// the room's history.
void JoinStandard(StandardClient& s, const std::string& own)
{
    s.send("<presence to='" + own + "'><x xmlns='http://jabber.org/protocol/muc'><history maxstanzas='0'/></x>" +
           "</presence>");
}

void RoomNotices::MakeRoomEveryoneIsIn(StandardClient& s, RoomInfo& room)
{
    ConnectEveryone();
    room = MakeRoomWithEveryone();
    ASSERT_FALSE(room.roomid.empty());
    const std::string roomJid = server.roomJid(room.roomid);
    const std::string own = roomJid + "/标准";
    ASSERT_TRUE(s.waitCount(invitationFrom(roomJid), 1));
    JoinStandard(s, own);
    ASSERT_TRUE(s.waitCount(presenceOf(own, ""), 1));
    ASSERT_TRUE(waitLong([&] { return ListedPresent(b, room.roomid, b.uid); }));
    ASSERT_TRUE(waitLong([&] { return ListedPresent(c, room.roomid, c.uid); }));
    ASSERT_TRUE(waitLong([&] { return a.notices.RoomJid() == roomJid; }));
    Say(a, {&a, &b, &c}, room.roomid, roomJid, s, "大家好");
    Say(b, {&a, &b, &c}, room.roomid, roomJid, s, "你们好");
}

}  // namespace

TEST_F(RoomNotices, LeaveAndComeBackIsToldOnceToEveryMemberAndTheStandardClient)
{
    PrepareEveryone();
    StandardClient s(server, "10004");
    ASSERT_TRUE(s.connect());
    Connect(a);

    // 王五 makes a room with three friends; the invitees are not signed in yet.
    const RoomInfo room = MakeRoomWithEveryone();
    ASSERT_FALSE(room.roomid.empty());
    const std::string roomJid = server.roomJid(room.roomid);
    ASSERT_TRUE(waitLong([&] { return a.notices.RoomJid() == roomJid; }));
    // The room takes the creator's text once he is in it; the standard
    // client, a member not in the room yet, is handed it all the same.
    std::string firstId;
    double ole = 0;
    ASSERT_EQ(a.engine.SendRoomText(firstId, ole, room.roomid, roomJid, "开会"), 0);
    ASSERT_TRUE(s.waitCount(received("开会"), 1));

    // The standard client takes the invitation and joins the standard way.
    ASSERT_TRUE(s.waitCount(invitationFrom(roomJid), 1));
    const std::string own = roomJid + "/标准";
    JoinStandard(s, own);
    ASSERT_TRUE(s.waitCount(presenceOf(own, ""), 1));
    EXPECT_EQ(s.count(presenceOf(roomJid + "/10001", "")), 1) << "the creator was there first";

    // The others sign in and are brought in.
    Connect(b);
    ASSERT_TRUE(waitLong([&] { return ListedPresent(b, room.roomid, b.uid); }));
    Connect(c);
    ASSERT_TRUE(waitLong([&] { return ListedPresent(c, room.roomid, c.uid); }));
    ASSERT_TRUE(s.waitCount(presenceOf(roomJid + "/10003", ""), 1));

    // The creator was in the room before any of the people he chose: he is
    // told each one's entry once (checked once everyone is in); the others
    // at most once.
    EXPECT_LE(b.notices.entriesOf("10003"), 1);
    EXPECT_EQ(Members(a, room.roomid).size(), 4u) << "an entry adds no second row";

    // Something said shows that everyone is in and the notices so far are in.
    auto say = [&](Account& from, const std::string& text) { Say(from, {&a, &b, &c}, room.roomid, roomJid, s, text); };
    say(a, "大家好");
    for (const char* uid : {"10002", "10003", "10004"})
        EXPECT_EQ(a.notices.entriesOf(uid), 1) << uid;
    const int aEntries = a.notices.entriesOf("10003");
    const int bEntries = b.notices.entriesOf("10003");
    const std::string occupant = roomJid + "/10003";
    ASSERT_EQ(s.count(presenceOf(occupant, "unavailable")), 0);
    const int available = s.count(presenceOf(occupant, ""));

    // 安琪 leaves, and 王五 brings her back.
    c.engine.ExitRoom(roomJid, server.jid(c.uid));
    for (Account* member : {&a, &b})
        ASSERT_TRUE(waitLong([&] { return member->notices.leavesOf("10003") == 1; })) << member->uid;
    ASSERT_TRUE(s.waitCount(presenceOf(occupant, "unavailable"), 1));
    a.engine.InviteRosterToRoom(roomJid, c.uid, "");
    for (Account* member : {&a, &b})
        ASSERT_TRUE(waitLong([&] {
            return member->notices.entriesOf("10003") == (member == &a ? aEntries : bEntries) + 1;
        })) << member->uid;
    ASSERT_TRUE(s.waitCount(presenceOf(occupant, ""), available + 1));
    say(c, "我回来了");

    // One leave and one entry each, and for the standard client one
    // presence of each kind; nobody renamed the room.
    EXPECT_EQ(a.notices.leavesOf("10003"), 1);
    EXPECT_EQ(b.notices.leavesOf("10003"), 1);
    EXPECT_EQ(a.notices.entriesOf("10003"), aEntries + 1);
    EXPECT_EQ(b.notices.entriesOf("10003"), bEntries + 1);
    EXPECT_EQ(s.count(presenceOf(occupant, "unavailable")), 1);
    EXPECT_EQ(s.count(presenceOf(occupant, "")), available + 1);
    for (Account* member : {&a, &b, &c})
        EXPECT_EQ(member->notices.renameCount(), 0) << member->uid;
    // (A join brings the room's subject once; a rename would be another.)
    EXPECT_EQ(s.count([&](const XMPPNode& m) { return m.name == "message" && m.child("subject"); }), 1);

    // Away and back without leaving: the standard client leaves by presence
    // and joins again, 安琪 signs out and in. Nobody enters or leaves.
    s.send("<presence type='unavailable' to='" + own + "'/>");
    ASSERT_TRUE(s.waitCount(presenceOf(own, "unavailable"), 1));
    JoinStandard(s, own);
    ASSERT_TRUE(s.waitCount(presenceOf(own, ""), 2));
    c.engine.ImLogic().Logout();
    c.engine.SetOffline(true);
    Connect(c);
    ASSERT_TRUE(s.waitCount(presenceOf(occupant, ""), available + 2));
    say(c, "又上线了");
    say(b, "欢迎");
    for (Account* member : {&a, &b}) {
        EXPECT_EQ(member->notices.entriesOf("10003"), (member == &a ? aEntries : bEntries) + 1) << member->uid;
        EXPECT_EQ(member->notices.leavesOf("10003"), 1) << member->uid;
        EXPECT_EQ(member->notices.leavesOf("10004"), 0) << member->uid;
    }
    EXPECT_EQ(a.notices.entriesOf("10004"), 1) << "its first entry only";
    EXPECT_LE(b.notices.entriesOf("10004"), 1);
    EXPECT_LE(c.notices.entriesOf("10004"), 1);
    for (Account* member : {&a, &b, &c})
        EXPECT_EQ(member->notices.renameCount(), 0) << member->uid;
}

// A member list comes at every join: the people the user knows are named
// from the contacts, and the list is stored at once; each of the others is
// asked of the directory beside it, once, and his row takes the answer's
// name; a standard client's name is not asked for, nor shown: the nick he
// joined under is his own writing, so he goes by what his address says.
TEST_F(RoomNotices, MemberListNamesStrangersAsTheDirectoryAnswers)
{
    Prepare(a, "10001", "王五");
    RosterInfo friendB;
    friendB.uid = "10002";
    friendB.jid = "10002@localhost";
    friendB.displayname = "张三";
    friendB.sub = "both";
    a.engine.Caches().SetRosterList({friendB});
    RoomInfo room;
    room.roomid = "r1";
    room.roomsrv = "r1@conference.localhost";
    room.roomtype = ROOMTYPE_GROUP;
    room.roomstate = RoomState::Active;
    std::list<RoomUserInfo> none;
    ASSERT_TRUE(a.store.InsertRoomWithUsers(room, none));

    RoomUserList list;
    list.roomid = room.roomid;
    list.roomsrv = room.roomsrv;
    for (const char* uid : {"10001", "10002", "10003", "10004", "std-peer"}) {
        RoomUserInfo member;
        member.roomid = room.roomid;
        member.uid = uid;
        member.jid = std::string(uid) + "@localhost";
        member.name = std::string("nick-") + uid;
        member.state = "0";
        list.members.push_back(member);
    }
    const int before = DirectoryUserRequests();
    a.engine.Membership().DealRecvRoomMembers(list);
    EXPECT_EQ(Members(a, room.roomid).size(), 5u) << "listed at once";
    auto names = [&] {
        std::map<std::string, std::string> shown;
        for (const RoomUserInfo& member : Members(a, room.roomid))
            shown[member.uid] = member.name;
        return shown;
    };
    const std::map<std::string, std::string> expected{
        {"10001", "王五"}, {"10002", "张三"}, {"10003", "安琪"}, {"10004", "标准"}, {"std-peer", "std-peer"}};
    // No message thread runs here: the test hands the names over itself.
    EXPECT_TRUE(waitLong([&] {
        while (a.engine.Membership().DealRecvJob()) {
        }
        return names() == expected;
    }));
    EXPECT_EQ(names(), expected);
    EXPECT_EQ(DirectoryUserRequests() - before, 2) << "one a stranger";
    bool askedForStandard = false;
    for (const auto& request : directory.received())
        askedForStandard = askedForStandard || request.body.find("std-peer") != std::string::npos;
    EXPECT_FALSE(askedForStandard);
}

// The invitees are signed in when the creator makes the room: they join at
// once, some while his own join is still under way, some after it. He is
// told each one's entry once either way; a member who then signs out and
// back in never left: nobody is told again that she entered.
TEST_F(RoomNotices, InviteesJoiningWithTheCreatorAreNotToldAsEnteringAtTheirReconnect)
{
    PrepareEveryone();
    StandardClient s(server, "10004");
    ASSERT_TRUE(s.connect());
    RoomInfo room;
    ASSERT_NO_FATAL_FAILURE(MakeRoomEveryoneIsIn(s, room));
    const std::string roomJid = server.roomJid(room.roomid);
    const std::string occupant = roomJid + "/10003";
    ASSERT_TRUE(s.waitCount(presenceOf(occupant, ""), 1));

    auto say = [&](Account& from, const std::string& text) { Say(from, {&a, &b, &c}, room.roomid, roomJid, s, text); };
    const int aEntries = a.notices.entriesOf("10003");
    EXPECT_EQ(aEntries, 1) << "whichever of the two joins completed first";
    const int bEntries = b.notices.entriesOf("10003");
    const int available = s.count(presenceOf(occupant, ""));

    // 安琪 signs out and back in.
    c.engine.ImLogic().Logout();
    c.engine.SetOffline(true);
    ASSERT_TRUE(s.waitCount(presenceOf(occupant, "unavailable"), 1));
    Connect(c);
    ASSERT_TRUE(s.waitCount(presenceOf(occupant, ""), available + 1));
    say(c, "又上线了");
    say(b, "欢迎");

    EXPECT_EQ(a.notices.entriesOf("10003"), aEntries) << "the creator is told 安琪 entered at her reconnect";
    EXPECT_EQ(b.notices.entriesOf("10003"), bEntries);
    for (Account* member : {&a, &b}) {
        EXPECT_EQ(member->notices.leavesOf("10003"), 0) << member->uid;
        EXPECT_EQ(member->notices.renameCount(), 0) << member->uid;
    }
    for (const char* uid : {"10002", "10004"})
        EXPECT_EQ(a.notices.entriesOf(uid), 1) << uid;
}

void RoomNotices::ChosenEntriesAreToldOnce(bool creatorFirst)
{
    PrepareEveryone();
    StandardClient s(server, "10004");
    ASSERT_TRUE(s.connect());
    ConnectEveryone();

    // The room keeps back the joins of whoever is to come second.
    const std::vector<std::string> second = creatorFirst
                                                ? std::vector<std::string>{server.jid(b.uid), server.jid(c.uid)}
                                                : std::vector<std::string>{server.jid(a.uid)};
    for (const std::string& held : second)
        ASSERT_TRUE(server.holdJoins(held, true)) << server.lastError();
    const RoomInfo room = MakeRoomWithEveryone();
    ASSERT_FALSE(room.roomid.empty());
    const std::string roomJid = server.roomJid(room.roomid);
    ASSERT_TRUE(waitLong([&] { return a.notices.RoomJid() == roomJid; }));
    ASSERT_TRUE(s.waitCount(invitationFrom(roomJid), 1));
    const std::string own = roomJid + "/标准";
    const std::string creator = roomJid + "/10001";
    if (creatorFirst) {
        // The room relays 王五's text once his join is through.
        std::string msgid;
        double ole = 0;
        ASSERT_EQ(a.engine.SendRoomText(msgid, ole, room.roomid, roomJid, "开会"), 0);
        ASSERT_TRUE(s.waitCount(received("开会"), 1));
        JoinStandard(s, own);
        ASSERT_TRUE(s.waitCount(presenceOf(own, ""), 1));
        EXPECT_EQ(s.count(presenceOf(creator, "")), 1);
    } else {
        JoinStandard(s, own);
        for (const char* occupant : {"/标准", "/10002", "/10003"})
            ASSERT_TRUE(s.waitCount(presenceOf(roomJid + occupant, ""), 1)) << occupant;
        EXPECT_EQ(s.count(presenceOf(creator, "")), 0) << "the creator's join is kept back";
    }
    for (const std::string& held : second)
        ASSERT_TRUE(server.holdJoins(held, false)) << server.lastError();
    for (const char* occupant : {"/10001", "/10002", "/10003"})
        ASSERT_TRUE(s.waitCount(presenceOf(roomJid + occupant, ""), 1)) << occupant;

    // 王五 is told each chosen person's entry: those his join found in the
    // room, and those who came after it.
    const char* const chosen[] = {"10002", "10003", "10004"};
    auto eachToldOnce = [&] {
        for (const char* uid : chosen)
            EXPECT_EQ(a.notices.entriesOf(uid), 1) << uid;
        EXPECT_EQ(a.notices.entriesOf(a.uid), 0);
    };
    EXPECT_TRUE(waitLong([&] {
        for (const char* uid : chosen)
            if (a.notices.entriesOf(uid) == 0)
                return false;
        return true;
    }));
    auto say = [&](Account& from, const std::string& text) { Say(from, {&a, &b, &c}, room.roomid, roomJid, s, text); };
    say(b, "大家好");
    eachToldOnce();
    // Named after the others, by pinyin: 安琪 (an), 标准 (biao), 张三 (zhang).
    RoomInfo stored;
    ASSERT_TRUE(a.store.SelectRoom(room.roomid, stored));
    EXPECT_EQ(stored.roomname, "安琪,标准,张三");
    RoomInfo listed;
    ASSERT_TRUE(a.engine.SessionList().GetRoom(room.roomid, listed));
    EXPECT_EQ(listed.roomname, "安琪,标准,张三");

    // Nobody enters again: the standard client changes its presence, leaves
    // by presence and joins again; 安琪 signs out and in; so does 王五.
    s.send("<presence to='" + own + "'><show>away</show></presence>");
    ASSERT_TRUE(s.waitCount(presenceOf(own, ""), 2));
    s.send("<presence type='unavailable' to='" + own + "'/>");
    ASSERT_TRUE(s.waitCount(presenceOf(own, "unavailable"), 1));
    JoinStandard(s, own);
    ASSERT_TRUE(s.waitCount(presenceOf(own, ""), 3));
    c.engine.ImLogic().Logout();
    c.engine.SetOffline(true);
    ASSERT_TRUE(s.waitCount(presenceOf(roomJid + "/10003", "unavailable"), 1));
    Connect(c);
    ASSERT_TRUE(s.waitCount(presenceOf(roomJid + "/10003", ""), 2));
    a.engine.ImLogic().Logout();
    a.engine.SetOffline(true);
    ASSERT_TRUE(s.waitCount(presenceOf(creator, "unavailable"), 1));
    Connect(a);
    ASSERT_TRUE(s.waitCount(presenceOf(creator, ""), 2));
    // Said after 王五's join is through: what his join and the others'
    // presences told him is in by the time he has it.
    say(b, "欢迎");
    say(c, "又上线了");
    eachToldOnce();
    EXPECT_EQ(a.notices.leavesOf("10003"), 0);
    EXPECT_EQ(a.notices.leavesOf("10004"), 0);
    EXPECT_EQ(a.notices.renameCount(), 0);
    ASSERT_TRUE(a.store.SelectRoom(room.roomid, stored));
    EXPECT_EQ(stored.roomname, "安琪,标准,张三");
    EXPECT_EQ(Members(a, room.roomid).size(), 4u) << "an entry adds no second row";
}

// On a fast server the people 王五 chose are in the room before his own join
// is through: their presences come with his join.
TEST_F(RoomNotices, CreatorIsToldEachChosenEntryOnceWhenTheyJoinBeforeHim)
{
    ChosenEntriesAreToldOnce(false);
}

// His join is through first: they are seen entering.
TEST_F(RoomNotices, CreatorIsToldEachChosenEntryOnceWhenTheyJoinAfterHim)
{
    ChosenEntriesAreToldOnce(true);
}

// No member speaks for the room. The standard client, an ordinary member,
// sends the room's own notices inside its room messages: 张三's own leave
// naming his full address, his removal by 王五, 安琪's leave, an invitation
// and a receipt. Each comes once as the room relays it and once as a room
// that relayed whatever a member wrote would. Nobody's stores, member lists
// or windows change: the messages are texts like any other. The room's own
// notices still act: a leave, an invitation back, a receipt, a removal.
TEST_F(RoomNotices, NoMemberSpeaksForTheRoom)
{
    PrepareEveryone();
    // Every member has had the directory's answers about the others before
    // the room is made. An answer asked beside the receive path (about a
    // person a member list names and nobody here knows, or a sender whose
    // card lacks his mobile) would come at any moment, renaming his member
    // rows and the room and raising events no forged notice did. And the
    // notice of 张三's removal names 王五.
    for (Account* member : {&a, &b, &c}) {
        for (const auto& person : kPeople) {
            if (person.first == member->uid)
                continue;
            RoomUserInfo known;
            ASSERT_TRUE(member->engine.Details().FillContactInfo(person.first, known)) << person.first;
            ASSERT_EQ(known.name, person.second) << member->uid;
        }
    }
    StandardClient s(server, "10004");
    ASSERT_TRUE(s.connect());
    RoomInfo room;
    ASSERT_NO_FATAL_FAILURE(MakeRoomEveryoneIsIn(s, room));
    const std::string roomJid = server.roomJid(room.roomid);
    const std::string own = roomJid + "/标准";
    const std::vector<Account*> everyone = {&a, &b, &c};

    // What one text of the standard client raises, and what everyone holds.
    auto standardSays = [&](const std::string& text) {
        s.send("<message type='groupchat' to='" + roomJid + "'><body>" + text + "</body></message>");
        for (Account* member : everyone)
            ASSERT_TRUE(waitLong([&] { return member->notices.textsOf(text) == 1; })) << member->uid << " " << text;
    };
    std::vector<size_t> quiet;
    for (Account* member : everyone)
        quiet.push_back(member->notices.count());
    ASSERT_NO_FATAL_FAILURE(standardSays("一条普通的话"));
    std::vector<std::set<std::pair<int, int>>> textKinds;
    for (size_t i = 0; i < everyone.size(); ++i)
        textKinds.push_back(everyone[i]->notices.kindsSince(quiet[i]));
    struct Held {
        std::set<std::pair<std::string, std::string>> members;
        RoomInfo room;
        int messages = 0;
    };
    auto holding = [&](Account& member) {
        Held held;
        for (const RoomUserInfo& user : Members(member, room.roomid))
            held.members.insert({user.uid, user.state});
        EXPECT_TRUE(member.store.SelectRoom(room.roomid, held.room)) << member.uid;
        std::list<MsgInfo> page;
        EXPECT_TRUE(member.store.SelectRoomMsgPage(room.roomid, 200, 1, &page, &held.messages)) << member.uid;
        return held;
    };
    std::vector<Held> before;
    for (Account* member : everyone)
        before.push_back(holding(*member));
    const std::string victimFull = b.engine.ImLogic().GetIdentity();
    ASSERT_EQ(victimFull.rfind(server.jid(b.uid) + "/", 0), 0u) << victimFull;

    const std::string mucUser = "<x xmlns='http://jabber.org/protocol/muc#user'>";
    const std::string notices[] = {
        mucUser + "<leave to='" + victimFull + "' from='" + victimFull + "'/></x>",
        mucUser + "<leave to='" + server.jid(b.uid) + "' from='" + server.jid(a.uid) + "'/></x>",
        mucUser + "<leave to='" + server.jid(c.uid) + "' from='" + server.jid(c.uid) + "'/></x>",
        mucUser + "<invite from='" + server.jid("10004") + "' to='" + server.jid(c.uid) +
            "'/><roomname>伪造的房间</roomname></x>",
        "<received xmlns='urn:lumo:receipts:server' id='fake-receipt'/>",
        mucUser + "<item affiliation='member' jid='" + server.jid("10009") + "'/></x>",
    };
    const size_t attack = a.notices.count();
    std::vector<size_t> attackFrom;
    for (Account* member : everyone)
        attackFrom.push_back(member->notices.count());
    std::vector<std::string> bodies;
    int n = 0;
    for (const std::string& notice : notices) {
        ++n;
        const std::string relayed = "伪造" + std::to_string(n) + "（经房间）";
        const std::string pushed = "伪造" + std::to_string(n) + "（原样转发）";
        bodies.push_back(relayed);
        bodies.push_back(pushed);
        s.send("<message type='groupchat' id='forged-" + std::to_string(n) + "' to='" + roomJid + "'>" + notice +
               "<body>" + relayed + "</body></message>");
        // As a room would relay it that kept what the member wrote: to each
        // member present, with and without a body.
        for (Account* member : everyone) {
            const std::string open = "<message type='groupchat' from='" + own + "' to='" +
                                     member->engine.ImLogic().GetIdentity() + "' id='pushed-" + std::to_string(n);
            const std::string ofrom =
                "<addresses xmlns='http://jabber.org/protocol/address'><address type='ofrom' "
                "jid='" +
                server.jid("10004") + "'/></addresses>";
            ASSERT_TRUE(server.pushStanza(open + "-bare'>" + notice + ofrom + "</message>")) << server.lastError();
            ASSERT_TRUE(server.pushStanza(open + "'>" + notice + "<body>" + pushed + "</body>" + ofrom + "</message>"))
                << server.lastError();
        }
    }
    ASSERT_NO_FATAL_FAILURE(standardSays("伪造之后"));
    ASSERT_GT(a.notices.count(), attack);

    // Each forged message is one text like any other, and nothing else.
    int unchanged = 0;
    for (size_t i = 0; i < everyone.size(); ++i) {
        Account& member = *everyone[i];
        SCOPED_TRACE(member.uid);
        for (const std::string& body : bodies)
            EXPECT_EQ(member.notices.textsOf(body), 1) << body;
        for (const auto& kind : member.notices.kindsSince(attackFrom[i]))
            EXPECT_TRUE(textKinds[i].count(kind)) << "event " << kind.first << "/" << kind.second;
        for (const auto& person : kPeople)
            EXPECT_EQ(member.notices.leavesOf(person.first), 0) << person.first;
        EXPECT_EQ(member.notices.renameCount(), 0);
        const Held after = holding(member);
        EXPECT_EQ(after.members, before[i].members);
        EXPECT_EQ(after.room.roomstate, before[i].room.roomstate);
        EXPECT_EQ(after.room.roomname, before[i].room.roomname);
        EXPECT_EQ(after.messages, before[i].messages + static_cast<int>(bodies.size()) + 1)
            << "the forged texts and the last one";
        unchanged += after.members == before[i].members && after.room.roomstate == before[i].room.roomstate &&
                             after.messages == before[i].messages + static_cast<int>(bodies.size()) + 1
                         ? 1
                         : 0;
    }
    std::printf("member-sent room notices: %d of %zu members unchanged after %zu forged notices each\n", unchanged,
                everyone.size(), 3 * std::size(notices));

    // The room's own: 张三's text is acknowledged by the room, 安琪 leaves
    // and is invited back, and 王五 removes 张三.
    std::string msgid;
    double ole = 0;
    ASSERT_EQ(b.engine.SendRoomText(msgid, ole, room.roomid, roomJid, "真的回执"), 0);
    EXPECT_TRUE(waitLong([&] {
        MsgInfo sent;
        return b.store.SelectMsgById(msgid, sent) && sent.msgstate == MSGSTATE_CONFIRMED;
    }));
    c.engine.ExitRoom(roomJid, server.jid(c.uid));
    for (Account* member : {&a, &b})
        ASSERT_TRUE(waitLong([&] { return member->notices.leavesOf(c.uid) == 1; })) << member->uid;
    EXPECT_TRUE(waitLong([&] {
        std::list<MsgInfo> left;
        int kept = 0;
        return c.store.SelectRoomMsgPage(room.roomid, 200, 1, &left, &kept) && kept <= 1;
    })) << "her own leave deletes what she kept of the room but its notice";
    const int entries = b.notices.entriesOf(c.uid);
    a.engine.InviteRosterToRoom(roomJid, c.uid, "");
    EXPECT_TRUE(waitLong([&] { return b.notices.entriesOf(c.uid) == entries + 1; }));
    EXPECT_TRUE(waitLong([&] { return ListedPresent(c, room.roomid, c.uid); }));
    a.engine.RemoveRoomMember(roomJid, server.jid(b.uid));
    EXPECT_TRUE(waitLong([&] { return b.notices.leavesOf(b.uid) == 1; }));
    EXPECT_TRUE(waitLong([&] {
        RoomInfo removed;
        return b.store.SelectRoom(room.roomid, removed) && removed.roomstate == RoomState::Removed;
    }));
    std::list<MsgInfo> page;
    int total = 0;
    ASSERT_TRUE(b.store.SelectRoomMsgPage(room.roomid, 200, 1, &page, &total));
    EXPECT_TRUE(
        std::any_of(page.begin(), page.end(), [](const MsgInfo& m) { return m.msgdata == "你已经被王五移出了房间"; }));
}

// A member's text carries a nick of its own choosing: each member shows it
// under the name it knows for the sender (a friend's, an organisation
// member's, the directory's), never under the nick, here the creator's own
// name. A member's subject of 5,000 characters names the room with a bounded
// name.
TEST_F(RoomNotices, ARoomTextGoesUnderTheKnownNameAndASubjectIsBounded)
{
    PrepareEveryone();
    StandardClient s(server, "10004");
    ASSERT_TRUE(s.connect());
    RoomInfo room;
    ASSERT_NO_FATAL_FAILURE(MakeRoomEveryoneIsIn(s, room));
    const std::string roomJid = server.roomJid(room.roomid);

    // 王五 has the standard client's person as a friend, 张三 as a colleague,
    // 安琪 knows nothing of him but the directory's answer ("标准").
    std::list<RosterInfo> friends;
    a.engine.Caches().CopyRosterList(friends);
    for (RosterInfo& item : friends)
        if (item.uid == "10004") {
            item.displayname = "老标";
            item.mobile = "13900010004";
        }
    a.engine.Caches().SetRosterList(friends);
    CmsMemberInfoEx colleague;
    colleague.orgid = 7;
    colleague.grpid = 8;
    colleague.uid = 10004;
    colleague.name = "标准同事";
    colleague.udata_realname = "标准同事";
    colleague.mobile = "13900010004";
    b.engine.Caches().SetMemberList({colleague});

    // 安琪 has had the directory's answer: the receive path never waits for it.
    RoomUserInfo answered;
    ASSERT_TRUE(c.engine.Details().FillContactInfo("10004", answered));
    ASSERT_EQ(answered.name, "标准");

    const struct {
        Account* member;
        const char* shown;
    } cases[] = {{&a, "老标"}, {&b, "标准同事"}, {&c, "标准"}};
    const std::string forged = "我是王五";
    s.send("<message type='groupchat' id='forged-nick' to='" + roomJid + "'><body>" + forged +
           "</body><nick xmlns='http://jabber.org/protocol/nick'>王五</nick></message>");
    for (const auto& k : cases) {
        Account& member = *k.member;
        ASSERT_TRUE(waitLong([&] { return member.notices.textsOf(forged) == 1; })) << member.uid;
        EXPECT_EQ(member.notices.nickOf(forged), k.shown) << member.uid;
        std::list<MsgInfo> page;
        int total = 0;
        ASSERT_TRUE(member.store.SelectRoomMsgPage(room.roomid, 200, 1, &page, &total));
        int found = 0;
        for (const MsgInfo& msg : page) {
            if (msg.msgdata != forged)
                continue;
            ++found;
            EXPECT_EQ(msg.fromuid, "10004") << member.uid;
            EXPECT_EQ(msg.sendnick, k.shown) << member.uid;
        }
        EXPECT_EQ(found, 1) << member.uid;
    }

    std::string longName;
    for (int i = 0; i < 5000; ++i)
        longName += "长";
    const int renamed = a.notices.renameCount();
    s.send("<message type='groupchat' to='" + roomJid + "'><subject>" + longName + "</subject></message>");
    ASSERT_TRUE(waitLong([&] { return a.notices.renameCount() > renamed; }));
    RoomInfo stored;
    ASSERT_TRUE(a.store.SelectRoom(room.roomid, stored));
    EXPECT_EQ(stored.roomname, longName.substr(0, 3 * chatcore::StanzaReader::kMaxRoomNameChars));
}

// A member brings in addresses that look like 王芳's but are not on the chat
// domain: another server, the room, publishing and bulletin services. The
// room makes each a member and tells everyone; nobody's client takes any of
// them for her: no entry told, no member row, no line in her name. When
// 王芳 herself is brought in later, everyone is told.
TEST_F(RoomNotices, OnlyAnAddressOnTheChatDomainBringsAPersonIn)
{
    const std::string victim = "10005";
    lumo::testing::CmsTestAccount entry;
    entry.uid = 10005;
    entry.mobile = "1390000" + victim;
    entry.realname = "王芳";
    entry.token = "tok-" + victim;
    entry.expires = 86400;
    directory.fixture().accounts.push_back(entry);
    Json::Value info(Json::objectValue);
    info["uid"] = entry.uid;
    info["realname"] = "王芳";
    directory.fixture().userinfo[entry.uid] = info;
    ASSERT_TRUE(server.addUser(victim, XmppIMClient::SaslPassword(chatToken(victim))));

    PrepareEveryone();
    StandardClient s(server, "10004");
    ASSERT_TRUE(s.connect());
    RoomInfo room;
    ASSERT_NO_FATAL_FAILURE(MakeRoomEveryoneIsIn(s, room));
    const std::string roomJid = server.roomJid(room.roomid);
    const std::vector<Account*> everyone = {&a, &b, &c};
    auto entryLines = [&](Account& member) {
        std::list<MsgInfo> page;
        int total = 0;
        EXPECT_TRUE(member.store.SelectRoomMsgPage(room.roomid, 200, 1, &page, &total));
        std::vector<std::string> lines;
        for (const MsgInfo& msg : page)
            if (msg.msgtype == MSG_ROOM_ENTER_NOTICE)
                lines.push_back(msg.msgdata);
        return lines;
    };
    auto listed = [&](Account& member, const std::string& uid) {
        for (const RoomUserInfo& user : Members(member, room.roomid))
            if (user.uid == uid)
                return true;
        return false;
    };
    std::vector<std::vector<std::string>> linesBefore;
    for (Account* member : everyone)
        linesBefore.push_back(entryLines(*member));

    const std::string foreign[] = {victim + "@evil.example", victim + "@conference." + server.domain(),
                                   victim + "@pubsub." + server.domain(), victim + "@bulletin." + server.domain(),
                                   "10003@evil.example"};
    for (const std::string& address : foreign) {
        s.send("<message to='" + roomJid + "'><x xmlns='http://jabber.org/protocol/muc#user'><invite to='" + address +
               "'/></x></message>");
        // The room tells those present that the address is a member now.
        ASSERT_TRUE(s.waitCount(
            [&](const XMPPNode& m) {
                const XMPPNode* x = m.child("x", "http://jabber.org/protocol/muc#user");
                const XMPPNode* item = x ? x->child("item") : nullptr;
                return m.name == "message" && item && item->attributeOr("jid") == address;
            },
            1))
            << address;
    }
    // A text after them: every member has handled the notices before it.
    Say(a, {&a, &b, &c}, room.roomid, roomJid, s, "邀请之后");
    for (size_t i = 0; i < everyone.size(); ++i) {
        Account& member = *everyone[i];
        SCOPED_TRACE(member.uid);
        EXPECT_EQ(member.notices.entriesOf(victim), 0);
        EXPECT_FALSE(listed(member, victim));
        EXPECT_EQ(entryLines(member), linesBefore[i]) << "no entry line";
        EXPECT_EQ(Members(member, room.roomid).size(), 4u);
    }

    // 王芳 herself, on the chat domain.
    a.engine.InviteRosterToRoom(roomJid, victim, "");
    for (Account* member : {&b, &c}) {
        SCOPED_TRACE(member->uid);
        EXPECT_TRUE(waitLong([&] { return member->notices.entriesOf(victim) == 1; }));
        EXPECT_TRUE(waitLong([&] { return listed(*member, victim); }));
        EXPECT_TRUE(waitLong([&] {
            const std::vector<std::string> lines = entryLines(*member);
            return std::count(lines.begin(), lines.end(), "王芳进入了房间") +
                       std::count(lines.begin(), lines.end(), victim + "进入了房间") ==
                   1;
        })) << "one line for her entry";
    }
}
