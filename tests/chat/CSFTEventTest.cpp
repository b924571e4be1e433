/*
 * Feeds hand-made file transfer events to CSFTEvent and checks what comes out on two sides: the
 * FtInfo records that a RecordingSink collects, and the text written through the shared logger. A
 * handler is first given its message details, sink or transfer, then takes events through OnEvent,
 * which combines those details with the figures of the event. Tests that read the log open it in a
 * temporary folder before the first event, so that only their own lines are counted. Cancelling is
 * tried on a fake transfer, both before and after the handler knows it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "chat/CSFTEvent.h"
#include "chat/RecordingSink.h"
#include "foundation/CSLogger.h"
#include "support/TempDir.h"

using lumo::testing::RecordingSink;
using xfercore::FileTransferEvent;

namespace {

// A transfer that only counts cancels.
class FakeTransfer : public xfercore::FileTransfer {
public:
    void SetServer(const char*, int) override {}
    void SetAccount(int, const char*, int) override {}
    void SetChannel(const char*, int) override {}
    void Start() override {}
    void Cancel() override { ++cancels; }
    ~FakeTransfer() override = default;
    int cancels = 0;
};

// Fills the same values in for every kind, even those a kind does not report. That lets a test see
// what the handler leaves out: a Progress event carries "hash-1" here, yet its record must have an
// empty fileHash.
FileTransferEvent::Fields figures(FileTransferEvent::Kind kind)
{
    FileTransferEvent::Fields f;
    f.kind = kind;
    f.fileSize = 5000000000ull;  // beyond 32 bits
    f.fileHash = "hash-1";
    f.transId = "trans-1";
    f.expires = "2026-12-19 10:30";
    f.serverHost = "files.lumo.im";
    f.serverPort = 8080;
    f.progressInt = 3;
    // Fits an unsigned 32-bit number but not a signed one, so a narrowing to int on the way would
    // show. It is also 80% of fileSize, in step with percent below.
    f.progressCount = 4000000000ull;
    f.percent = 80.0;
    f.progressReal1 = 1.5;
    f.progressReal2 = 2.5;
    f.progressReal3 = 3.5;
    f.code = 200;
    f.text = "ok";
    f.errorCode = 0;
    f.kind11Flag = true;
    return f;
}

// The handler of a bulletin upload, as the engine fills it.
void fillBulletinUpload(CSFTEvent& h, RecordingSink* sink)
{
    h.SetFileName("报告.pdf");
    h.SetFilePath("/home/u/报告.pdf");
    h.SetToJid("bulletin.lumo.im");
    h.SetFromJid("10001@lumo.im");
    h.SetFromUid("10001");
    h.SetToUid("");
    h.SetOrgCode("77");
    h.SetOrgName("研发部");
    h.SetMsgDate("2026-03-02T04:30:00.123Z");
    // Comes back as msgTime in the record, separately from the msgDate text set above.
    h.SetExtra(46083.5);
    h.SetRoomIdAndMsgId("bulletin77", "m1");
    h.SetSink(sink);
    // Direction, chat type and message type all differ from the defaults 0, 2 and 33 that
    // DefaultsAndDownloads expects, so a setter without effect would be noticed.
    h.SetDirection(1);
    h.SetChatType(5);
    h.SetMsgType(44);
}

// The client's log opened in a folder of the test's own.
struct LogFolder {
    // The folder member is constructed before this body runs, so its path is ready although it is
    // declared last. EXPECT is used because a fatal ASSERT cannot be used in a constructor; a
    // failed open is recorded and the test goes on.
    LogFolder() { EXPECT_TRUE(logger && logger->OpenInFolder(folder.path(), "lumo")); }
    std::string text() const
    {
        std::string all;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            // Binary mode keeps the "\r\n" line ends that the tests search for.
            std::ifstream in(entry.path(), std::ios::binary);
            all += std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return all;
    }
    lumo::testing::TempDir folder;
};

}  // namespace

TEST(CSFTEventTest, EveryNoticeReachesTheSinkWithItsRecord)
{
    RecordingSink sink;
    CSFTEvent handler;
    fillBulletinUpload(handler, &sink);
    // The order matters: the checks below pick each record by its index, from calls[0] for Start
    // to calls[5] for None.
    const FileTransferEvent::Kind kinds[] = {FileTransferEvent::Start,  FileTransferEvent::Progress,
                                             FileTransferEvent::Done,   FileTransferEvent::Failed,
                                             FileTransferEvent::Closed, FileTransferEvent::None};
    for (auto k : kinds) {
        FileTransferEvent e(figures(k));
        handler.OnEvent(&e);
    }
    auto calls = sink.Calls();
    ASSERT_EQ(calls.size(), 6u);
    for (const auto& c : calls) {
        const FtInfo& f = c.ft;
        EXPECT_EQ(c.op, "OnFileTransferEvent");
        EXPECT_EQ(f.roomId, "bulletin77");
        EXPECT_EQ(f.msgId, "m1");
        EXPECT_EQ(f.direction, 1);
        EXPECT_EQ(f.chatType, 5);
        EXPECT_EQ(f.msgType, 44);
        EXPECT_EQ(f.fromJid, "10001@lumo.im");
        EXPECT_EQ(f.toJid, "bulletin.lumo.im");
        EXPECT_EQ(f.fromUid, "10001");
        EXPECT_EQ(f.fileName, "报告.pdf");
        EXPECT_EQ(f.filePath, "/home/u/报告.pdf");
        EXPECT_EQ(f.orgCode, "77");
        EXPECT_EQ(f.orgName, "研发部");
        EXPECT_EQ(f.msgDate, "2026-03-02T04:30:00.123Z");
        EXPECT_DOUBLE_EQ(f.msgTime, 46083.5);
        EXPECT_EQ(f.sentDate, "");
    }
    const FtInfo& start = calls[0].ft;
    EXPECT_EQ(start.kind, FtNotice::Started);
    EXPECT_EQ(start.fileSize, 5000000000ll);
    EXPECT_EQ(start.fileHash, "hash-1");
    EXPECT_EQ(start.fileTransId, "trans-1");
    // The event said 80.0; a start does not pass the percentage on.
    EXPECT_EQ(start.percent, 0.0);

    const FtInfo& progress = calls[1].ft;
    EXPECT_EQ(progress.kind, FtNotice::Progress);
    EXPECT_EQ(progress.fileSize, 5000000000ll);
    EXPECT_EQ(progress.progressCount, 4000000000ll);
    EXPECT_EQ(progress.progressInt, 3);
    EXPECT_EQ(progress.percent, 80.0);
    EXPECT_EQ(progress.progressReal1, 1.5);
    EXPECT_EQ(progress.progressReal2, 2.5);
    EXPECT_EQ(progress.progressReal3, 3.5);
    EXPECT_EQ(progress.fileHash, "");

    const FtInfo& done = calls[2].ft;
    EXPECT_EQ(done.kind, FtNotice::Finished);
    EXPECT_EQ(done.fileSize, 5000000000ll);
    EXPECT_EQ(done.fileHash, "hash-1");
    EXPECT_EQ(done.fileTransId, "trans-1");
    // The event's "2026-12-19 10:30" arrives normalised, as ExpiryForms checks on its own.
    EXPECT_EQ(done.fileExpires, "2026-12-19T10:30:00.000Z");
    EXPECT_EQ(done.fileHostPort, "files.lumo.im:8080");
    EXPECT_EQ(done.percent, 80.0);
    EXPECT_EQ(done.progressCount, 4000000000ll);

    const FtInfo& failed = calls[3].ft;
    EXPECT_EQ(failed.kind, FtNotice::Failed);
    EXPECT_TRUE(failed.kindFlag);
    // The event carried 5000000000, but a failure reports no size.
    EXPECT_EQ(failed.fileSize, 0);

    EXPECT_EQ(calls[4].ft.kind, FtNotice::Closed);
    EXPECT_EQ(calls[5].ft.kind, FtNotice::Other);  // matches nothing: still reported
}

TEST(CSFTEventTest, DefaultsAndDownloads)
{
    RecordingSink sink;
    CSFTEvent handler;
    handler.SetSink(&sink);
    FileTransferEvent e(figures(FileTransferEvent::Start));
    handler.OnEvent(&e);
    ASSERT_EQ(sink.Calls().size(), 1u);
    // Taken as a copy, so it stays valid whether or not Calls() returns a temporary.
    const FtInfo f = sink.Calls()[0].ft;
    EXPECT_EQ(f.chatType, 2);
    EXPECT_EQ(f.msgType, 33);
    EXPECT_EQ(f.direction, 0);
    EXPECT_FALSE(f.kindFlag);
}

TEST(CSFTEventTest, WithoutASinkTheNoticeIsDropped)
{
    // Nothing is asserted: the test passes when both calls return, the second with a null event.
    CSFTEvent handler;
    FileTransferEvent e(figures(FileTransferEvent::Done));
    handler.OnEvent(&e);  // logged only
    handler.OnEvent(nullptr);
}

TEST(CSFTEventTest, ExpiryForms)
{
    EXPECT_EQ(CSFTEvent::NormalizeExpires("2026-12-19 10:30"), "2026-12-19T10:30:00.000Z");
    // A value already in the long form must pass unchanged, so normalising twice does no harm; an
    // empty one stays empty and gains no date.
    EXPECT_EQ(CSFTEvent::NormalizeExpires("2026-12-19T10:30:00.000Z"), "2026-12-19T10:30:00.000Z");
    EXPECT_EQ(CSFTEvent::NormalizeExpires(""), "");
}

TEST(CSFTEventTest, CancelReachesTheTransfer)
{
    CSFTEvent handler;
    FakeTransfer transfer;
    handler.SetTransfer(&transfer);
    handler.CancelTransfer();
    EXPECT_EQ(transfer.cancels, 1);

    // Cancelled between the job's entry and its transfer: not lost.
    CSFTEvent early;
    // The handler has to remember this request and pass it on in SetTransfer, exactly once.
    early.CancelTransfer();
    FakeTransfer later;
    early.SetTransfer(&later);
    EXPECT_EQ(later.cancels, 1);
    std::string room, msg;
    handler.SetRoomIdAndMsgId("r", "m");
    handler.GetRoomIdAndMsgId(room, msg);
    EXPECT_EQ(room, "r");
    EXPECT_EQ(msg, "m");
    // Deleted through its base, as the engine does.
    xfercore::FileTransferEventHandler* base = new CSFTEvent();
    // Relies on the base class having a virtual destructor; without one this delete would be
    // undefined behaviour.
    delete base;
}

TEST(CSFTEventTest, LongErrorTextIsCut)
{
    LogFolder log;
    RecordingSink sink;
    CSFTEvent handler;
    handler.SetSink(&sink);
    auto f = figures(FileTransferEvent::Failed);
    f.errorText = std::string(5000, 'x');
    FileTransferEvent e(f);
    handler.OnEvent(&e);
    // Only the log line is bounded; the oversized text must not keep the notice from the sink.
    EXPECT_EQ(sink.Calls().size(), 1u);
    // The line fills the 1024-byte buffer (with its zero) and ends there.
    const std::string logged = log.text();
    const std::string head = "FT ==================>>200, ok, errcode=0,errmsg=";
    const size_t at = logged.find(head);
    ASSERT_NE(at, std::string::npos) << logged;
    const size_t end = logged.find("\r\n", at);
    // The 1023 characters include the head, so fewer than 1023 of the 5000 x's remain. The "\r\n"
    // comes on top of them, and must survive the cut for the next entry to start on its own line.
    EXPECT_EQ(end - at, 1023u);
}

// A transfer's notices go to the log with their figures, failures as errors,
// and nothing to stderr; its progress ticks go nowhere.
TEST(CSFTEventTest, EachNoticeIsLoggedWithItsFigures)
{
    LogFolder log;
    CSFTEvent handler;  // no sink: logged, then dropped
    auto f = figures(FileTransferEvent::Failed);
    f.code = -3;
    f.text = "upload";
    f.errorCode = 28;
    f.errorText = "timed out";
    // Capturing starts after the log is open and lasts until GetCapturedStderr, so it covers just
    // the four events.
    testing::internal::CaptureStderr();
    for (auto k : {FileTransferEvent::Start, FileTransferEvent::Progress, FileTransferEvent::Done}) {
        FileTransferEvent e(figures(k));
        handler.OnEvent(&e);
    }
    FileTransferEvent failed(f);
    handler.OnEvent(&failed);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const std::string logged = log.text();
    size_t lines = 0;
    // Start, Progress and Done share code 200 and text "ok", so a logged progress tick would raise
    // the count to 3. The failure has -3 and "upload" and is not counted.
    for (size_t at = logged.find("FT ==================>>200, ok"); at != std::string::npos;
         at = logged.find("FT ==================>>200, ok", at + 1))
        ++lines;
    EXPECT_EQ(lines, 2u) << "start and end, no progress tick: " << logged;
    // Matching across the line ends ties the error level to this very message, not merely to some
    // entry in the log.
    EXPECT_NE(logged.find("DBG_ERR\r\n__LOG__\r\nFT ==================>>-3, upload, errcode=28,errmsg=timed out\r\n"),
              std::string::npos)
        << logged;
}
