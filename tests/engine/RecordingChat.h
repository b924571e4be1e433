#pragma once

#include <gtest/gtest.h>

#include "chat/RecordingIMClient.h"
#include "engine/CSLMWork.h"

namespace enginetest {

// Puts the engine's chat adapter on a recording client, signed in as
// 1001@lumo.im and online; `client` is the client, with nothing recorded yet.
inline void chatThroughRecorder(CSLMWork& engine, lumo::testing::RecordingClientFactory& factory,
                                lumo::testing::RecordingIMClient*& client)
{
    ASSERT_EQ(engine.ImLogic().Init(true), 0);
    client = factory.last();
    ASSERT_NE(client, nullptr);
    client->SetJid("1001@lumo.im/pc");
    engine.ImLogic().SetSink(&engine);
    engine.ImLogic().SetAccount("1001@lumo.im", "{\"token\":1}", "pc");
    engine.ImLogic().Connect("chat.lumo.im", 5222);
    client->Clear();
    engine.SetOffline(false);
}

}  // namespace enginetest
