#include <gtest/gtest.h>

#include <set>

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
    (new chatcore::IMEvent(chatcore::evt::Message,
                           chatcore::evt::MessageKindOf(chatcore::evt::OneToOne, chatcore::evt::Text), payload))
        ->Release();
    (new chatcore::IMEvent(chatcore::evt::Connection, chatcore::evt::Connected))->Release();
}

// Each envelope and content is a kind of its own, the grid fills the range
// from FirstChatMessage to LastChatMessage, and each envelope's kinds run
// from its first to its last.
TEST(IMClientTest, MessageKindsFollowEnvelopeAndContent)
{
    using namespace chatcore::evt;
    std::set<int> kinds;
    for (int e = 0; e < EnvelopeCount; ++e) {
        const auto envelope = static_cast<Envelope>(e);
        for (int c = 0; c < ContentCount; ++c) {
            const int kind = MessageKindOf(envelope, static_cast<Content>(c));
            EXPECT_TRUE(kinds.insert(kind).second) << "envelope " << e << ", content " << c;
            EXPECT_GE(kind, FirstMessageKindOf(envelope));
            EXPECT_LE(kind, LastMessageKindOf(envelope));
        }
    }
    EXPECT_EQ(*kinds.begin(), FirstChatMessage);
    EXPECT_EQ(*kinds.rbegin(), LastChatMessage);
    EXPECT_EQ(static_cast<int>(kinds.size()), LastChatMessage - FirstChatMessage + 1);
    EXPECT_EQ(MessageKindOf(OneToOne, Text), FirstChatMessage);
}
