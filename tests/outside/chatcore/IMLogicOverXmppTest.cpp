#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "chat/CreateRoomInfo.h"
#include "chat/IMLogic.h"
#include "chat/RecordingSink.h"
#include "chat/TextMsgInfo.h"
#include "chatcore/XmppIMClient.h"
#include "prosody/ProsodyServer.h"
#include "support/ChatToken.h"

namespace {

using chatcore::IMLogic;
using chatcore::XmppIMClient;
using lumo::testing::ProsodyServer;
using lumo::testing::RecordingSink;
using lumo::testing::SinkCall;

using lumo::testing::chatToken;

// The engine's sink, with a wait for a call.
class WaitingSink : public RecordingSink {
public:
    WaitingSink()
    {
        SetHook([this](const SinkCall&) {
            std::lock_guard<std::mutex> hold(m_lock);
            m_changed.notify_all();
        });
    }
    bool waitFor(const std::function<bool(const SinkCall&)>& match)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, std::chrono::seconds(60), [&] {
            for (const SinkCall& c : Calls())
                if (match(c))
                    return true;
            return false;
        });
    }
    bool waitOp(const std::string& op)
    {
        return waitFor([&](const SinkCall& c) { return c.op == op; });
    }
    // The calls other than the traffic log, by name.
    std::vector<std::string> ops()
    {
        std::vector<std::string> out;
        for (const SinkCall& c : Calls())
            if (c.op != "Log")
                out.push_back(c.op);
        return out;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
};

// The adapter over the built-in client: the engine's sign-in steps reach
// its sink in order, and a text with its receipt goes from one account to
// another.
TEST(IMLogicOverXmppTest, AdapterSignsInAndChatsThroughTheServer)
{
    std::signal(SIGPIPE, SIG_IGN);
    ProsodyServer server;
    for (const char* uid : {"10001", "10002"})
        ASSERT_TRUE(server.addUser(uid, XmppIMClient::SaslPassword(chatToken(uid))));
    ASSERT_TRUE(server.start()) << server.lastError();
    XmppIMClient::SetDefaultCaFile(server.caFile());

    WaitingSink sinkA, sinkB;
    IMLogic a, b;
    for (auto [logic, sink, uid] : {std::make_tuple(&a, &sinkA, "10001"), std::make_tuple(&b, &sinkB, "10002")}) {
        ASSERT_EQ(logic->Init(true), 0);
        logic->SetSink(sink);
        ASSERT_EQ(logic->SetAccount(server.jid(uid).c_str(), chatToken(uid).c_str(), "pc_x"), 0);
        logic->Connect(server.host().c_str(), server.port());
    }
    ASSERT_TRUE(sinkA.waitOp("OnRecvRoster"));
    ASSERT_TRUE(sinkB.waitOp("OnRecvRoster"));
    EXPECT_EQ(sinkA.ops(),
              (std::vector<std::string>{"OnServerTime", "OnAuthResult", "OnConnectImResult", "OnRecvRoster"}));
    EXPECT_TRUE(a.GetClock().IsSet());
    // Own publications go to the node named after the account.
    EXPECT_EQ(a.GetIdentity(), server.jid("10001") + "/pc_x");
    EXPECT_EQ(a.GetPubsubNode(), "node/10001");

    TextMsgInfo text;
    text.msgId = "m-1";
    text.toJid = server.jid("10002");
    text.nick = "甲";
    text.body = "你好";
    ASSERT_EQ(a.SendText(text), 0);
    ASSERT_TRUE(sinkB.waitFor([](const SinkCall& c) { return c.op == "OnRecvSingleChat" && c.msg.msgid == "m-1"; }));
    ASSERT_TRUE(sinkA.waitFor([](const SinkCall& c) {
        return c.op == "OnRecvSingleChatBack" && c.texts.size() == 3 && c.texts[2] == "m-1";
    }));
    // The receipt names the peer the message went to, not the own account.
    for (const SinkCall& c : sinkA.Calls()) {
        if (c.op != "OnRecvSingleChatBack")
            continue;
        EXPECT_EQ(c.texts[0], server.jid("10002"));
        EXPECT_EQ(c.texts[1], "10002");
    }
    for (const SinkCall& c : sinkB.Calls()) {
        if (c.op != "OnRecvSingleChat")
            continue;
        EXPECT_EQ(c.msg.msgdata, "你好");
        EXPECT_EQ(c.msg.fromuid, "10001");
        EXPECT_EQ(c.msg.roomid, "10001");
    }

    // A room: the creator learns its address through the adapter's own
    // query, the member is told it entered.
    CreateRoomInfo room;
    room.id = "cr-1";
    room.creatorUid = "10001";
    room.roomId = "r1";
    room.roomName = "项目组";
    room.rosterList = {server.jid("10002")};
    ASSERT_EQ(a.CreateRoom(&room), 0);
    const std::string roomJid = server.roomJid("r1");
    ASSERT_TRUE(sinkA.waitFor([&](const SinkCall& c) { return c.op == "OnRoomJid" && c.room.roomsrv == roomJid; }));
    for (const SinkCall& c : sinkA.Calls()) {
        if (c.op == "OnRoomJid") {
            EXPECT_EQ(c.room.roomname, "项目组");
        }
    }
    EXPECT_TRUE(
        sinkB.waitFor([&](const SinkCall& c) { return c.op == "OnSomeoneEnterRoom" && c.room.roomsrv == roomJid; }));

    EXPECT_EQ(a.Logout(), 0);
    EXPECT_EQ(b.Logout(), 0);
}

}  // namespace
