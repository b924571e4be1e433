#include <gtest/gtest.h>

#include "chat/IMLogic.h"
#include "chat/RecordingIMClient.h"
#include "engine/ChatConnection.h"

namespace {

class ChatConnectionTest : public ::testing::Test {
protected:
    lumo::testing::RecordingClientFactory factory;
    chatcore::IMLogic imLogic;
    AccountData account;
    EventBroadcaster broadcaster;
    ChatConnection connection{imLogic, account, broadcaster};
};

}  // namespace

TEST_F(ChatConnectionTest, StatesStartClearAndKeepWhatIsSet)
{
    EXPECT_FALSE(connection.IsSignedIn());
    EXPECT_FALSE(connection.GetExitFlag());
    EXPECT_FALSE(connection.IsOffline());
    EXPECT_FALSE(connection.IsAuthenticated());
    EXPECT_FALSE(connection.IsNetworkLost());

    connection.SetSignedIn(true);
    connection.SetExitFlag(true);
    connection.SetOffline(true);
    connection.SetNetworkLost(true);
    EXPECT_TRUE(connection.IsSignedIn());
    EXPECT_TRUE(connection.GetExitFlag());
    EXPECT_TRUE(connection.IsOffline());
    EXPECT_TRUE(connection.IsNetworkLost());

    // The keep-alive counter wraps without touching the signed-in state.
    for (int i = 0; i < 2500; ++i)
        EXPECT_TRUE(connection.IsSignedIn());
}

TEST_F(ChatConnectionTest, ReturningNetworkReconnectsToTheAccountsChatServer)
{
    imLogic.Init(true);
    auto* client = factory.last();
    ASSERT_NE(client, nullptr);
    imLogic.SetAccount("1@lumo.im", "{}", "pc");
    CmsAllocation server;
    server.host = "127.0.0.1";
    server.port = 5299;
    account.SetChatServer(server);

    bool up = false;
    connection.SetNetworkProbe([&] { return up; });
    connection.OnNetworkTimer();
    ASSERT_TRUE(connection.IsNetworkLost());
    client->Clear();
    up = true;
    connection.OnNetworkTimer();
    EXPECT_FALSE(connection.IsNetworkLost());
    ASSERT_FALSE(client->Calls().empty());
    EXPECT_EQ(client->Calls().back(), "Connect()");
}
