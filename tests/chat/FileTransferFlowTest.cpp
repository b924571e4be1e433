/*
 * Runs an upload and a download through the transfer module against a FileServer owned by the
 * fixture, and checks the notices that CSFTEvent passes to a RecordingSink. Each test fills in the
 * handler, creates a transfer, sets its server, account and channel, and calls Start last. The
 * outcome arrives later, so waitClosed polls the sink until the closing notice is the newest call.
 * The outcome itself is then the notice just before it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

#include "chat/CSFTEvent.h"
#include "chat/RecordingSink.h"
#include "fileserver/FileServer.h"
#include "support/TempDir.h"
#include "xfercore/FTModule.h"
#include "xfercore/TransferOptions.h"

using lumo::testing::FileServer;
using lumo::testing::RecordingSink;
using lumo::testing::SinkCall;
using lumo::testing::TempDir;

namespace {

// The notices of one transfer, once its closing notice has arrived.
std::vector<FtInfo> waitClosed(RecordingSink& sink)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        // A copy taken afresh in each round, so the loop below reads a list that cannot grow under
        // it.
        auto calls = sink.Calls();
        if (!calls.empty() && calls.back().ft.kind == FtNotice::Closed) {
            std::vector<FtInfo> out;
            for (const auto& c : calls)
                out.push_back(c.ft);
            return out;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // ASSERT macros need a void function, so the time-out is recorded without stopping. The empty
    // result then fails the caller's size check before anything is indexed.
    ADD_FAILURE() << "no closing notice";
    return {};
}

class FileTransferFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        module = InitFTModule(InitModuleManager());
        ASSERT_NE(module, nullptr);
        // Must match the token both tests give to SetAccount.
        server.requireToken("tok");
        xfercore::SetTransferCaFile(server.caFile());
    }
    void TearDown() override { xfercore::SetTransferCaFile(""); }

    // Starts a transfer in the order the engine's upload jobs use.
    void start(xfercore::FileTransfer* transfer, CSFTEvent& handler)
    {
        ASSERT_NE(transfer, nullptr);
        // The handler gets its transfer before Start, so that it is in place when the first notice
        // arrives.
        handler.SetTransfer(transfer);
        transfer->SetServer(server.host().c_str(), server.port());
        transfer->SetAccount(10001, "tok", 3);
        transfer->SetChannel("chat", 0);
        transfer->Start();
    }

    FileServer server;
    TempDir dir;
    xfercore::FTModule* module = nullptr;
};

}  // namespace

TEST_F(FileTransferFlowTest, UploadReportsStartProgressDoneAndClose)
{
    const std::string path = dir.file("报告.bin");
    std::string bytes(300 * 1024, 'z');
    // The temporary stream closes at the end of this statement, so all 307200 bytes are written
    // before the upload opens the file.
    std::ofstream(path, std::ios::binary) << bytes;

    // Declared before the handler, which keeps a pointer to it, so the sink is destroyed after the
    // handler.
    RecordingSink sink;
    CSFTEvent handler;
    handler.SetFileName("报告.bin");
    handler.SetFilePath(path);
    handler.SetToJid("room1@conference.lumo.im");
    handler.SetFromJid("10001@lumo.im");
    handler.SetFromUid("10001");
    handler.SetMsgDate("2026-03-02T04:30:00.123Z");
    // Comes back as msgTime in the notices.
    handler.SetExtra(46083.5);
    handler.SetRoomIdAndMsgId("room1", "m1");
    handler.SetSink(&sink);
    handler.SetDirection(1);
    handler.SetChatType(3);
    handler.SetMsgType(35);
    start(module->CreateUpload(path.c_str(), &handler), handler);

    std::vector<FtInfo> notices = waitClosed(sink);
    // Started, Finished and Closed are the least an upload can give; Progress is optional.
    ASSERT_GE(notices.size(), 3u);
    EXPECT_EQ(notices.front().kind, FtNotice::Started);
    EXPECT_EQ(notices.front().fileSize, static_cast<std::int64_t>(bytes.size()));
    const FtInfo& done = notices[notices.size() - 2];
    ASSERT_EQ(done.kind, FtNotice::Finished);
    // Writing i + 2 < size avoids an unsigned subtraction. With five notices it checks indexes 1
    // and 2; with three it checks none.
    for (size_t i = 1; i + 2 < notices.size(); ++i)
        EXPECT_EQ(notices[i].kind, FtNotice::Progress);
    EXPECT_EQ(done.fileSize, static_cast<std::int64_t>(bytes.size()));
    EXPECT_TRUE(server.hasOfflineFile(done.fileHash));
    EXPECT_EQ(server.offlineFile(done.fileHash).bytes, bytes);
    EXPECT_FALSE(done.fileTransId.empty());
    EXPECT_TRUE(std::regex_match(done.fileExpires, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:00\.000Z)")))
        << done.fileExpires;
    EXPECT_EQ(done.fileHostPort, "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_DOUBLE_EQ(done.percent, 100.0);
    // The room upload's context rides on every notice.
    for (const FtInfo& f : notices) {
        EXPECT_EQ(f.msgType, 35);
        EXPECT_EQ(f.chatType, 3);
        EXPECT_EQ(f.direction, 1);
        EXPECT_EQ(f.msgId, "m1");
        EXPECT_EQ(f.msgDate, "2026-03-02T04:30:00.123Z");
        EXPECT_DOUBLE_EQ(f.msgTime, 46083.5);
        EXPECT_EQ(f.fileName, "报告.bin");
    }
}

TEST_F(FileTransferFlowTest, FailedDownloadReportsFailureAndClose)
{
    RecordingSink sink;
    CSFTEvent handler;
    handler.SetFilePath(dir.file("out.bin"));
    handler.SetRoomIdAndMsgId("10086", "m2");
    handler.SetSink(&sink);
    handler.SetDirection(2);
    handler.SetChatType(2);
    handler.SetMsgType(34);
    // start() is not used: here the account is set before the server, the reverse of its order.
    auto* transfer = module->CreateDownload("no-such-key", dir.file("out.bin").c_str(), &handler);
    ASSERT_NE(transfer, nullptr);
    handler.SetTransfer(transfer);
    transfer->SetAccount(10001, "tok", 3);
    transfer->SetServer(server.host().c_str(), server.port());
    transfer->SetChannel("chat", 0);
    transfer->Start();

    std::vector<FtInfo> notices = waitClosed(sink);
    // Two are enough, Failed and then Closed; a Started notice is not required.
    ASSERT_GE(notices.size(), 2u);
    const FtInfo& failed = notices[notices.size() - 2];
    EXPECT_EQ(failed.kind, FtNotice::Failed);
    EXPECT_TRUE(failed.kindFlag);
    EXPECT_EQ(failed.direction, 2);
    EXPECT_EQ(failed.msgType, 34);
    EXPECT_EQ(failed.msgId, "m2");
}
