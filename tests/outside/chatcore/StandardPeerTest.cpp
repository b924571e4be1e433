// The chat client against standard XMPP peers on Prosody: a plain libstrophe
// client that leaves out message ids and joins rooms the standard way, and
// the errors a standard server sends back.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "chat/CIMCreateRoom.h"
#include "chat/CIMGetRoomInfo.h"
#include "chat/CIMQuitRoom.h"
#include "chat/CIMSendText.h"
#include "chat/CXMPPack.h"
#include "chat/GroupChat.h"
#include "chat/IMLogic.h"
#include "chat/RecordingSink.h"
#include "chat/SingleChat.h"
#include "chat/StandardXmppClient.h"
#include "chatcore/XmppIMClient.h"
#include "modhub/XMPPNode.h"
#include "prosody/ProsodyServer.h"
#include "support/ChatToken.h"

namespace {

using namespace chatcore;
using lumo::testing::ProsodyServer;
using modhub::xmpp::XMPPNode;
using Clock = std::chrono::steady_clock;
using Match = std::function<bool(const XMPPNode&)>;

// Sign-ins take their turn behind the process-wide lock and load the CA bundle
// under the sanitizers: on a loaded two-core machine that is many seconds.
constexpr auto kWait = std::chrono::seconds(60);

std::string bareOf(const std::string& jid)
{
    return jid.substr(0, jid.find('/'));
}

using lumo::testing::chatToken;

// A standard client on libstrophe that leaves out message ids and joins
// rooms the standard way.
class PlainPeer : public lumo::testing::StandardXmppClient {
public:
    PlainPeer(const ProsodyServer& server, const std::string& name)
        : StandardXmppClient({server.jid(name) + "/peer", chatToken(std::string("tk-") + name, "1"), server.host(),
                              server.port(), server.caFile()},
                             kWait)
    {}
};

// Keeps every event of a client, traffic included (parsed), for the test to
// wait on and count.
class Events : public IMEventHandler {
public:
    ~Events() override
    {
        for (IMEvent* e : m_events)
            e->Release();
    }
    void OnEvent(IMEvent* event) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (event->category == evt::Traffic) {
            auto node = XMPPNode::parse(static_cast<TrafficPayload*>(event->payload)->text);
            if (node)
                m_traffic.push_back({event->kind, std::move(node)});
            event->Release();
        } else {
            m_events.push_back(event);
        }
        m_changed.notify_all();
    }

    // Waits until `count` events of that kind (category 2) match; how many did.
    template <class P>
    size_t wait(int kind, const std::function<bool(const P&)>& match, size_t count = 1)
    {
        return waitUntil([&] { return countLocked<P>(kind, match) >= count; },
                         [&] { return countLocked<P>(kind, match); });
    }
    template <class P>
    size_t count(int kind, const std::function<bool(const P&)>& match)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return countLocked<P>(kind, match);
    }
    // Stanzas written (evt::Sent) or read (evt::Received) that match.
    size_t waitTraffic(int direction, const Match& match, size_t count = 1)
    {
        return waitUntil([&] { return trafficLocked(direction, match) >= count; },
                         [&] { return trafficLocked(direction, match); });
    }
    size_t traffic(int direction, const Match& match)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return trafficLocked(direction, match);
    }
    bool signedIn(size_t times = 1)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_until(hold, Clock::now() + kWait,
                                    [&] { return kindCount(evt::Presence, evt::Roster) >= times; });
    }

private:
    size_t waitUntil(const std::function<bool()>& done, const std::function<size_t()>& result)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait_until(hold, Clock::now() + kWait, done);
        return result();
    }
    size_t kindCount(int category, int kind)
    {
        return static_cast<size_t>(std::count_if(
            m_events.begin(), m_events.end(), [&](IMEvent* e) { return e->category == category && e->kind == kind; }));
    }
    template <class P>
    size_t countLocked(int kind, const std::function<bool(const P&)>& match)
    {
        return static_cast<size_t>(std::count_if(m_events.begin(), m_events.end(), [&](IMEvent* e) {
            return e->category == evt::Message && e->kind == kind && match(*static_cast<const P*>(e->payload));
        }));
    }
    size_t trafficLocked(int direction, const Match& match)
    {
        return static_cast<size_t>(std::count_if(m_traffic.begin(), m_traffic.end(), [&](const auto& t) {
            return t.first == direction && match(*t.second);
        }));
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<IMEvent*> m_events;
    std::vector<std::pair<int, std::unique_ptr<XMPPNode>>> m_traffic;
};

// Any stanza, as the client's own packet.
class RawPack : public CXMPPack<IMPack> {
public:
    explicit RawPack(std::string xml) : m_xml(std::move(xml)) {}
    void toXml(modhub::xmpp::XMPPStanza* s) override
    {
        auto node = XMPPNode::parse(m_xml);
        ASSERT_TRUE(node);
        s->begin(node->name.c_str(), nullptr, nullptr);
        const_cast<XMPPNode&>(s->root()) = std::move(*node);
    }

private:
    std::string m_xml;
};

struct Account {
    Account(ProsodyServer& server, const std::string& name) : name(name), jid(server.jid(name))
    {
        EXPECT_EQ(client.Init(), 0);
        client.SetCaFile(server.caFile());
        client.SetHandler(&events);
        client.SetMode(true);
        client.SetServer(server.host().c_str(), server.port());
        client.SetAccount(jid.c_str(), chatToken(std::string("tk-") + name, "1").c_str(), "pc_1");
        client.Connect();
    }

    // Sends a text; its id.
    template <template <class> class Envelope>
    std::string send(const std::string& to, const std::string& body)
    {
        TextMsgInfo t;
        t.msgId = client.NewPacketId();
        t.toJid = to;
        t.fromJid = client.GetJid();
        t.nick = name;
        t.body = body;
        EXPECT_EQ(client.Send(new Envelope<CIMSendText>(&t)), 0);
        return t.msgId;
    }

    // Whether a bounce of message `id` is reported (within the wait, long
    // before any send time-out).
    bool failed(const std::string& id, const std::string& sentTo)
    {
        return events.wait<BouncePayload>(
                   evt::SendFailed, [&](const BouncePayload& b) { return b.id == id && b.sentTo == sentTo; }) == 1;
    }
    bool receipted(const std::string& id)
    {
        return events.wait<ReceiptPayload>(evt::Receipt, [&](const ReceiptPayload& r) { return r.ackId == id; }) == 1;
    }
    // The room's subject (the end of a join) read `times` times so far.
    bool subjectRead(const std::string& room, size_t times = 1)
    {
        return events.waitTraffic(
                   evt::Received,
                   [&](const XMPPNode& s) {
                       return s.name == "message" && bareOf(s.attributeOr("from")) == room && s.child("subject");
                   },
                   times) >= times;
    }
    size_t renames()
    {
        return events.count<RoomPayload>(evt::RoomRenamed, [](const RoomPayload&) { return true; });
    }
    // Joins of `room` written so far.
    size_t joinsWritten(const std::string& room)
    {
        return events.traffic(evt::Sent, [&](const XMPPNode& s) {
            return s.name == "presence" && bareOf(s.attributeOr("to")) == room && s.attributeOr("type").empty();
        });
    }

    std::string name;
    std::string jid;
    Events events;  // outlives the client
    XmppIMClient client;
};

class StandardPeerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::signal(SIGPIPE, SIG_IGN);
        s_server = new ProsodyServer();
        for (const char* name : {"alice", "bob", "carol"})
            ASSERT_TRUE(s_server->addUser(name, XmppIMClient::SaslPassword(chatToken(std::string("tk-") + name, "1"))));
        ASSERT_TRUE(s_server->start()) << s_server->lastError();
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    ProsodyServer& server() { return *s_server; }

    // A room of `creator` with the members; its JID once the creator is in it.
    std::string createRoom(Account& creator, const std::vector<std::string>& members, const std::string& name)
    {
        CreateRoomInfo info;
        info.id = creator.client.NewPacketId();
        info.creatorUid = creator.name;
        info.roomId = "s" + std::to_string(++s_rooms);
        info.roomName = name;
        info.rosterList.assign(members.begin(), members.end());
        auto* create = new CIMCreateRoom();
        create->SetInfo(info);
        EXPECT_EQ(creator.client.Send(create), 0);
        const std::string room = server().roomJid(info.roomId);
        EXPECT_TRUE(creator.subjectRead(room));
        return room;
    }

    static ProsodyServer* s_server;
    static int s_rooms;
};

ProsodyServer* StandardPeerTest::s_server = nullptr;
int StandardPeerTest::s_rooms = 0;

Match messageFrom(const std::string& bareJid)
{
    return [bareJid](const XMPPNode& s) { return s.name == "message" && bareOf(s.attributeOr("from")) == bareJid; };
}

// Messages without an id, live, stored offline and in a room, each arrive as
// a message of its own; a delayed one delivered again keeps its id.
TEST_F(StandardPeerTest, MessagesWithoutIdAreNeitherLostNorMerged)
{
    PlainPeer carol(server(), "carol");
    ASSERT_TRUE(carol.connect());
    auto alice = std::make_unique<Account>(server(), "alice");
    ASSERT_TRUE(alice->events.signedIn());

    std::set<std::string> ids;
    auto expectDistinct = [&](Account& a, int kind, const std::string& body, size_t count, bool delayed) {
        const auto match = [&](const MessagePayload& m) { return m.body == body && m.delayed == (delayed ? 1 : 0); };
        ASSERT_EQ(a.events.wait<MessagePayload>(kind, match, count), count) << body;
        a.events.count<MessagePayload>(kind, [&](const MessagePayload& m) {
            if (match(m)) {
                EXPECT_FALSE(m.id.empty()) << body;
                ids.insert(m.id);
            }
            return false;
        });
    };
    const int oneToOne = evt::MessageKindOf(evt::OneToOne, evt::Text);
    for (const char* body : {"ok", "ok", "again"})
        carol.send("<message type='chat' to='" + alice->jid + "'><body>" + body + "</body></message>");
    expectDistinct(*alice, oneToOne, "ok", 2, false);
    expectDistinct(*alice, oneToOne, "again", 1, false);
    EXPECT_EQ(ids.size(), 3u);

    // Stored while alice is away: the server stamps them, maybe all alike.
    alice.reset();
    carol.send("<iq type='get' id='gone' to='" + server().jid("alice") + "/pc_1'><ping xmlns='urn:xmpp:ping'/></iq>");
    ASSERT_NE(carol.waitFor([](const XMPPNode& s) { return s.attributeOr("id") == "gone"; }), nullptr);
    for (const char* body : {"ok", "ok", "later"})
        carol.send("<message type='chat' to='" + server().jid("alice") + "'><body>" + body + "</body></message>");
    carol.send("<iq type='get' id='sent' to='localhost'><ping xmlns='urn:xmpp:ping'/></iq>");
    ASSERT_NE(carol.waitFor([](const XMPPNode& s) { return s.attributeOr("id") == "sent"; }), nullptr);
    alice = std::make_unique<Account>(server(), "alice");
    ASSERT_TRUE(alice->events.signedIn());
    expectDistinct(*alice, oneToOne, "ok", 2, true);
    expectDistinct(*alice, oneToOne, "later", 1, true);
    EXPECT_EQ(ids.size(), 6u);

    // The same stored stanza on two connections: one id.
    const std::string stored = "<message type='chat' from='" + carol.jid() + "' to='" + server().jid("alice") +
                               "'><body>stored once</body><delay xmlns='urn:xmpp:delay' stamp='2026-01-02T03:04:05Z'/>"
                               "</message>";
    std::vector<std::string> storedIds;
    for (int connection = 0; connection < 2; ++connection) {
        if (connection) {
            alice = std::make_unique<Account>(server(), "alice");
            ASSERT_TRUE(alice->events.signedIn());
        }
        ASSERT_TRUE(server().pushStanza(stored)) << server().lastError();
        ASSERT_EQ(alice->events.wait<MessagePayload>(oneToOne,
                                                     [](const MessagePayload& m) { return m.body == "stored once"; }),
                  1u);
        alice->events.count<MessagePayload>(oneToOne, [&](const MessagePayload& m) {
            if (m.body == "stored once")
                storedIds.push_back(m.id);
            return false;
        });
    }
    ASSERT_EQ(storedIds.size(), 2u);
    EXPECT_EQ(storedIds[0], storedIds[1]);

    // In a room: carol joins the standard way and talks without ids.
    const std::string room = createRoom(*alice, {carol.jid()}, "无编号");
    carol.send("<presence to='" + room + "/carol'><x xmlns='http://jabber.org/protocol/muc'/></presence>");
    ASSERT_NE(carol.waitFor([&](const XMPPNode& s) { return messageFrom(room)(s) && s.child("subject"); }), nullptr);
    for (int i = 0; i < 2; ++i)
        carol.send("<message type='groupchat' to='" + room + "'><body>same words</body></message>");
    expectDistinct(*alice, evt::MessageKindOf(evt::Room, evt::Text), "same words", 2, false);
    EXPECT_EQ(ids.size(), 8u);
}

// Own messages sent back as errors are failed sends at once: to a room that
// lost us (joined again, once), to a room we left, to a room and a user that
// do not exist. A room that turns the join away is told as our removal.
TEST_F(StandardPeerTest, BouncedMessagesAndJoinsAreReportedAtOnce)
{
    Account alice(server(), "alice");
    Account bob(server(), "bob");
    ASSERT_TRUE(alice.events.signedIn());
    ASSERT_TRUE(bob.events.signedIn());
    const std::string room = createRoom(alice, {bob.jid}, "退回");
    ASSERT_TRUE(bob.subjectRead(room));

    // The room loses alice behind the client's back.
    ASSERT_EQ(alice.client.Send(new RawPack("<presence type='unavailable' to='" + room + "/alice'/>")), 0);
    ASSERT_EQ(alice.events.waitTraffic(evt::Received,
                                       [&](const XMPPNode& s) {
                                           return s.name == "presence" && s.attributeOr("from") == room + "/alice" &&
                                                  s.attributeOr("type") == "unavailable";
                                       }),
              1u);
    const size_t joinsBefore = alice.joinsWritten(room);
    const std::string lost1 = alice.send<GroupChat>(room, "nobody hears this");
    const std::string lost2 = alice.send<GroupChat>(room, "nor this");
    EXPECT_TRUE(alice.failed(lost1, room));
    alice.events.count<BouncePayload>(evt::SendFailed, [&](const BouncePayload& b) {
        if (b.id == lost1) {
            EXPECT_EQ(b.condition, "not-acceptable");
        }
        return false;
    });
    ASSERT_TRUE(alice.subjectRead(room, 2));  // joined again
    EXPECT_EQ(alice.joinsWritten(room), joinsBefore + 1);
    const std::string heard = alice.send<GroupChat>(room, "back again");
    EXPECT_TRUE(alice.receipted(heard));
    // The second message was written before the first bounce came back, or,
    // on a busy machine, after the rejoin it caused: either way it is told
    // once, as failed or as received, never lost.
    const size_t lost2Failed = alice.events.count<BouncePayload>(
        evt::SendFailed, [&](const BouncePayload& b) { return b.id == lost2 && b.sentTo == room; });
    const size_t lost2Received =
        alice.events.count<ReceiptPayload>(evt::Receipt, [&](const ReceiptPayload& r) { return r.ackId == lost2; });
    EXPECT_EQ(lost2Failed + lost2Received, 1u);
    EXPECT_EQ(bob.events.wait<MessagePayload>(evt::MessageKindOf(evt::Room, evt::Text),
                                              [&](const MessagePayload& m) { return m.id == heard; }),
              1u);
    EXPECT_EQ(alice.renames(), 0u);  // neither join renamed the room

    // bob leaves for good: what he still sends there fails, with no join.
    ASSERT_EQ(bob.client.Send(new CIMQuitRoom(bob.client.NewPacketId().c_str(), room.c_str(), bob.jid.c_str(),
                                              bob.client.GetJid().c_str())),
              0);
    ASSERT_EQ(bob.events.wait<RoomPayload>(evt::MemberLeft,
                                           [&](const RoomPayload& r) { return bareOf(r.memberJid) == bob.jid; }),
              1u);
    const size_t bobJoins = bob.joinsWritten(room);
    const std::string afterLeaving = bob.send<GroupChat>(room, "still here?");
    EXPECT_TRUE(bob.failed(afterLeaving, room));
    EXPECT_EQ(bob.joinsWritten(room), bobJoins);

    // A room that does not exist turns the join away: alice is out of it, once.
    const std::string nowhere = server().roomJid("nosuchroom");
    const std::string toNowhere1 = alice.send<GroupChat>(nowhere, "hello?");
    EXPECT_TRUE(alice.failed(toNowhere1, nowhere));
    auto removed = [&](const RoomPayload& r) {
        return r.from == nowhere && r.memberJid == alice.jid && r.actorJid == nowhere && !r.id.empty();
    };
    EXPECT_EQ(alice.events.wait<RoomPayload>(evt::MemberLeft, removed), 1u);
    const std::string toNowhere2 = alice.send<GroupChat>(nowhere, "anyone?");
    EXPECT_TRUE(alice.failed(toNowhere2, nowhere));
    EXPECT_EQ(alice.events.count<RoomPayload>(evt::MemberLeft, removed), 1u);

    // A user that does not exist.
    const std::string stranger = server().jid("nobody");
    EXPECT_TRUE(alice.failed(alice.send<SingleChat>(stranger, "hi"), stranger));
}

// An error that only claims to answer our message marks nothing failed: one
// an occupant sends us through the room (it arrives from room/nick and
// carries the id every occupant saw), and one a user sends directly. The
// message is written without a receipt request, so nothing else settles it.
TEST_F(StandardPeerTest, ForgedBouncesFromOtherAddressesAreIgnored)
{
    PlainPeer carol(server(), "carol");
    ASSERT_TRUE(carol.connect());
    Account alice(server(), "alice");
    ASSERT_TRUE(alice.events.signedIn());
    const std::string room = createRoom(alice, {carol.jid()}, "伪造");
    carol.send("<presence to='" + room + "/carol'><x xmlns='http://jabber.org/protocol/muc'/></presence>");
    ASSERT_NE(carol.waitFor([&](const XMPPNode& s) { return messageFrom(room)(s) && s.child("subject"); }), nullptr);

    const std::string id = alice.client.NewPacketId();
    ASSERT_EQ(alice.client.Send(new RawPack("<message type='groupchat' id='" + id + "' to='" + room +
                                            "'><body>unacknowledged</body></message>")),
              0);
    ASSERT_NE(carol.waitFor([&](const XMPPNode& s) { return messageFrom(room)(s) && s.attributeOr("id") == id; }),
              nullptr);

    const std::string error =
        "<error type='cancel'><not-acceptable xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/>"
        "</error>";
    struct Case {
        const char* what;
        std::string to;       // where carol writes the error
        std::string arrives;  // the address alice reads it from
    };
    const Case cases[] = {
        {"through the room", room + "/alice", room + "/carol"},
        {"directly", alice.client.GetJid(), carol.jid()},
    };
    const size_t joinsBefore = alice.joinsWritten(room);
    for (const Case& c : cases) {
        carol.send("<message type='error' id='" + id + "' to='" + c.to + "'>" + error + "</message>");
        EXPECT_EQ(alice.events.waitTraffic(evt::Received,
                                           [&](const XMPPNode& s) {
                                               return s.name == "message" && s.attributeOr("type") == "error" &&
                                                      s.attributeOr("id") == id && s.attributeOr("from") == c.arrives;
                                           }),
                  1u)
            << c.what;
    }
    // Whatever alice reads after the forgeries was handled after them too.
    const std::string later = alice.send<GroupChat>(room, "still in");
    EXPECT_TRUE(alice.receipted(later));
    EXPECT_EQ(alice.events.count<BouncePayload>(evt::SendFailed, [](const BouncePayload&) { return true; }), 0u);
    EXPECT_EQ(alice.joinsWritten(room), joinsBefore);
}

// A standard client's join completes with the subject the server now sends;
// the subject at our own joins is no rename, a live one is, and clearing it
// renames nothing.
TEST_F(StandardPeerTest, JoinEndsWithTheSubjectAndOnlyLiveSubjectsRename)
{
    PlainPeer carol(server(), "carol");
    ASSERT_TRUE(carol.connect());
    Account alice(server(), "alice");
    ASSERT_TRUE(alice.events.signedIn());
    const std::string room = createRoom(alice, {carol.jid()}, "周会");

    carol.send("<presence to='" + room + "/carol'><x xmlns='http://jabber.org/protocol/muc'/></presence>");
    ASSERT_NE(carol.waitFor([&](const XMPPNode& s) {
        const XMPPNode* x = s.child("x", "http://jabber.org/protocol/muc#user");
        return s.name == "presence" && s.attributeOr("from") == room + "/carol" && x;
    }),
              nullptr);
    ASSERT_NE(carol.waitFor([&](const XMPPNode& s) { return messageFrom(room)(s) && s.child("subject"); }), nullptr);

    auto renamedTo = [](const std::string& name) { return [name](const RoomPayload& r) { return r.name == name; }; };
    carol.send("<message type='groupchat' to='" + room + "'><subject>新名字</subject></message>");
    ASSERT_EQ(alice.events.wait<RoomPayload>(evt::RoomRenamed, renamedTo("新名字")), 1u);
    alice.events.count<RoomPayload>(evt::RoomRenamed, [&](const RoomPayload& r) {
        EXPECT_EQ(r.from, room);
        EXPECT_EQ(bareOf(r.memberJid), server().jid("carol"));
        return false;
    });

    // Back after a loss: the subject at the join is the name already known.
    alice.client.Disconnect();
    alice.client.Connect();
    ASSERT_TRUE(alice.events.signedIn(2));
    ASSERT_TRUE(alice.subjectRead(room, 3));  // create, rename, rejoin

    carol.send("<message type='groupchat' to='" + room + "'><subject/></message>");
    ASSERT_NE(carol.waitFor([&](const XMPPNode& s) {
        return messageFrom(room)(s) && s.child("subject") && s.child("subject")->text.empty();
    }),
              nullptr);
    ASSERT_TRUE(alice.subjectRead(room, 4));
    EXPECT_EQ(alice.renames(), 1u);
    ASSERT_EQ(alice.client.Send(new CIMGetRoomInfo(alice.client.NewPacketId().c_str(), room.c_str())), 0);
    EXPECT_EQ(alice.events.wait<RoomPayload>(evt::RoomAddress, renamedTo("新名字")), 1u);
}

// What the engine is told: a send to a room that does not exist fails at
// once, and the refused join is our removal from the room.
TEST_F(StandardPeerTest, EngineHearsOfTheFailedSendAndTheRefusedJoin)
{
    lumo::testing::RecordingSink sink;
    std::mutex lock;
    std::condition_variable changed;
    sink.SetHook([&](const lumo::testing::SinkCall&) {
        std::lock_guard<std::mutex> hold(lock);
        changed.notify_all();
    });
    auto waitOp = [&](const std::string& op) {
        std::unique_lock<std::mutex> hold(lock);
        lumo::testing::SinkCall found;
        changed.wait_until(hold, Clock::now() + kWait, [&] {
            for (const auto& c : sink.Calls())
                if (c.op == op)
                    return (found = c), true;
            return false;
        });
        return found;
    };
    XmppIMClient::SetDefaultCaFile(server().caFile());
    IMLogic logic;
    ASSERT_EQ(logic.Init(true), 0);
    logic.SetSink(&sink);
    ASSERT_EQ(logic.SetAccount(server().jid("alice").c_str(), chatToken("tk-alice", "1").c_str(), "pc_1"), 0);
    logic.Connect(server().host().c_str(), server().port());
    ASSERT_EQ(waitOp("OnRecvRoster").op, "OnRecvRoster");

    const std::string nowhere = server().roomJid("gone-before");
    TextMsgInfo text;
    text.chatKind = 1;
    text.msgId = "m-nowhere";
    text.toJid = nowhere;
    text.body = "hello?";
    ASSERT_EQ(logic.SendText(text), 0);
    EXPECT_EQ(waitOp("OnSendFailed").texts, (std::vector<std::string>{nowhere, "m-nowhere"}));
    const auto left = waitOp("OnSomeoneLeaveRoom").texts;
    ASSERT_EQ(left.size(), 6u);
    EXPECT_FALSE(left[0].empty());  // the notice's id
    const std::string alice = server().jid("alice");
    EXPECT_EQ(std::vector<std::string>(left.begin() + 1, left.end()),
              (std::vector<std::string>{nowhere, "gone-before", alice, nowhere, alice}));
    EXPECT_EQ(logic.Logout(), 0);
}

}  // namespace
