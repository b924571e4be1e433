#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "chat/Bulletin.h"
#include "chatcore/StanzaHold.h"
#include "chat/CIMAddFriend.h"
#include "chat/CIMAgreeSubscribe.h"
#include "chat/CIMCreateRoom.h"
#include "chat/CIMGetRoomInfo.h"
#include "chat/CIMGetRoomMember.h"
#include "chat/CIMQuitRoom.h"
#include "chat/CIMSendFile.h"
#include "chat/CIMSendFriendCard.h"
#include "chat/CIMSendOrgCard.h"
#include "chat/CIMSendOtherEmotion.h"
#include "chat/CIMSendText.h"
#include "chat/CIMSetMySignatureOrHeadappear.h"
#include "chat/CIMSetRoomName.h"
#include "chat/CIMTellPeerMsgRead.h"
#include "chat/GroupChat.h"
#include "chat/CXMPPack.h"
#include "chat/SingleChat.h"
#include "chatcore/Jid.h"
#include "chatcore/ServiceAddresses.h"
#include "chatcore/XmppIMClient.h"
#include "fileserver/FileServer.h"
#include "support/TempDir.h"
#include "xfercore/FileTransfer.h"
#include "xfercore/FileTransferEvent.h"
#include "xfercore/FileTransferEventHandler.h"
#include "xfercore/TransferModule.h"
#include "xfercore/TransferOptions.h"
#include "prosody/ProsodyServer.h"
#include "support/ChatToken.h"
#include "support/TestCa.h"

namespace {

using namespace chatcore;
using lumo::testing::ProsodyServer;
using Clock = std::chrono::steady_clock;

// Sign-ins take their turn behind the process-wide lock and load the CA bundle
// under the sanitizers: on a loaded two-core machine that is many seconds.
constexpr auto kWait = std::chrono::seconds(60);

std::string bareOf(const std::string& jid)
{
    return jid.substr(0, jid.find('/'));
}

// The token document as the engine writes it; the server knows its SASL form.
using lumo::testing::chatToken;

// Keeps every event a client delivers (released when the account goes) and
// lets the test wait for one.
class Recorder : public IMEventHandler {
public:
    ~Recorder() override
    {
        for (IMEvent* e : m_events)
            e->Release();
    }

    void OnEvent(IMEvent* event) override
    {
        if (event->category == evt::Traffic) {
            event->Release();
            return;
        }
        std::lock_guard<std::mutex> hold(m_lock);
        m_events.push_back(event);
        m_changed.notify_all();
    }

    // The first event (from index `from` on) that matches, or null after the wait.
    IMEvent* waitFor(const std::function<bool(const IMEvent&)>& match, size_t from = 0)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        IMEvent* found = nullptr;
        m_changed.wait_until(hold, Clock::now() + kWait, [&] {
            for (size_t i = from; i < m_events.size(); ++i)
                if (match(*m_events[i]))
                    return (found = m_events[i]) != nullptr;
            return false;
        });
        return found;
    }

    IMEvent* waitKind(int category, int kind)
    {
        return waitFor([=](const IMEvent& e) { return e.category == category && e.kind == kind; });
    }

    // Waits until `count` events match; returns how many did.
    size_t waitCount(const std::function<bool(const IMEvent&)>& match, size_t count)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        size_t seen = 0;
        m_changed.wait_until(hold, Clock::now() + kWait, [&] {
            seen = static_cast<size_t>(
                std::count_if(m_events.begin(), m_events.end(), [&](IMEvent* e) { return match(*e); }));
            return seen >= count;
        });
        return seen;
    }

    // Events that match now, without waiting.
    size_t count(const std::function<bool(const IMEvent&)>& match)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return static_cast<size_t>(
            std::count_if(m_events.begin(), m_events.end(), [&](IMEvent* e) { return match(*e); }));
    }

    std::vector<std::pair<int, int>> kinds()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        std::vector<std::pair<int, int>> out;
        for (IMEvent* e : m_events)
            out.emplace_back(e->category, e->kind);
        return out;
    }

    size_t size()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_events.size();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<IMEvent*> m_events;
};

template <class P>
const P& payload(const IMEvent* e)
{
    return *static_cast<const P*>(e->payload);
}

// One signed-in (or signing-in) account of the test server.
struct Account {
    Account(ProsodyServer& server, const std::string& name, const std::string& resource = "pc_1",
            const std::string& caFile = std::string(), const std::string& token = std::string())
        : name(name), jid(server.jid(name))
    {
        EXPECT_EQ(client.Init(), 0);
        client.SetCaFile(caFile.empty() ? server.caFile() : caFile);
        client.SetHandler(&events);
        client.SetMode(true);
        client.SetServer(server.host().c_str(), server.port());
        client.SetAccount(jid.c_str(), (token.empty() ? chatToken(std::string("tk-") + name, "1") : token).c_str(),
                          resource.c_str());
        client.Connect();
    }

    bool signedIn()
    {
        if (events.waitKind(evt::Presence, evt::Roster))
            return true;
        for (auto k : events.kinds())
            ADD_FAILURE() << name << " event " << k.first << "/" << k.second;
        return false;
    }

    // A message record from this account to `to`, with a fresh id.
    template <class Record>
    Record record(const std::string& to)
    {
        Record r;
        r.msgId = client.NewPacketId();
        r.toJid = to;
        r.fromJid = client.GetJid();
        r.nick = name;
        return r;
    }

    TextMsgInfo text(const std::string& to, const std::string& body)
    {
        auto t = record<TextMsgInfo>(to);
        t.body = body;
        return t;
    }

    int sendText(const std::string& to, const std::string& body, std::string* id = nullptr)
    {
        TextMsgInfo t = text(to, body);
        if (id)
            *id = t.msgId;
        return client.Send(new SingleChat<CIMSendText>(&t));
    }

    IMEvent* receiptFor(const std::string& id)
    {
        return events.waitFor([&](const IMEvent& e) {
            return e.category == evt::Message && e.kind == evt::Receipt && payload<ReceiptPayload>(&e).ackId == id;
        });
    }

    IMEvent* messageWith(int kind, const std::string& id)
    {
        return events.waitFor([&](const IMEvent& e) {
            return e.category == evt::Message && e.kind == kind && payload<MessagePayload>(&e).id == id;
        });
    }

    std::string name;
    std::string jid;
    Recorder events;  // outlives the client, which may still deliver while it goes
    XmppIMClient client;
};

class XmppIMClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The test's own writes to killed servers must not end the process either.
        std::signal(SIGPIPE, SIG_IGN);
        s_server = new ProsodyServer();
        // The client takes the services' notices from the test server's services.
        ServiceAddresses::SetPubsub(s_server->pubsubJid());
        ServiceAddresses::SetBulletin(s_server->bulletinJid());
        for (const char* name : {"alice", "bob", "carol", "dave", "erin", "frank"})
            ASSERT_TRUE(s_server->addUser(name, XmppIMClient::SaslPassword(chatToken(std::string("tk-") + name, "1"))));
        ASSERT_TRUE(s_server->start()) << s_server->lastError();
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
        ServiceAddresses::SetPubsub("pubsub.lumo.im");
        ServiceAddresses::SetBulletin("bulletin.lumo.im");
    }
    void SetUp() override
    {
        if (!s_server->isRunning()) {
            ASSERT_TRUE(s_server->start()) << s_server->lastError();
        }
    }

    ProsodyServer& server() { return *s_server; }
    static ProsodyServer* s_server;
};

ProsodyServer* XmppIMClientTest::s_server = nullptr;

// Sign-in: the server time, then completion, the identity, then the roster;
// the own JID is the bound one.
TEST_F(XmppIMClientTest, SignInReportsServerTimeThenConnectedThenRoster)
{
    Account alice(server(), "alice");
    ASSERT_TRUE(alice.signedIn());
    auto kinds = alice.events.kinds();
    ASSERT_GE(kinds.size(), 4u);
    EXPECT_EQ(kinds[0], std::make_pair(0, int(evt::ServerTime)));
    EXPECT_EQ(kinds[1], std::make_pair(0, int(evt::Connected)));
    EXPECT_EQ(kinds[2], std::make_pair(3, int(evt::IdentityTexts)));
    EXPECT_EQ(kinds[3], std::make_pair(1, int(evt::Roster)));
    const auto& identity = payload<IdentityPayload>(alice.events.waitKind(evt::Identity, evt::IdentityTexts));
    EXPECT_EQ(identity.first, "alice@localhost/pc_1");
    EXPECT_EQ(identity.second, "node/alice");
    const auto& time = payload<ServerTimePayload>(alice.events.waitKind(evt::Connection, evt::ServerTime));
    long long serverMs = std::stoll(time.serverTime);
    long long localMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    EXPECT_LT(std::llabs(serverMs - localMs), 60000);  // same machine: only the stamp's rounding apart
    EXPECT_EQ(alice.client.GetJid(), "alice@localhost/pc_1");
}

// Failures of sign-in arrive as events and nothing signs in.
TEST_F(XmppIMClientTest, WrongPasswordGivesAuthenticationFailed)
{
    Account alice(server(), "alice", "pc_1", std::string(), "{\"token\" : \"wrong\"}");
    EXPECT_NE(alice.events.waitKind(evt::Connection, evt::AuthFailed), nullptr);
    EXPECT_EQ(alice.events.kinds(), (std::vector<std::pair<int, int>>{{0, evt::AuthFailed}}));
    TextMsgInfo t = alice.text(server().jid("bob"), "x");
    EXPECT_NE(alice.client.Send(new SingleChat<CIMSendText>(&t)), 0);
}

TEST_F(XmppIMClientTest, CertificateFromAnotherCaIsRefused)
{
    lumo::testing::TestCa other("Other CA");
    Account alice(server(), "alice", "pc_1", other.caFile());
    EXPECT_NE(alice.events.waitKind(evt::Connection, evt::Disconnected), nullptr);
    EXPECT_EQ(alice.events.kinds(), (std::vector<std::pair<int, int>>{{0, evt::Disconnected}}));
}

// Text both ways: the peer gets it with sender, nick and body; the sender
// gets the server's receipt for its id.
TEST_F(XmppIMClientTest, TextGoesBothWaysWithServerReceipts)
{
    Account alice(server(), "alice");
    Account bob(server(), "bob");
    ASSERT_TRUE(alice.signedIn());
    ASSERT_TRUE(bob.signedIn());
    struct Leg {
        Account* from;
        Account* to;
        std::string body;
    };
    for (const Leg& leg : {Leg{&alice, &bob, "你好 <b>&amp;"}, Leg{&bob, &alice, "hi \"alice\""}}) {
        std::string id;
        ASSERT_EQ(leg.from->sendText(leg.to->jid, leg.body, &id), 0);
        IMEvent* got = leg.to->messageWith(evt::MessageKindOf(evt::OneToOne, evt::Text), id);
        ASSERT_NE(got, nullptr) << leg.body;
        const auto& m = payload<MessagePayload>(got);
        EXPECT_EQ(m.body, leg.body);
        EXPECT_EQ(m.nick, leg.from->name);
        EXPECT_EQ(bareOf(m.from), leg.from->jid);
        EXPECT_EQ(m.delayed, 0);
        EXPECT_EQ(m.echo, 0);
        IMEvent* receipt = leg.from->receiptFor(id);
        ASSERT_NE(receipt, nullptr);
        EXPECT_EQ(payload<ReceiptPayload>(receipt).singleChat, 1);
    }
}

// Every content kind one-to-one, both ways, with the fields it carries.
TEST_F(XmppIMClientTest, EmoticonCardAndFileMessagesArriveWithTheirFields)
{
    Account alice(server(), "alice");
    Account bob(server(), "bob");
    ASSERT_TRUE(alice.signedIn());
    ASSERT_TRUE(bob.signedIn());
    for (auto pair : {std::make_pair(&alice, &bob), std::make_pair(&bob, &alice)}) {
        Account& from = *pair.first;
        Account& to = *pair.second;

        auto emotion = from.record<EmotionMsgInfo>(to.jid);
        emotion.src = "[face:12]";
        ASSERT_EQ(from.client.Send(new SingleChat<CIMSendOtherEmotion>(&emotion)), 0);

        auto card = from.record<FriendCardInfo>(to.jid);
        card.jid = "10086@localhost";
        card.name = "王五";
        card.icon = "http://files/i/1.jpg";
        ASSERT_EQ(from.client.Send(new SingleChat<CIMSendFriendCard>(&card)), 0);

        auto org = from.record<OrgCardInfo>(to.jid);
        org.jid = "10087@localhost";
        org.name = "赵六";
        org.department = "研发部";
        org.position = "工程师";
        org.mobile = "13800000000";
        org.show_mobile = "1";
        org.mid = "5";
        org.groupid = "88";
        org.orgid = "77";
        org.parentid = "1";
        ASSERT_EQ(from.client.Send(new SingleChat<CIMSendOrgCard>(&org)), 0);

        auto file = from.record<FileMsgInfo>(to.jid);
        file.fileName = "报告 v2.pdf";
        file.fileId = "f-123";
        file.size = "5000000000";
        file.expires = "2026-12-19T10:30:00.000Z";
        file.url = "127.0.0.1:8080";
        ASSERT_EQ(from.client.Send(new SingleChat<CIMSendFile>(&file)), 0);

        IMEvent* e = to.messageWith(evt::MessageKindOf(evt::OneToOne, evt::Emoticon), emotion.msgId);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(payload<MessagePayload>(e).body, "[face:12]");

        e = to.messageWith(evt::MessageKindOf(evt::OneToOne, evt::FriendCard), card.msgId);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(payload<MessagePayload>(e).card.jid, "10086@localhost");
        EXPECT_EQ(payload<MessagePayload>(e).card.name, "王五");
        EXPECT_EQ(payload<MessagePayload>(e).card.icon, "http://files/i/1.jpg");

        e = to.messageWith(evt::MessageKindOf(evt::OneToOne, evt::OrgCard), org.msgId);
        ASSERT_NE(e, nullptr);
        const CardData& oc = payload<MessagePayload>(e).card;
        EXPECT_EQ(oc.jid, "10087@localhost");
        EXPECT_EQ(oc.department, "研发部");
        EXPECT_EQ(oc.position, "工程师");
        EXPECT_EQ(oc.showMobile, 1);
        EXPECT_EQ(std::vector<int>({oc.mid, oc.groupid, oc.orgid, oc.parentid}), std::vector<int>({5, 88, 77, 1}));

        e = to.messageWith(evt::MessageKindOf(evt::OneToOne, evt::File), file.msgId);
        ASSERT_NE(e, nullptr);
        const auto& f = payload<MessagePayload>(e);
        EXPECT_EQ(f.fileName, "报告 v2.pdf");
        EXPECT_EQ(f.fileId, "f-123");
        EXPECT_EQ(f.fileSize, "5000000000");
        EXPECT_EQ(f.fileExpires, "2026-12-19T10:30:00.000Z");
        EXPECT_EQ(f.fileHostPort, "127.0.0.1:8080");

        for (const std::string& id : {emotion.msgId, card.msgId, org.msgId, file.msgId})
            EXPECT_NE(from.receiptFor(id), nullptr) << id;
    }
}

// Messages to an account that is away wait on the server and arrive, marked
// delayed, when it signs in; the sender has its receipt at once.
TEST_F(XmppIMClientTest, OfflineMessagesArriveDelayedAtSignIn)
{
    Account alice(server(), "alice");
    ASSERT_TRUE(alice.signedIn());
    std::string textId;
    ASSERT_EQ(alice.sendText(server().jid("carol"), "while you were out", &textId), 0);
    auto file = alice.record<FileMsgInfo>(server().jid("carol"));
    file.fileName = "a.txt";
    file.fileId = "f-9";
    file.size = "12";
    file.url = "127.0.0.1:1";
    ASSERT_EQ(alice.client.Send(new SingleChat<CIMSendFile>(&file)), 0);
    ASSERT_NE(alice.receiptFor(textId), nullptr);
    ASSERT_NE(alice.receiptFor(file.msgId), nullptr);

    Account carol(server(), "carol");
    IMEvent* text = carol.messageWith(evt::MessageKindOf(evt::OneToOne, evt::Text), textId);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(payload<MessagePayload>(text).body, "while you were out");
    EXPECT_EQ(payload<MessagePayload>(text).delayed, 1);
    EXPECT_FALSE(payload<MessagePayload>(text).delayStamp.empty());
    IMEvent* f = carol.messageWith(evt::MessageKindOf(evt::OneToOne, evt::File), file.msgId);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(payload<MessagePayload>(f).delayed, 1);
    EXPECT_EQ(payload<MessagePayload>(f).fileId, "f-9");
}

// A read notice reaches the sender with the message id and both addresses.
TEST_F(XmppIMClientTest, ReadNoticeReachesTheSender)
{
    Account alice(server(), "alice");
    Account bob(server(), "bob");
    ASSERT_TRUE(alice.signedIn());
    ASSERT_TRUE(bob.signedIn());
    ASSERT_EQ(bob.client.Send(new CIMTellPeerMsgRead("msg-42", bob.client.GetJid().c_str(), alice.jid.c_str())), 0);
    IMEvent* e = alice.events.waitKind(evt::Message, evt::PeerRead);
    ASSERT_NE(e, nullptr);
    const auto& read = payload<PeerReadPayload>(e);
    EXPECT_EQ(read.msgId, "msg-42");
    EXPECT_EQ(jid::bare(read.fromJid), jid::bare(bob.client.GetJid()));
    EXPECT_EQ(jid::bare(read.toJid), jid::bare(alice.jid));
}

std::string subscriptionOf(Recorder& events, const std::string& jid, const std::string& sub)
{
    IMEvent* e = events.waitFor([&](const IMEvent& ev) {
        if (ev.category != evt::Presence || ev.kind != evt::RosterPush)
            return false;
        for (const auto& item : payload<RosterPayload>(&ev).items)
            if (item.jid == jid && item.subscription == sub)
                return true;
        return false;
    });
    return e ? sub : std::string();
}

// A friend request answered, then asked back: pushes show each step, the
// server approves the request back for the one who asked first (friendship
// is mutual), and the next sign-in's roster holds the friend with "both".
TEST_F(XmppIMClientTest, SubscriptionAnsweredShowsInBothRosters)
{
    auto erin = std::make_unique<Account>(server(), "erin", "pc_sub");
    Account dave(server(), "dave");
    ASSERT_TRUE(erin->signedIn());
    ASSERT_TRUE(dave.signedIn());

    ASSERT_EQ(erin->client.Send(new CIMAddFriend(erin->client.NewPacketId().c_str(), dave.jid.c_str(),
                                                 erin->client.GetJid().c_str(), "Erin", "我是 erin")),
              0);
    IMEvent* request = dave.events.waitKind(evt::Presence, evt::Subscribe);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(bareOf(payload<PresencePayload>(request).from), erin->jid);
    EXPECT_EQ(payload<PresencePayload>(request).nick, "Erin");
    EXPECT_EQ(payload<PresencePayload>(request).text, "我是 erin");
    ASSERT_EQ(dave.client.Send(new CIMAgreeSubscribe(dave.client.NewPacketId().c_str(), erin->jid.c_str(),
                                                     dave.client.GetJid().c_str())),
              0);
    EXPECT_NE(erin->events.waitKind(evt::Presence, evt::Subscribed), nullptr);
    EXPECT_EQ(subscriptionOf(erin->events, dave.jid, "to"), "to");
    EXPECT_EQ(subscriptionOf(dave.events, erin->jid, "from"), "from");

    // And back: dave asks; erin asked him first, so nothing is put to her.
    ASSERT_EQ(dave.client.Send(new CIMAddFriend(dave.client.NewPacketId().c_str(), erin->jid.c_str(),
                                                dave.client.GetJid().c_str(), "Dave", "")),
              0);
    EXPECT_EQ(subscriptionOf(erin->events, dave.jid, "both"), "both");
    EXPECT_EQ(subscriptionOf(dave.events, erin->jid, "both"), "both");
    EXPECT_EQ(
        erin->events.count([](const IMEvent& e) { return e.category == evt::Presence && e.kind == evt::Subscribe; }),
        0u);

    // A fresh sign-in's roster has the friend.
    erin.reset();
    Account again(server(), "erin", "pc_sub2");
    IMEvent* roster = again.events.waitKind(evt::Presence, evt::Roster);
    ASSERT_NE(roster, nullptr);
    bool found = false;
    for (const auto& item : payload<RosterPayload>(roster).items)
        found = found || (item.jid == dave.jid && item.subscription == "both");
    EXPECT_TRUE(found);
}

// A stanza written as given, for what no packet of ours sends.
class RawPack : public CXMPPack<IMPack> {
public:
    explicit RawPack(std::string xml) : m_xml(std::move(xml)) {}
    void toXml(modhub::xmpp::XMPPStanza* s) override
    {
        auto node = modhub::xmpp::XMPPNode::parse(m_xml);
        ASSERT_TRUE(node);
        s->begin(node->name.c_str(), nullptr, nullptr);
        const_cast<modhub::xmpp::XMPPNode&>(s->root()) = std::move(*node);
    }

private:
    std::string m_xml;
};

// Creates a room of `creator` with `member`; returns its JID once both are
// in it and see each other.
std::string createRoom(ProsodyServer& server, Account& creator, Account& member, const std::string& name)
{
    CreateRoomInfo info;
    info.id = creator.client.NewPacketId();
    info.creatorUid = creator.name;
    info.roomId = "r" + std::to_string(std::chrono::system_clock::now().time_since_epoch().count() % 1000000007);
    info.roomName = name;
    info.rosterList = {member.jid};
    auto* create = new CIMCreateRoom();
    create->SetInfo(info);
    EXPECT_EQ(creator.client.Send(create), 0);
    return server.roomJid(info.roomId);
}

// Member-entered notices the account had for bareJid so far.
size_t entriesOf(Recorder& events, const std::string& bareJid)
{
    return events.count([&](const IMEvent& e) {
        return e.category == evt::Message && e.kind == evt::MemberEntered &&
               bareOf(payload<RoomPayload>(&e).memberJid) == bareJid;
    });
}

// Whether `member` is present in the room, asked of the room by `asker`
// until it is or the wait ends.
bool presentIn(Account& asker, const std::string& room, const std::string& memberJid)
{
    const auto end = Clock::now() + kWait;
    while (Clock::now() < end) {
        const size_t from = asker.events.size();
        asker.client.Send(new CIMGetRoomMember(asker.client.NewPacketId().c_str(), room.c_str()));
        IMEvent* members = asker.events.waitFor(
            [](const IMEvent& e) { return e.category == evt::Message && e.kind == evt::RoomMembers; }, from);
        if (members) {
            for (const auto& m : payload<RoomMembersPayload>(members).items)
                if (bareOf(m.jid) == memberJid && m.presence == "available")
                    return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// A room from creation to a member leaving: both members are brought in,
// both get each other's messages, the room answers its queries, a rename
// reaches everyone and so does a member's leave.
TEST_F(XmppIMClientTest, RoomCreatedTalkedInRenamedAndLeft)
{
    Account alice(server(), "alice");
    Account bob(server(), "bob");
    ASSERT_TRUE(alice.signedIn());
    ASSERT_TRUE(bob.signedIn());

    const std::string room = createRoom(server(), alice, bob, "项目组");
    for (Account* a : {&alice, &bob}) {
        IMEvent* entry = a->events.waitKind(evt::Message, evt::RoomEntry);
        ASSERT_NE(entry, nullptr) << a->name;
        EXPECT_EQ(payload<RoomPayload>(entry).from, room);
        EXPECT_EQ(payload<RoomPayload>(entry).name, "项目组");
        EXPECT_EQ(bareOf(payload<RoomPayload>(entry).creatorJid), alice.jid);
        EXPECT_EQ(bareOf(payload<RoomPayload>(entry).memberJid), a->jid);
    }
    // Each joined by itself. The one who joined first sees the other come
    // in, named by its nick; the later one finds the first already there,
    // which is no entry, and nobody's own presence is one.
    ASSERT_TRUE(presentIn(alice, room, bob.jid));
    ASSERT_TRUE(presentIn(bob, room, alice.jid));
    EXPECT_EQ(entriesOf(alice.events, bob.jid) + entriesOf(bob.events, alice.jid), 1u);
    EXPECT_EQ(entriesOf(alice.events, alice.jid) + entriesOf(bob.events, bob.jid), 0u);
    Account& first = entriesOf(alice.events, bob.jid) == 1 ? alice : bob;
    Account& later = &first == &alice ? bob : alice;
    IMEvent* entered = first.events.waitFor([&](const IMEvent& e) {
        return e.category == evt::Message && e.kind == evt::MemberEntered &&
               bareOf(payload<RoomPayload>(&e).memberJid) == later.jid;
    });
    ASSERT_NE(entered, nullptr);
    EXPECT_EQ(payload<RoomPayload>(entered).name, later.name);
    EXPECT_EQ(payload<RoomPayload>(entered).from, room);

    ASSERT_EQ(alice.client.Send(new CIMGetRoomInfo(alice.client.NewPacketId().c_str(), room.c_str())), 0);
    IMEvent* address = alice.events.waitKind(evt::Message, evt::RoomAddress);
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(payload<RoomPayload>(address).from, room);
    EXPECT_EQ(payload<RoomPayload>(address).name, "项目组");
    ASSERT_EQ(alice.client.Send(new CIMGetRoomMember(alice.client.NewPacketId().c_str(), room.c_str())), 0);
    IMEvent* members = alice.events.waitKind(evt::Message, evt::RoomMembers);
    ASSERT_NE(members, nullptr);
    std::set<std::string> jids;
    for (const auto& m : payload<RoomMembersPayload>(members).items)
        jids.insert(bareOf(m.jid));
    EXPECT_EQ(jids, (std::set<std::string>{alice.jid, bob.jid}));

    for (auto pair : {std::make_pair(&alice, &bob), std::make_pair(&bob, &alice)}) {
        Account& from = *pair.first;
        Account& to = *pair.second;
        TextMsgInfo t = from.text(room, "大家好 from " + from.name);
        ASSERT_EQ(from.client.Send(new GroupChat<CIMSendText>(&t)), 0);
        IMEvent* got = to.messageWith(evt::MessageKindOf(evt::Room, evt::Text), t.msgId);
        ASSERT_NE(got, nullptr) << from.name;
        EXPECT_EQ(payload<MessagePayload>(got).body, t.body);
        EXPECT_EQ(bareOf(payload<MessagePayload>(got).senderJid), from.jid);
        EXPECT_EQ(bareOf(payload<MessagePayload>(got).from), room);
        EXPECT_EQ(payload<MessagePayload>(got).echo, 0);
        IMEvent* receipt = from.receiptFor(t.msgId);
        ASSERT_NE(receipt, nullptr);
        EXPECT_EQ(payload<ReceiptPayload>(receipt).singleChat, 0);
        EXPECT_EQ(bareOf(payload<ReceiptPayload>(receipt).from), room);
    }

    ASSERT_EQ(bob.client.Send(new CIMSetRoomName(bob.client.NewPacketId().c_str(), room.c_str(), "周末聚餐")), 0);
    for (Account* a : {&alice, &bob}) {
        IMEvent* renamed = a->events.waitKind(evt::Message, evt::RoomRenamed);
        ASSERT_NE(renamed, nullptr) << a->name;
        EXPECT_EQ(payload<RoomPayload>(renamed).from, room);
        EXPECT_EQ(payload<RoomPayload>(renamed).name, "周末聚餐");
        EXPECT_EQ(bareOf(payload<RoomPayload>(renamed).memberJid), bob.jid);
    }

    ASSERT_EQ(bob.client.Send(new CIMQuitRoom(bob.client.NewPacketId().c_str(), room.c_str(), bob.jid.c_str(),
                                              bob.client.GetJid().c_str())),
              0);
    IMEvent* left = alice.events.waitKind(evt::Message, evt::MemberLeft);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(bareOf(payload<RoomPayload>(left).from), room);
    EXPECT_EQ(bareOf(payload<RoomPayload>(left).memberJid), bob.jid);
}

// Bulletins and organisation notices pushed by the server arrive as their
// events; the same notices, or a receipt, forged by a peer are dropped.
TEST_F(XmppIMClientTest, ServerNoticesArriveAndForgedOnesAreDropped)
{
    Account alice(server(), "alice");
    Account bob(server(), "bob");
    ASSERT_TRUE(alice.signedIn());
    ASSERT_TRUE(bob.signedIn());

    ASSERT_TRUE(server().pushBulletin(alice.jid, bob.jid, "明天放假", "org7", "研发部", "b-1"));
    IMEvent* bulletin = alice.messageWith(evt::MessageKindOf(evt::Bulletin, evt::Text), "b-1");
    ASSERT_NE(bulletin, nullptr);
    const auto& b = payload<MessagePayload>(bulletin);
    EXPECT_EQ(b.body, "明天放假");
    EXPECT_EQ(b.orgCode, "org7");
    EXPECT_EQ(b.orgName, "研发部");
    EXPECT_EQ(bareOf(b.senderJid), bob.jid);

    ASSERT_TRUE(server().pushOrgChange(alice.jid, 7, 8, 1, 2));
    IMEvent* change = alice.events.waitKind(evt::Message, evt::OrgChanged);
    ASSERT_NE(change, nullptr);
    const auto& c = payload<OrgChangePayload>(change);
    EXPECT_EQ(std::vector<int>(c.values, c.values + 4), (std::vector<int>{7, 8, 1, 2}));

    // Forged by bob, followed by a plain text that shows they were delivered.
    ASSERT_EQ(bob.client.Send(new RawPack("<message to='" + alice.jid +
                                          "'><orgchange xmlns='urn:lumo:orgchange' orgid='666'/></message>")),
              0);
    ASSERT_EQ(bob.client.Send(new RawPack("<message type='chat' to='" + alice.jid +
                                          "'><received xmlns='urn:lumo:receipts:server' id='fake'/></message>")),
              0);
    ASSERT_EQ(bob.client.Send(new RawPack(
                  "<message type='chat' id='fake-b' to='" + alice.jid +
                  "'><bulletin xmlns='com.lumo.notification'><orgCode>o</orgCode></bulletin><body>x</body></message>")),
              0);
    ASSERT_EQ(bob.client.Send(new RawPack("<message to='" + alice.jid +
                                          "'><x xmlns='http://jabber.org/protocol/muc#user'><invite from='" + bob.jid +
                                          "' to='" + alice.jid + "'/><roomname>fake</roomname></x></message>")),
              0);
    ASSERT_EQ(bob.client.Send(new RawPack(
                  "<message to='" + alice.jid +
                  "'><event xmlns='http://jabber.org/protocol/pubsub#event'><items node='node/carol'><item id='1' "
                  "publisher='carol@localhost'><entry xmlns='http://www.w3.org/2005/Atom'><type>signature</type>"
                  "<data>forged</data></entry></item></items></event></message>")),
              0);
    const std::string item = "<query xmlns='jabber:iq:roster'><item jid='evil@localhost' subscription='both'/></query>";
    ASSERT_EQ(
        bob.client.Send(new RawPack("<iq type='result' id='r1' to='" + alice.client.GetJid() + "'>" + item + "</iq>")),
        0);
    ASSERT_EQ(
        bob.client.Send(new RawPack("<iq type='set' id='r2' to='" + alice.client.GetJid() + "'>" + item + "</iq>")), 0);
    std::string id;
    ASSERT_EQ(bob.sendText(alice.jid, "after the forgeries", &id), 0);
    ASSERT_NE(alice.messageWith(evt::MessageKindOf(evt::OneToOne, evt::Text), id), nullptr);
    // One stream keeps order: the forgeries were read before the marker.
    EXPECT_EQ(
        alice.events.count([](const IMEvent& e) { return e.category == evt::Message && e.kind == evt::OrgChanged; }),
        1u);
    EXPECT_EQ(alice.events.count([](const IMEvent& e) {
        return e.category == evt::Message && e.kind == evt::Receipt && payload<ReceiptPayload>(&e).ackId == "fake";
    }),
              0u);
    EXPECT_EQ(alice.events.count([](const IMEvent& e) {
        return e.category == evt::Message && e.kind == evt::MessageKindOf(evt::Bulletin, evt::Text);
    }),
              1u);
    EXPECT_EQ(
        alice.events.count([](const IMEvent& e) { return e.category == evt::Message && e.kind == evt::RoomEntry; }),
        0u);
    EXPECT_EQ(alice.events.count([](const IMEvent& e) { return e.category == evt::Presence && e.kind == evt::Roster; }),
              1u);
    EXPECT_EQ(
        alice.events.count([](const IMEvent& e) { return e.category == evt::Message && e.kind == evt::Published; }),
        0u);
    EXPECT_EQ(
        alice.events.count([](const IMEvent& e) { return e.category == evt::Presence && e.kind == evt::RosterPush; }),
        0u);
}

// Nobody speaks for the server but the server: each notice only the server
// may give, sent by a user beside an empty bulletin envelope (which the
// bulletin service relays to everyone) or straight to the victim, gives no
// event; the real ones still come from the addresses that give them.
TEST_F(XmppIMClientTest, NoUserSpeaksForTheServer)
{
    Account alice(server(), "alice");
    Account bob(server(), "bob");
    ASSERT_TRUE(alice.signedIn());
    ASSERT_TRUE(bob.signedIn());
    const std::string published =
        "<event xmlns='http://jabber.org/protocol/pubsub#event'><items node='node/carol'>"
        "<item id='p1' publisher='carol@localhost'><entry "
        "xmlns='http://www.w3.org/2005/Atom'><type>status</type><data>forged</data>"
        "</entry></item></items></event>";
    const struct Notice {
        const char* label;
        std::string xml;
        int category;
        int kind;
    } notices[] = {
        {"published signature", published, evt::Message, evt::Published},
        {"revoked sign-in", "<auth xmlns='urn:lumo:auth' type='revoked'/>", evt::Message, evt::AuthRevoked},
        {"password changed", "<auth xmlns='urn:lumo:auth' type='password-changed'/>", evt::Connection,
         evt::PasswordChanged},
        {"organisation change", "<orgchange xmlns='urn:lumo:orgchange' orgid='666' grpid='1'/>", evt::Message,
         evt::OrgChanged},
        {"organisation invitation", "<orginvite xmlns='urn:lumo:orginvite'>{\"orgid\":666}</orginvite>", evt::Message,
         evt::OrgInvite},
        {"server receipt", "<received xmlns='urn:lumo:receipts:server' id='fake'/>", evt::Message, evt::Receipt},
        {"room invitation",
         "<x xmlns='http://jabber.org/protocol/muc#user'><invite from='" + bob.jid + "' to='" + alice.jid +
             "'/><roomname>fake</roomname></x>",
         evt::Message, evt::RoomEntry},
        {"room leave",
         "<x xmlns='http://jabber.org/protocol/muc#user'><leave to='" + alice.jid + "' from='" + bob.jid + "'/></x>",
         evt::Message, evt::MemberLeft},
    };
    auto of = [&](const Notice& n) {
        return alice.events.count([&](const IMEvent& e) { return e.category == n.category && e.kind == n.kind; });
    };
    const auto bulletin = [](const IMEvent& e) {
        return e.category == evt::Message && e.kind == evt::MessageKindOf(evt::Bulletin, evt::Text);
    };
    for (const Notice& n : notices) {
        ASSERT_EQ(bob.client.Send(new RawPack("<message type='chat' id='via-" + std::to_string(&n - notices) +
                                              "' to='" + server().bulletinJid() +
                                              "'><bulletin xmlns='com.lumo.notification'/>" + n.xml + "</message>")),
                  0);
        ASSERT_EQ(bob.client.Send(new RawPack("<message type='chat' to='" + alice.jid + "'>" + n.xml + "</message>")),
                  0);
    }
    // A room message, written by bob himself.
    ASSERT_EQ(bob.client.Send(new RawPack("<message type='groupchat' id='room-1' to='" + alice.jid +
                                          "'><body>fake room</body></message>")),
              0);
    // A real bulletin through the service and a text straight to alice come
    // after the forgeries on each way: once both are here, so are those.
    TextMsgInfo marker = bob.text(alice.jid, "公告");
    ASSERT_EQ(bob.client.Send(new Bulletin<CIMSendText>(&marker)), 0);
    std::string id;
    ASSERT_EQ(bob.sendText(alice.jid, "after the forgeries", &id), 0);
    ASSERT_NE(alice.messageWith(evt::MessageKindOf(evt::Bulletin, evt::Text), marker.msgId), nullptr);
    ASSERT_NE(alice.messageWith(evt::MessageKindOf(evt::OneToOne, evt::Text), id), nullptr);
    for (const Notice& n : notices)
        EXPECT_EQ(of(n), 0u) << n.label;
    EXPECT_EQ(alice.events.count(bulletin), 1u) << "only the real bulletin";
    EXPECT_EQ(alice.events.count([](const IMEvent& e) {
        return e.category == evt::Message && e.kind == evt::MessageKindOf(evt::Room, evt::Text);
    }),
              0u);

    // The real ones, from the server itself and its services.
    const std::string to = "' to='" + alice.client.GetJid() + "'>";
    const std::string domain = "<message from='" + server().domain() + to;
    const std::string real[] = {
        "<message from='" + server().pubsubJid() + to + published + "</message>",
        domain + notices[1].xml + "</message>",
        domain + notices[2].xml + "</message>",
        domain + notices[3].xml + "</message>",
        domain + notices[4].xml + "</message>",
    };
    for (const std::string& xml : real)
        ASSERT_TRUE(server().pushStanza(xml)) << server().lastError();
    for (size_t i = 0; i < std::size(real); ++i)
        EXPECT_EQ(
            alice.events.waitCount(
                [&](const IMEvent& e) { return e.category == notices[i].category && e.kind == notices[i].kind; }, 1),
            1u)
            << notices[i].label;
    IMEvent* item = alice.events.waitKind(evt::Message, evt::Published);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(payload<PubsubPayload>(item).value, "forged");
}

// A password changed on another device is told by the server only; the same
// notice from a user is dropped.
TEST_F(XmppIMClientTest, PasswordChangedNoticeComesOnlyFromTheServer)
{
    Account alice(server(), "alice");
    Account bob(server(), "bob");
    ASSERT_TRUE(alice.signedIn());
    ASSERT_TRUE(bob.signedIn());
    const std::string notice = "<auth xmlns='urn:lumo:auth' type='password-changed'/>";
    auto changed = [](const IMEvent& e) { return e.category == evt::Connection && e.kind == evt::PasswordChanged; };

    ASSERT_EQ(bob.client.Send(new RawPack("<message to='" + alice.jid + "'>" + notice + "</message>")), 0);
    std::string id;
    ASSERT_EQ(bob.sendText(alice.jid, "after the forgery", &id), 0);
    ASSERT_NE(alice.messageWith(evt::MessageKindOf(evt::OneToOne, evt::Text), id), nullptr);
    EXPECT_EQ(alice.events.count(changed), 0u);

    ASSERT_TRUE(server().pushStanza("<message from='" + server().domain() + "' to='" + alice.client.GetJid() + "'>" +
                                    notice + "</message>"))
        << server().lastError();
    EXPECT_NE(alice.events.waitFor(changed), nullptr);
    EXPECT_EQ(alice.events.count(changed), 1u);
}

// The connection ends by the server: a stop closes the stream with a
// shutdown notice, a killed server just drops it.
TEST_F(XmppIMClientTest, ServerGoingAwayIsReported)
{
    struct Case {
        bool kill;
        int kind;
    };
    for (const Case& c : {Case{false, evt::ServerShutdown}, Case{true, evt::Disconnected}}) {
        if (!server().isRunning()) {
            ASSERT_TRUE(server().start()) << server().lastError();
        }
        Account alice(server(), "alice");
        ASSERT_TRUE(alice.signedIn());
        if (c.kill)
            server().kill();
        else
            server().stop();
        IMEvent* lost = alice.events.waitFor([](const IMEvent& e) {
            return e.category == evt::Connection && (e.kind == evt::Disconnected || e.kind == evt::ServerShutdown);
        });
        ASSERT_NE(lost, nullptr) << c.kill;
        EXPECT_EQ(lost->kind, c.kind) << c.kill;
        std::string id;
        EXPECT_NE(alice.sendText(server().jid("bob"), "nobody listens", &id), 0);
    }
    ASSERT_TRUE(server().start()) << server().lastError();
}

// Signing in again elsewhere ends the older session with its own event; a
// client that disconnected connects again on request.
TEST_F(XmppIMClientTest, SignInElsewhereEndsTheOlderSession)
{
    Account first(server(), "frank", "pc_a");
    ASSERT_TRUE(first.signedIn());
    Account second(server(), "frank", "pc_b");
    ASSERT_TRUE(second.signedIn());
    EXPECT_NE(first.events.waitKind(evt::Connection, evt::RemoteLogin), nullptr);
    EXPECT_EQ(first.events.count(
                  [](const IMEvent& e) { return e.category == evt::Connection && e.kind == evt::Disconnected; }),
              0u);

    second.client.Disconnect();
    second.client.Connect();
    EXPECT_EQ(second.events.waitCount(
                  [](const IMEvent& e) { return e.category == evt::Presence && e.kind == evt::Roster; }, 2),
              2u);
}

// Four threads send while the peer floods the account: every message and
// every receipt arrives, each once.
TEST_F(XmppIMClientTest, ConcurrentSendsDuringAReceiveStormLoseNothing)
{
    Account alice(server(), "alice");
    Account bob(server(), "bob");
    ASSERT_TRUE(alice.signedIn());
    ASSERT_TRUE(bob.signedIn());
    constexpr int kThreads = 4;
    constexpr int kPerThread = 50;
    constexpr int kStorm = kThreads * kPerThread;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int i = 0; i < kStorm; ++i)
            if (bob.sendText(alice.jid, "storm " + std::to_string(i)) != 0)
                ++failures;
    });
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
                if (alice.sendText(bob.jid, "t" + std::to_string(t) + " #" + std::to_string(i)) != 0)
                    ++failures;
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures, 0);

    auto text = [](const IMEvent& e) {
        return e.category == evt::Message && e.kind == evt::MessageKindOf(evt::OneToOne, evt::Text);
    };
    auto receipt = [](const IMEvent& e) { return e.category == evt::Message && e.kind == evt::Receipt; };
    EXPECT_EQ(bob.events.waitCount(text, kStorm), size_t(kStorm));
    EXPECT_EQ(alice.events.waitCount(text, kStorm), size_t(kStorm));
    EXPECT_EQ(alice.events.waitCount(receipt, kStorm), size_t(kStorm));
    EXPECT_EQ(bob.events.waitCount(receipt, kStorm), size_t(kStorm));
    // Each body once: nothing doubled.
    std::set<std::string> bodies;
    bob.events.count([&](const IMEvent& e) {
        if (text(e))
            bodies.insert(payload<MessagePayload>(&e).body);
        return false;
    });
    EXPECT_EQ(bodies.size(), size_t(kStorm));
}

// The outcome of one file transfer, once it has closed.
class TransferWaiter : public xfercore::FileTransferEventHandler {
public:
    void OnEvent(xfercore::FileTransferEvent* event) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (event->IsDone() || event->IsKind11())
            m_outcome = event->fields();
        if (event->IsKind13()) {
            m_closed = true;
            m_changed.notify_all();
        }
    }
    xfercore::FileTransferEvent::Fields outcome()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        EXPECT_TRUE(m_changed.wait_for(hold, kWait, [this] { return m_closed; }));
        return m_outcome;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    xfercore::FileTransferEvent::Fields m_outcome;
    bool m_closed = false;
};

// A file goes the whole way: uploaded to the file server, announced in a
// file message, and fetched by the peer from what that message carries.
TEST_F(XmppIMClientTest, FileMessageCarriesAnUploadedFileToThePeer)
{
    lumo::testing::FileServer files;
    xfercore::SetTransferCaFile(files.caFile());
    lumo::testing::TempDir dir;
    xfercore::TransferModule module;
    const std::string bytes = "季度报告\n" + std::string(100000, 'x');
    std::ofstream(dir.file("报告.pdf"), std::ios::binary) << bytes;

    Account alice(server(), "alice");
    Account bob(server(), "bob");
    ASSERT_TRUE(alice.signedIn());
    ASSERT_TRUE(bob.signedIn());

    TransferWaiter up;
    xfercore::FileTransfer* upload = module.CreateUpload(dir.file("报告.pdf").c_str(), &up);
    ASSERT_NE(upload, nullptr);
    upload->SetServer(files.host().c_str(), files.port());
    upload->SetAccount(1, "tk", 0);
    upload->SetChannel("chat", 0);
    upload->Start();
    const auto sent = up.outcome();
    ASSERT_EQ(sent.kind, xfercore::FileTransferEvent::Done) << sent.errorText;

    auto file = alice.record<FileMsgInfo>(bob.jid);
    file.fileName = "报告.pdf";
    file.fileId = sent.fileHash;
    file.size = std::to_string(sent.fileSize);
    file.expires = sent.expires;
    file.url = sent.serverHost + ":" + std::to_string(sent.serverPort);
    ASSERT_EQ(alice.client.Send(new SingleChat<CIMSendFile>(&file)), 0);
    IMEvent* got = bob.messageWith(evt::MessageKindOf(evt::OneToOne, evt::File), file.msgId);
    ASSERT_NE(got, nullptr);
    const auto& m = payload<MessagePayload>(got);
    EXPECT_EQ(m.fileName, "报告.pdf");
    EXPECT_EQ(m.fileSize, std::to_string(bytes.size()));

    const std::string host = m.fileHostPort.substr(0, m.fileHostPort.rfind(':'));
    const int port = std::stoi(m.fileHostPort.substr(m.fileHostPort.rfind(':') + 1));
    TransferWaiter down;
    xfercore::FileTransfer* download = module.CreateDownload(m.fileId.c_str(), dir.file("got.pdf").c_str(), &down);
    ASSERT_NE(download, nullptr);
    download->SetAccount(2, "tk", 0);
    download->SetServer(host.c_str(), port);
    download->SetChannel("chat", 0);
    download->Start();
    ASSERT_EQ(down.outcome().kind, xfercore::FileTransferEvent::Done);
    std::ifstream in(dir.file("got.pdf"), std::ios::binary);
    std::ostringstream back;
    back << in.rdbuf();
    EXPECT_EQ(back.str(), bytes);
    xfercore::SetTransferCaFile("");
}

// The SASL form of a credential is its Base64 text (RFC 4648 vectors, and a
// token document with its line breaks).
TEST(XmppIMClientSaslTest, PasswordIsTheBase64OfTheCredential)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foobar", "Zm9vYmFy"},
        {"{\n   \"uid\" : 1\n}\n", "ewogICAidWlkIiA6IDEKfQo="},
        {"\xff\xfe", "//4="},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XmppIMClient::SaslPassword(c.first), c.second) << c.first;
}

// An own signature change is answered with its packet id and result 0.
TEST_F(XmppIMClientTest, OwnProfileChangeIsAnswered)
{
    Account alice(server(), "alice");
    ASSERT_TRUE(alice.signedIn());
    ASSERT_EQ(alice.client.Send(new CIMSetMySignatureOrHeadappear(0, "sig-1", "新的签名")), 0);
    IMEvent* answer = alice.events.waitKind(evt::Presence, evt::SetMyInfoResult);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(payload<ResultPayload>(answer).id, "sig-1");
    EXPECT_EQ(payload<ResultPayload>(answer).result, 0);
}

// A member whose client starts afresh is back in the room as soon as it
// talks there, and a reconnect takes the client back into its rooms.
TEST_F(XmppIMClientTest, RoomsAreJoinedAgainAfterRestartAndReconnect)
{
    Account alice(server(), "alice");
    auto bob = std::make_unique<Account>(server(), "bob");
    ASSERT_TRUE(alice.signedIn());
    ASSERT_TRUE(bob->signedIn());
    const std::string room = createRoom(server(), alice, *bob, "重连");
    ASSERT_TRUE(presentIn(alice, room, bob->jid));

    auto roomText = [&](Account& from, Account& to) {
        TextMsgInfo t = from.text(room, "in the room from " + from.name);
        EXPECT_EQ(from.client.Send(new GroupChat<CIMSendText>(&t)), 0);
        return to.messageWith(evt::MessageKindOf(evt::Room, evt::Text), t.msgId) != nullptr;
    };
    bob.reset();
    bob = std::make_unique<Account>(server(), "bob", "pc_2");
    ASSERT_TRUE(bob->signedIn());
    EXPECT_TRUE(roomText(*bob, alice));
    EXPECT_TRUE(roomText(alice, *bob));

    // Away for a while: what the room said meanwhile comes, delayed, on return.
    bob->client.Disconnect();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // usually the room has seen bob go by now
    TextMsgInfo missed = alice.text(room, "said while bob was away");
    ASSERT_EQ(alice.client.Send(new GroupChat<CIMSendText>(&missed)), 0);
    ASSERT_NE(alice.receiptFor(missed.msgId), nullptr);
    bob->client.Connect();
    ASSERT_EQ(
        bob->events.waitCount([](const IMEvent& e) { return e.category == evt::Presence && e.kind == evt::Roster; }, 2),
        2u);
    // Live if it beat the close, else delayed: from the server, which keeps
    // room messages for a member who is not in the room, and from the room's
    // history (the store keeps a message id once).
    auto isMissed = [&](const IMEvent& e) {
        return e.category == evt::Message && e.kind == evt::MessageKindOf(evt::Room, evt::Text) &&
               payload<MessagePayload>(&e).id == missed.msgId;
    };
    // Both copies may be in by the time the first is seen.
    ASSERT_GE(bob->events.waitCount(isMissed, 1), 1u);
    bob->events.count([&](const IMEvent& e) {
        // A delayed copy's stamp has milliseconds, as every stamp handed on.
        if (isMissed(e) && payload<MessagePayload>(&e).delayed) {
            EXPECT_EQ(payload<MessagePayload>(&e).delayStamp.size(), std::string("2026-12-12T19:18:09.000Z").size());
        }
        return false;
    });
    ASSERT_TRUE(presentIn(alice, room, bob->jid));
    EXPECT_TRUE(roomText(alice, *bob));
    EXPECT_GE(bob->events.count(isMissed), 1u);
    EXPECT_LE(bob->events.count(isMissed), 2u);
}

// A server that takes the connection and never speaks: the sign-in is
// given up after its time-out, told as a time-out and a loss.
// A TCP socket on 127.0.0.1 and a free port; -1 on failure.
int loopbackSocket(int* port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    *port = ntohs(addr.sin_port);
    return fd;
}

TEST(XmppIMClientTimeOutTest, SilentServerTimesOutTheSignIn)
{
    int port = 0;
    int listener = loopbackSocket(&port);
    ASSERT_GE(listener, 0);
    ASSERT_EQ(listen(listener, 4), 0);

    Recorder events;
    {
        XmppIMClient client;
        ASSERT_EQ(client.Init(), 0);
        client.SetHandler(&events);
        client.SetSignInTimeout(std::chrono::milliseconds(300));
        client.SetServer("127.0.0.1", port);
        ASSERT_EQ(client.SetAccount("alice@localhost", "x", "pc"), 0);
        client.Connect();
        EXPECT_NE(events.waitKind(evt::Connection, evt::Disconnected), nullptr);
    }
    EXPECT_EQ(events.kinds(), (std::vector<std::pair<int, int>>{{0, evt::TimeOut}, {0, evt::Disconnected}}));
    close(listener);
}

// A server that shuts down while we sign in writes its notice, the end of
// its stream and its close at once, so they reach us in one read; the close
// may be orderly or a reset. Either way the loss is told as the shutdown.
TEST(XmppIMClientPeerTest, ShutdownNoticeWrittenWithTheCloseIsReported)
{
    const std::string reply =
        "<?xml version='1.0'?><stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'"
        " from='localhost' id='s1' version='1.0'><stream:error><system-shutdown"
        " xmlns='urn:ietf:params:xml:ns:xmpp-streams'/></stream:error></stream:stream>";
    for (bool reset : {false, true}) {
        int port = 0;
        int listener = loopbackSocket(&port);
        ASSERT_GE(listener, 0);
        ASSERT_EQ(listen(listener, 1), 0);
        Recorder events;
        {
            XmppIMClient client;
            ASSERT_EQ(client.Init(), 0);
            client.SetHandler(&events);
            client.SetServer("127.0.0.1", port);
            ASSERT_EQ(client.SetAccount("alice@localhost", "x", "pc"), 0);
            client.Connect();

            pollfd incoming{listener, POLLIN, 0};
            ASSERT_EQ(poll(&incoming, 1, static_cast<int>(std::chrono::milliseconds(kWait).count())), 1) << reset;
            int peer = accept(listener, nullptr, nullptr);
            ASSERT_GE(peer, 0);
            timeval cap{static_cast<time_t>(kWait.count()), 0};
            setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &cap, sizeof cap);
            // The client's stream header is read first, so that the close
            // is a reset only where the case asks for one.
            std::string header;
            char buffer[1024];
            while (header.find('>', header.find("<stream:stream")) == std::string::npos) {
                ssize_t n = recv(peer, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                header.append(buffer, static_cast<size_t>(n));
            }
            EXPECT_NE(header.find("<stream:stream"), std::string::npos) << reset;
            if (reset) {
                linger abortive{1, 0};
                setsockopt(peer, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
            }
            EXPECT_EQ(send(peer, reply.data(), reply.size(), MSG_NOSIGNAL), static_cast<ssize_t>(reply.size()));
            close(peer);
            EXPECT_NE(events.waitFor([](const IMEvent& e) { return e.category == evt::Connection; }), nullptr);
        }
        EXPECT_EQ(events.kinds(), (std::vector<std::pair<int, int>>{{0, evt::ServerShutdown}})) << reset;
        close(listener);
    }
}

// Nobody listens on the port: the attempt ends as a loss, once.
TEST(XmppIMClientTimeOutTest, NoServerGivesOneLoss)
{
    int port = 0;
    int probe = loopbackSocket(&port);
    ASSERT_GE(probe, 0);
    close(probe);  // the port is free again and nothing listens there

    Recorder events;
    {
        XmppIMClient client;
        ASSERT_EQ(client.Init(), 0);
        client.SetHandler(&events);
        client.SetServer("127.0.0.1", port);
        ASSERT_EQ(client.SetAccount("alice@localhost", "x", "pc"), 0);
        client.Connect();
        EXPECT_NE(events.waitKind(evt::Connection, evt::Disconnected), nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(events.kinds(), (std::vector<std::pair<int, int>>{{0, evt::Disconnected}}));
}

}  // namespace

// The count told to the server stops before the oldest stanza whose message
// is not stored yet, and moves on as holds end, in any order.
TEST(AckLedgerTest, HandledStopsBeforeTheOldestHeldStanza)
{
    using chatcore::AckLedger;
    using chatcore::HoldReceivedStanza;
    using chatcore::SetStanzaInHand;
    using chatcore::StanzaHold;
    int wakes = 0;
    auto ledger = std::make_shared<AckLedger>([&] { ++wakes; });
    EXPECT_FALSE(HoldReceivedStanza().Held()) << "no stanza in hand";

    // Stanzas 1..5; 2 and 4 hold a message each, 4 twice (two receivers).
    std::vector<StanzaHold> holds;
    for (int i = 1; i <= 5; ++i) {
        SetStanzaInHand(ledger, ledger->Received());
        if (i == 2 || i == 4)
            holds.push_back(HoldReceivedStanza());
        if (i == 4)
            holds.push_back(HoldReceivedStanza());
        SetStanzaInHand(nullptr, 0);
    }
    EXPECT_FALSE(HoldReceivedStanza().Held());
    EXPECT_EQ(ledger->Handled(), 1u);

    struct Step {
        size_t done;       // index into holds
        uint64_t handled;  // the count afterwards
        int wakes;         // wake-ups so far (only the oldest hold moves the count)
    };
    const Step steps[] = {
        {1, 1, 0},  // a later hold first: nothing moves
        {0, 3, 1},  // the oldest: up to the next hold
        {0, 3, 1},  // done twice is done once
        {2, 5, 2},  // the last one: everything
    };
    for (const Step& step : steps) {
        holds[step.done].Done();
        EXPECT_EQ(ledger->Handled(), step.handled) << "after hold " << step.done;
        EXPECT_EQ(wakes, step.wakes) << "after hold " << step.done;
    }

    // A held stanza of a connection that is gone wakes nobody.
    SetStanzaInHand(ledger, ledger->Received());
    StanzaHold late = HoldReceivedStanza();
    SetStanzaInHand(nullptr, 0);
    ledger->Detach();
    late.Done();
    EXPECT_EQ(wakes, 2);
    EXPECT_EQ(ledger->Handled(), 6u);
}

// A join is told once it is complete, with the members it found present;
// their presences, which came with the join, are no entries. A reconnect's
// join is told the same way.
TEST_F(XmppIMClientTest, ACompletedJoinIsToldWithTheMembersPresent)
{
    Account alice(server(), "alice");
    Account bob(server(), "bob");
    ASSERT_TRUE(alice.signedIn());
    ASSERT_TRUE(bob.signedIn());
    const std::string room = createRoom(server(), alice, bob, "加入");
    ASSERT_TRUE(presentIn(alice, room, bob.jid));
    ASSERT_TRUE(presentIn(bob, room, alice.jid));
    auto joinedAs = [&](Account& account) {
        std::vector<std::set<std::string>> joins;
        account.events.count([&](const IMEvent& e) {
            if (e.category != evt::Message || e.kind != evt::RoomJoined || payload<RoomMembersPayload>(&e).from != room)
                return false;
            std::set<std::string> present;
            for (const auto& m : payload<RoomMembersPayload>(&e).items) {
                EXPECT_EQ(m.presence, "available");
                present.insert(m.jid);
            }
            joins.push_back(present);
            return true;
        });
        return joins;
    };
    auto isJoin = [&](const IMEvent& e) {
        return e.category == evt::Message && e.kind == evt::RoomJoined && payload<RoomMembersPayload>(&e).from == room;
    };
    ASSERT_EQ(alice.events.waitCount(isJoin, 1), 1u);
    ASSERT_EQ(bob.events.waitCount(isJoin, 1), 1u);
    // Whoever joined second found the other there, which was no entry.
    const auto aliceJoins = joinedAs(alice);
    const auto bobJoins = joinedAs(bob);
    EXPECT_EQ(aliceJoins[0].count(bob.jid) + bobJoins[0].count(alice.jid), 1u);
    EXPECT_EQ(entriesOf(alice.events, bob.jid) + entriesOf(bob.events, alice.jid), 1u);

    // Bob comes back: his join finds alice, and tells no entry of hers.
    const size_t bobEntries = entriesOf(bob.events, alice.jid);
    bob.client.Disconnect();
    bob.client.Connect();
    ASSERT_EQ(bob.events.waitCount(isJoin, 2), 2u);
    EXPECT_EQ(joinedAs(bob)[1], (std::set<std::string>{alice.jid}));
    EXPECT_EQ(entriesOf(bob.events, alice.jid), bobEntries);
}
