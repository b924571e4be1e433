#include <gtest/gtest.h>

#include <string>

#include "chat/RecordingIMClient.h"
#include "engine/CSLMWork.h"
#include "support/TempDir.h"

// The front's own work: operations that reach several topics at once.

TEST(EngineFront, ClearCachesEmptiesEveryCacheOfTheAccount)
{
    lumo::testing::RecordingClientFactory factory;
    CSLMWork engine;
    engine.StopThreads();  // the peer receipt below must wait in its queue
    MsgInfo receipt;
    receipt.msgid = "r-1";
    engine.OnRecvPeerRead(&receipt);
    engine.AddProfileChange({0, "p-1", "text"});

    engine.ClearCaches();
    EXPECT_EQ(engine.Caches().ClearCount(), 1);
    EXPECT_EQ(engine.Caches().RecorderClearCount(), 1);
    MsgInfo out;
    EXPECT_FALSE(engine.PopPeerRead(out));
    ProfileChange change;
    EXPECT_FALSE(engine.FindProfileChange("p-1", &change));

    // Sign-outs of types 1 and 3 clear them; type 2 does not.
    lumo::testing::TempDir locks;
    engine.Connection().SetLockFolder(locks.path());
    engine.ImLogic().Init(true);
    for (int type : {2, 1, 3})
        engine.Logout(type);
    EXPECT_EQ(engine.Caches().ClearCount(), 3);
}

TEST(EngineFront, SmallAnswersOfTheAccountTopic)
{
    CSLMWork engine;
    std::string id;
    engine.GetDeviceId(id);
    EXPECT_EQ(id, engine.CmsClient().GetDeviceId());
    EXPECT_EQ(engine.ToDownloadUrl("https://127.0.0.1/a.png"), "https://127.0.0.1/a.png");
    EXPECT_FALSE(engine.Appearances().IsAppearReady());
    engine.SetAppearReady();
    EXPECT_TRUE(engine.Appearances().IsAppearReady());
    EXPECT_FALSE(engine.UseConfiguredCmsUrl()) << "no configuration file names one";
}
