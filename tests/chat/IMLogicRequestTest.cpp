/*
 * Drives the IMLogic adapter against a recording client and checks which calls and packets reach
 * it. The two connection tests install a client factory themselves and cover the order of calls
 * and the case of no client; the other tests take logic, client and sink from the AdapterHarness
 * base. A sender called on logic leaves a record in client->SentPackets(), which lastSent parses
 * back into a tree for the checks. The last test sends from several threads while injected events
 * make the sink's hook send too.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "chat/AdapterHarness.h"
#include "chat/RecordingIMClient.h"
#include "chat/RecordingSink.h"
#include "modhub/XMPPNode.h"

using namespace chatcore;
using lumo::testing::RecordingClientFactory;
using lumo::testing::RecordingIMClient;
using lumo::testing::RecordingSink;
using modhub::xmpp::XMPPNode;

namespace {

// Returns null when the text does not parse. The failure is recorded with the XML, but the test
// goes on, since a fatal ASSERT cannot be used in a function that returns a value.
std::unique_ptr<XMPPNode> parsed(const std::string& xml)
{
    auto node = XMPPNode::parse(xml);
    EXPECT_TRUE(node) << xml;
    return node;
}

}  // namespace

TEST(IMLogicConnectionTest, ConnectNeedsAnAccountAndKeepsIt)
{
    // Declared outside the inner block so that it outlives the IMLogic, whose destruction is
    // checked after the block.
    RecordingClientFactory factory;
    {
        IMLogic logic;
        EXPECT_EQ(logic.Init(true), 0);
        RecordingIMClient* client = factory.last();
        // Fatal, because the pointer is used from the next line on.
        ASSERT_NE(client, nullptr);
        EXPECT_EQ(client->Calls(), std::vector<std::string>{"Init()"});
        // Drops the Init() entry, so the list compared at the end starts with SetAccount.
        client->Clear();

        // With no account yet, Connect must not reach the client, and Logout answers -1 without
        // touching it either.
        logic.Connect("chat.lumo.im", 5222);
        EXPECT_EQ(logic.Logout(), -1);
        EXPECT_TRUE(client->Calls().empty());

        EXPECT_EQ(logic.SetAccount("me@lumo.im", "{\"t\":\"x\"}", "pc-1"), 0);
        logic.Connect("chat.lumo.im", 5222);
        EXPECT_EQ(logic.Logout(), 0);
        logic.Connect("chat2.lumo.im", 5223);  // the account given earlier still holds
        // The whole list is compared, so order counts: mode, server and handler come before
        // Connect(). One SetAccount, four calls to connect, two to log out and four to connect
        // again make the 11 entries; SetAccount is not repeated for the second server.
        EXPECT_EQ(client->Calls(),
                  (std::vector<std::string>{"SetAccount(me@lumo.im,{\"t\":\"x\"},pc-1)", "SetMode(1)",
                                            "SetServer(chat.lumo.im,5222)", "SetHandler()", "Connect()",
                                            "SetLoggedIn(0)", "Disconnect()", "SetMode(1)",
                                            "SetServer(chat2.lumo.im,5223)", "SetHandler()", "Connect()"}));
        EXPECT_EQ(RecordingIMClient::Alive(), 1);
    }
    // The adapter frees its client.
    EXPECT_EQ(RecordingIMClient::Alive(), 0);
}

TEST(IMLogicConnectionTest, WithoutAClientNothingHappens)
{
    // The factory is set by a free function and so outlasts this test's logic; the last line takes
    // the lambda out again so that later tests in the process do not get it.
    chatcore::setIMClientFactory([]() -> IMClient* { return nullptr; });
    IMLogic logic;
    EXPECT_EQ(logic.Init(true), -1);
    // Connect returns nothing, so the check here is that the call comes back without a client.
    logic.Connect("h", 1);
    EXPECT_EQ(logic.Logout(), -1);
    EXPECT_EQ(logic.SetRoomName("r@lumo.im", "x"), -1);
    TextMsgInfo text;
    EXPECT_EQ(logic.SendText(text), -1);  // the packet is freed all the same (no leak)
    chatcore::setIMClientFactory(nullptr);
}

// The address given to the harness is the own JID that the tests below expect in the from
// attribute.
class IMLogicRequestTest : public ::testing::Test, protected lumo::testing::AdapterHarness {
protected:
    IMLogicRequestTest() : AdapterHarness("10001@lumo.im/pc") {}

    // Works on a copy of the list, so the entry looked at cannot change under a later send.
    // Besides parsing, it checks that building the packet left no element handle open. With
    // nothing sent it records a failure and returns null.
    std::unique_ptr<XMPPNode> lastSent()
    {
        auto sent = client->SentPackets();
        EXPECT_FALSE(sent.empty());
        if (sent.empty())
            return nullptr;
        EXPECT_EQ(sent.back().openHandles, 0);
        return parsed(sent.back().xml);
    }
};

// Each sender hands one packet with its values, a fresh id and the own JID
// where needed, and returns what Send returned.
TEST_F(IMLogicRequestTest, SendersBuildTheirPackets)
{
    // 7 is neither 0 nor -1, so a sender that made up its own result instead of passing on Send's
    // would fail the next check.
    client->SetSendResult(7);
    EXPECT_EQ(logic.SetMySignature("chg1", "签名"), 7);
    auto n = lastSent();
    EXPECT_EQ(n->attributeOr("id"), "chg1");
    EXPECT_EQ(n->child("query")->child("x")->child("field")->attributeOr("var"), "self.signature");
    EXPECT_EQ(client->SentPackets().back().packType, 1);

    logic.SetMyHeadappear("chg2", "http://f/a.jpg");
    n = lastSent();
    EXPECT_EQ(n->child("query")->child("x")->child("field")->attributeOr("var"), "self.avatar");
    EXPECT_EQ(n->child("query")->child("x")->child("field")->child("value")->text, "http://f/a.jpg");

    logic.AddFriend("10086@lumo.im", "小明", "你好");
    n = lastSent();
    EXPECT_EQ(n->name, "presence");
    EXPECT_EQ(n->attributeOr("type"), "subscribe");
    EXPECT_EQ(n->attributeOr("to"), "10086@lumo.im");
    // The add request goes out without a from attribute, unlike the four answers below, which
    // carry the own JID.
    EXPECT_EQ(n->attribute("from"), nullptr);
    // The rest of the id is generated, so just its prefix can be compared.
    EXPECT_EQ(n->attributeOr("id").substr(0, 2), "pk");

    // The four senders share one signature, so a table of member pointers can run them through the
    // same checks. Refusing a request and agreeing to the peer's removal are both written as
    // unsubscribed.
    const struct {
        int (IMLogic::*send)(const std::string&);
        const char* type;
    } answers[] = {{&IMLogic::DeleteFriend, "unsubscribe"},
                   {&IMLogic::AgreeSubscribe, "subscribed"},
                   {&IMLogic::DisgreeSubscribe, "unsubscribed"},
                   {&IMLogic::AgreePeerUnsubscribe, "unsubscribed"}};
    for (const auto& a : answers) {
        (logic.*a.send)("10086@lumo.im");
        n = lastSent();
        EXPECT_EQ(n->attributeOr("type"), a.type);
        EXPECT_EQ(n->attributeOr("to"), "10086@lumo.im");
        EXPECT_EQ(n->attributeOr("from"), "10001@lumo.im/pc");
    }

    logic.GetRoomMember("room1@conference.lumo.im");
    EXPECT_EQ(client->SentPackets().back().packType, 3);
    logic.GetRoomInfo("room1@conference.lumo.im");
    EXPECT_EQ(client->SentPackets().back().packType, 2);

    // The inviter is written as passed in, without a resource; the QuitRoom call below fills in
    // the full own JID instead.
    logic.InviteSomeoneToChatRoom(1, "room1@conference.lumo.im", "10001@lumo.im", "10087@lumo.im", "研发部");
    n = lastSent();
    EXPECT_EQ(n->attributeOr("from"), "10001@lumo.im");
    EXPECT_EQ(n->child("x")->child("invite")->child("source")->attributeOr("type"), "group");

    logic.SetRoomName("room1@conference.lumo.im", "新名");
    // The temporary node lives until the end of this statement, which is long enough for the
    // comparison.
    EXPECT_EQ(lastSent()->child("subject")->text, "新名");

    logic.QuitRoom("room1@conference.lumo.im", "10086@lumo.im");
    n = lastSent();
    EXPECT_EQ(n->attributeOr("from"), "10001@lumo.im/pc");
    EXPECT_EQ(n->child("x")->child("leave")->attributeOr("to"), "10086@lumo.im");
    logic.QuitRoom2("room1@conference.lumo.im", "10010@lumo.im");
    EXPECT_EQ(lastSent()->child("x")->child("leave")->attributeOr("to"), "10010@lumo.im");

    // A read receipt carries the id of the message read, not a new one.
    logic.TellPeerMsgRead("10086@lumo.im", "msg-42");
    n = lastSent();
    EXPECT_EQ(n->attributeOr("id"), "msg-42");
    EXPECT_EQ(n->child("received")->attributeOr("id"), "msg-42");
    EXPECT_EQ(n->attributeOr("from"), "10001@lumo.im/pc");

    CreateRoomInfo room;
    room.id = "cr1";
    room.creatorUid = "10001";
    logic.CreateRoom(&room);
    // The id comes from the record, not from the generator used for the other requests.
    EXPECT_EQ(lastSent()->attributeOr("id"), "cr1");
}

TEST_F(IMLogicRequestTest, MessageSendersPickTheEnvelope)
{
    TextMsgInfo text;
    text.msgId = "m1";
    text.toJid = "room1@conference.lumo.im";
    text.body = "hi";
    // Indexed by chatKind. A bulletin (2) goes out with type chat like a one-to-one text (0), so
    // the bulletin child checked below is what tells them apart.
    const char* types[] = {"chat", "groupchat", "chat"};
    for (int kind = 0; kind < 3; ++kind) {
        text.chatKind = kind;
        logic.SendText(text);
        auto n = lastSent();
        EXPECT_EQ(n->attributeOr("type"), types[kind]);
        EXPECT_EQ(n->child("bulletin") != nullptr, kind == 2);
    }
    // Any other kind hands the client a null packet.
    text.chatKind = 3;
    logic.SendText(text);
    // The client records a null packet as an entry with empty XML. It is read directly because
    // lastSent expects text that parses.
    EXPECT_EQ(client->SentPackets().back().xml, "");

    PictMsgInfo pict;
    pict.chatKind = 1;
    logic.SendPict(pict);
    EXPECT_NE(lastSent()->child("data"), nullptr);
    EmotionMsgInfo emotion;
    emotion.src = "[e]";
    logic.SendOtherEmotion(emotion);
    EXPECT_EQ(lastSent()->child("emotion")->attributeOr("src"), "[e]");
    VoiceMsgInfo voice;
    voice.duration = "3";
    logic.SendVoice(voice);
    EXPECT_EQ(lastSent()->child("file")->attributeOr("duration"), "3");
    FriendCardInfo fc;
    logic.SendFriendCard(fc);
    EXPECT_EQ(lastSent()->child("card")->attributeOr("type"), "friend");
    OrgCardInfo oc;
    oc.chatKind = 2;
    logic.SendOrgCard(oc);
    EXPECT_EQ(lastSent()->child("card")->attributeOr("type"), "org");
    FileMsgInfo file;
    file.fileId = "f1";
    logic.SendFile(file);
    EXPECT_EQ(lastSent()->child("file")->attributeOr("file-id"), "f1");
    // Three texts, the null packet and six other contents make 10, so the null packet counts as a
    // send as well.
    EXPECT_EQ(client->SentPackets().size(), 10u);
}

// Engine threads send while the client's thread delivers events whose
// handler sends too (as the engine's publish on an own-profile answer does).
TEST_F(IMLogicRequestTest, SendersAreSafeFromManyThreadsAndFromTheHandler)
{
    // The hook calls back into logic from within a delivery. A non-recursive lock held by the
    // adapter over the callback and taken again by the sender would hang here.
    sink.SetHook([this](const lumo::testing::SinkCall& call) {
        if (call.op == "OnSetMyInfoResult")
            logic.PubsubMyStatus("from the handler");
    });
    const int threads = 4, perThread = 50, events = 50;
    std::vector<std::thread> pool;
    // t is captured by value, because the loop changes it while the threads run. Together with i
    // it gives the texts distinct ids, t0-0 to t3-49.
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([this, t] {
            for (int i = 0; i < perThread; ++i) {
                TextMsgInfo text;
                text.msgId = "t" + std::to_string(t) + "-" + std::to_string(i);
                logic.SendText(text);
                logic.AddFriend("10086@lumo.im", "n", "e");
            }
        });
    pool.emplace_back([this] {
        for (int i = 0; i < events; ++i) {
            auto* result = new ResultPayload();
            result->id = "chg";
            client->Inject(new IMEvent(evt::Presence, evt::SetMyInfoResult, result));
        }
    });
    // Joined before the list is read, so that it is complete.
    for (auto& t : pool)
        t.join();

    auto sent = client->SentPackets();
    // 4 threads times 50 rounds times 2 packets, plus 50 sent by the hook, make 450.
    ASSERT_EQ(sent.size(), static_cast<size_t>(threads * perThread * 2 + events));
    std::set<std::string> ids;
    for (const auto& s : sent) {
        auto n = XMPPNode::parse(s.xml);
        ASSERT_TRUE(n);
        // Texts are message stanzas with the id given by the caller, so they are left out. The
        // friend requests and the hook's packets remain: 4 * 50 + 50 = 250 ids, and a repeated one
        // would make the set smaller.
        if (n->name != "message")
            ids.insert(n->attributeOr("id"));
    }
    // Every packet that took a new id got a different one.
    EXPECT_EQ(ids.size(), static_cast<size_t>(threads * perThread + events));
}
