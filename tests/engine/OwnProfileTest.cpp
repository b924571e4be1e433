#include <gtest/gtest.h>

#include <string>

#include "chat/IMLogic.h"
#include "chat/RecordingIMClient.h"
#include "directory/CSCmsClient.h"
#include "directory/CSCmsRpcTable.h"
#include "directory/CmsTestServer.h"
#include "engine/OwnProfile.h"
#include "foundation/CSHttpClient.h"
#include "foundation/PathUtil.h"
#include "support/TempDir.h"

namespace {

class OwnProfileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        imLogic.Init(true);
        client = factory.last();
        ASSERT_NE(client, nullptr);
        CSHttpClient::SetCaFile(server.caFile());
        ASSERT_TRUE(table.LoadFile(lumo::testing::sourceDir() + "/config/cms.rpc.json"));
        ASSERT_TRUE(table.Parse());
        ASSERT_TRUE(cmsClient.Init(&table));
        ASSERT_TRUE(cmsClient.SetUrl(server.url()));
        account.SetImDomain("localhost");
        account.SetOwnUid(1001);
        LoginPassport passport;
        passport.uid = "1001";
        passport.token = "tok-1001";
        passport.expires = "86400";
        account.SetLoginPassport(passport);
    }

    lumo::testing::RecordingClientFactory factory;
    lumo::testing::RecordingIMClient* client = nullptr;
    lumo::testing::CmsTestServer server;
    CSCmsRpcTable table;
    CSCmsClient cmsClient;
    chatcore::IMLogic imLogic;
    AccountData account;
    OwnProfile profile{imLogic, cmsClient, account};
};

}  // namespace

TEST_F(OwnProfileTest, ChangesAreFoundByPacketIdTheLastOneWinning)
{
    profile.AddProfileChange({0, "p-1", "first"});
    profile.AddProfileChange({1, "p-2", "other"});
    profile.AddProfileChange({0, "p-1", "second"});
    ProfileChange found;
    ASSERT_TRUE(profile.FindProfileChange("p-1", &found));
    EXPECT_EQ(found.value, "second");
    EXPECT_TRUE(profile.FindProfileChange("p-1", &found)) << "the entry stays";
    EXPECT_FALSE(profile.FindProfileChange("p-9", &found));
    profile.ClearProfileChanges();
    EXPECT_FALSE(profile.FindProfileChange("p-2", &found));
}

TEST_F(OwnProfileTest, SignatureIsSentAndKeptUntilConfirmed)
{
    profile.SetMySignature("今天很好");
    const auto sent = client->SentPackets();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].xml.find("今天很好"), std::string::npos) << sent[0].xml;
}

TEST_F(OwnProfileTest, AvatarSendsTheUploadedAddressNotTheLocalPath)
{
    CmsAllocation file;
    file.resource_type = "com.lumo.resource.file";
    file.host = "127.0.0.1";
    file.port = server.front().port();
    account.SetServerResources({file});
    EXPECT_EQ(account.GetAvatarUploadUrl(),
              "https://127.0.0.1:" + std::to_string(file.port) + "/upload/upload.do?type=avatar&uid=");

    lumo::testing::TempDir folder;
    const std::string picture = folder.file("me.png");
    ASSERT_TRUE(writeFileBytes(picture, "PNG", 3));
    server.setUploadAnswer(200, "https://127.0.0.1/files/me-1001.png");
    ASSERT_TRUE(profile.SetMyAvatar(picture));
    ASSERT_EQ(server.uploads().size(), 1u);
    EXPECT_NE(server.uploads()[0].target.find("type=avatar&uid=1001"), std::string::npos);
    EXPECT_EQ(server.uploads()[0].content, "PNG");
    const auto sent = client->SentPackets();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].xml.find("https://127.0.0.1/files/me-1001.png"), std::string::npos) << sent[0].xml;
    EXPECT_EQ(sent[0].xml.find(picture), std::string::npos);

    // A failed upload sends and keeps nothing.
    server.setUploadAnswer(500, "busy");
    EXPECT_FALSE(profile.SetMyAvatar(picture));
    EXPECT_EQ(client->SentPackets().size(), 1u);
}

TEST_F(OwnProfileTest, FeedbackReachesTheDirectory)
{
    EXPECT_TRUE(profile.CommitFeedback("很好用"));
    EXPECT_EQ(server.last().name, "sys/commit_feedback");
    ASSERT_TRUE(cmsClient.SetUrl(lumo::testing::CmsTestServer::refusedUrl()));
    EXPECT_FALSE(profile.CommitFeedback("again"));
}
