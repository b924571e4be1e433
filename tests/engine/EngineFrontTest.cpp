#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "chat/RecordingIMClient.h"
#include "engine/CSLMWork.h"
#include "store/CSCmsDB.h"
#include "support/HeldAnswer.h"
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

    // A switch of user and a quit clear them; going offline does not.
    lumo::testing::TempDir locks;
    engine.Connection().SetLockFolder(locks.path());
    engine.ImLogic().Init(true);
    for (LogoutKind kind : {LogoutKind::GoOffline, LogoutKind::SwitchUser, LogoutKind::Quit})
        engine.Logout(kind);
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

// The sign-in panel's click binds the stores beside the window thread: while
// a sign-out's write still holds the last account's files, the call returns
// and the binding waits; once the files are free the stores are the new
// account's and the caller is told.
TEST(EngineFront, SetPhoneAsideBindsTheStoresOnceTheFilesAreFree)
{
    CSLMWork engine;
    AccountSession& session = engine.Account().Session();
    const AccountSession::Ticket ticket = session.Begin();
    lumo::testing::HeldAnswer commit;
    std::thread last([&] { session.RunLast(ticket, [&] { commit.hold(); }); });
    ASSERT_TRUE(commit.waitArrived());
    session.End([] {});

    std::promise<bool> bound;
    std::future<bool> result = bound.get_future();
    engine.SetPhoneAside("13900000042", [&](bool opened) { bound.set_value(opened); });
    EXPECT_EQ(result.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "bound while the last account's files were held";
    commit.release();
    last.join();
    ASSERT_EQ(result.wait_for(std::chrono::minutes(1)), std::future_status::ready);
    EXPECT_TRUE(result.get());
    std::string folder;
    ASSERT_TRUE(cmsDB->GetDbFolder(folder));
    EXPECT_NE(folder.find("13900000042"), std::string::npos) << folder;
    EXPECT_EQ(engine.Account().GetAccountMobile(), "13900000042");
}
