#include <gtest/gtest.h>

#include "chat/RecordingIMClient.h"
#include "chatcore/IMClient.h"

using lumo::testing::RecordingIMClient;

// The client made is chosen at run time; an empty factory restores the
// built-in one.
TEST(IMClientTest, FactoryChoosesTheClient)
{
    int made = 0;
    chatcore::setIMClientFactory([&made]() -> chatcore::IMClient* {
        ++made;
        return new RecordingIMClient();
    });
    chatcore::IMClient* a = createIMClient();
    chatcore::IMClient* b = createIMClient();
    EXPECT_EQ(made, 2);
    EXPECT_NE(a, b);
    EXPECT_NE(dynamic_cast<RecordingIMClient*>(a), nullptr);
    delete a;
    delete b;
    chatcore::setIMClientFactory(nullptr);
    delete createIMClient();  // the built-in client, whatever it is
    EXPECT_EQ(made, 2);
}

// Release frees the event and the payload it owns (the leak checker would
// report either).
TEST(IMClientTest, ReleaseFreesEventAndPayload)
{
    auto* payload = new chatcore::MessagePayload();
    payload->body = std::string(1000, 'x');
    (new chatcore::IMEvent(chatcore::evt::Message, 1, payload))->Release();
    (new chatcore::IMEvent(chatcore::evt::Connection, 0))->Release();
}

TEST(IMClientTest, MessageKindsFollowEnvelopeAndContent)
{
    using namespace chatcore::evt;
    EXPECT_EQ(MessageKindOf(OneToOne, Text), 1);
    EXPECT_EQ(MessageKindOf(OneToOne, OrgCard), 7);
    EXPECT_EQ(MessageKindOf(Room, Text), 8);
    EXPECT_EQ(MessageKindOf(Room, File), 10);
    EXPECT_EQ(MessageKindOf(Bulletin, Picture), 18);
    EXPECT_EQ(MessageKindOf(Bulletin, OrgCard), 21);
}
