/*
 * Runs real uploads and downloads against a FileServer on this machine and judges them by the
 * notices they send. The fixture points a TransferModule at the server and makes the server's CA
 * the trusted one; start() then sets account and channel, which must happen before Start(). A
 * Recorder passed at creation collects the notices under a lock, and its outcome() blocks the test
 * until the last one has come. CA file, scheme and timeouts are set through free functions rather
 * than on the module, so the fixture puts them back after each test.
 */
#include "xfercore/FTModule.h"
#include "xfercore/TransferError.h"
#include "xfercore/TransferModule.h"
#include "xfercore/TransferOptions.h"

#include "fileserver/FileServer.h"
#include "support/TempDir.h"
#include "support/TestCa.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

using lumo::testing::FileServer;
using lumo::testing::TempDir;
using xfercore::FileTransfer;
using xfercore::FileTransferEvent;
using Fields = xfercore::FileTransferEvent::Fields;

namespace {

// A file that cannot be opened gives an empty string, just like an empty file. Tests that care
// about the difference also ask whether the file exists.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeAll(const std::string& path, const std::string& bytes)
{
    // The temporary stream is closed at the end of this statement, so the bytes are on the file
    // before a transfer or a removal follows. Older content is replaced.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Keeps every notice of one transfer.
class Recorder : public xfercore::FileTransferEventHandler {
public:
    void OnEvent(FileTransferEvent* event) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Checked before the new notice is stored, so a second Closed fails here too, not just a
        // late Progress or Done.
        EXPECT_FALSE(m_closed) << "notice after Closed";
        m_events.push_back(event->fields());
        // The flag is set after the notice has been stored and under the same lock, so whoever
        // wakes in waitClosed() finds Closed as the last element.
        if (event->IsKind13()) {
            m_closed = true;
            m_cv.notify_all();
        }
    }

    // The notices once Closed has arrived (fails the test after 20 s).
    std::vector<Fields> waitClosed()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        // The condition is tested before sleeping, so this returns at once if Closed came earlier,
        // and a test may call it as often as it likes. After a timeout the notices received so far
        // are still returned, and callers must cope with a short list.
        EXPECT_TRUE(m_cv.wait_for(hold, std::chrono::seconds(20), [this] { return m_closed; }));
        return m_events;
    }

    std::size_t count()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_events.size();
    }

    bool closed()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_closed;
    }

    // The single Done or Failed notice, checking the order of the others:
    // Start, Progress..., then the outcome, then Closed.
    Fields outcome()
    {
        std::vector<Fields> events = waitClosed();
        EXPECT_GE(events.size(), 2u);
        if (events.size() < 2)
            return Fields();
        EXPECT_EQ(FileTransferEvent::Closed, events.back().kind);
        // With Start, Progress, Progress, Done, Closed the outcome is index 3 and the loop below
        // checks indexes 0 to 2. Two notices, an outcome and Closed, are the least accepted: the
        // loop then checks nothing, so a transfer that fails early need not have sent Start.
        Fields last = events[events.size() - 2];
        EXPECT_TRUE(last.kind == FileTransferEvent::Done || last.kind == FileTransferEvent::Failed);
        for (std::size_t i = 0; i + 2 < events.size(); ++i) {
            auto expected = i == 0 ? FileTransferEvent::Start : FileTransferEvent::Progress;
            EXPECT_EQ(expected, events[i].kind) << "notice " << i;
        }
        return last;
    }

    std::vector<Fields> progress()
    {
        std::vector<Fields> out;
        for (const Fields& f : waitClosed())
            if (f.kind == FileTransferEvent::Progress)
                out.push_back(f);
        return out;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::vector<Fields> m_events;
    bool m_closed = false;
};

class FileTransferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Transfers take their address from the module, so this comes before any is created. The
        // server accepts just this token, which is also the default of start(); a test of refusals
        // passes another.
        module.SetServer(server.host().c_str(), server.port());
        server.requireToken("token-42");
        xfercore::SetTransferCaFile(server.caFile());
    }

    void TearDown() override
    {
        // These settings would otherwise outlast the test: a later one would inherit the short
        // timeouts of the stall test or a CA file that was deleted along with its server.
        xfercore::SetTransferTimeouts(10000, 30);
        xfercore::SetTransferScheme("https");
        xfercore::SetTransferCaFile("");
    }

    // Starts a transfer the way the engine does.
    void start(FileTransfer* transfer, const char* token = "token-42")
    {
        // A failed ASSERT leaves only this helper, not the calling test. The test then goes on to
        // wait for notices that never come and fails there as well.
        ASSERT_NE(nullptr, transfer);
        transfer->SetAccount(42, token, static_cast<int>(std::strlen(token)));
        transfer->SetChannel("chat", 0);
        transfer->Start();
    }

    std::string bigFile(const std::string& name, std::size_t size)
    {
        std::string bytes(size, '\0');
        // The first term repeats every 256 bytes and the second changes every 512, so neighbouring
        // blocks differ: byte 0 is 0 and byte 512 is 1. The whole pattern repeats only after 128
        // KiB, which lets a comparison notice blocks that were lost or swapped within that
        // distance.
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((i * 131) ^ (i >> 9));
        writeAll(dir.file(name), bytes);
        return bytes;
    }

    // Members end in reverse order: first the module, which cancels and waits for its transfers,
    // then the server, then the folder. Moving the module up would let transfers outlive the
    // server and the files they use.
    TempDir dir;
    FileServer server;
    xfercore::TransferModule module;
};

TEST_F(FileTransferTest, UploadThenDownloadCarryTheFile)
{
    // The odd 17 bytes make the last block a partial one, and the space in the name must survive
    // the trip to the server.
    std::string bytes = bigFile("report 1.pdf", 3 * 1024 * 1024 + 17);

    Recorder up;
    start(module.CreateUpload(dir.file("report 1.pdf").c_str(), &up));
    Fields done = up.outcome();
    ASSERT_EQ(FileTransferEvent::Done, done.kind) << done.errorText;
    std::vector<Fields> events = up.waitClosed();
    EXPECT_EQ(bytes.size(), events.front().fileSize);
    // The id is already known at Start and must be the same one at Done and in the server's
    // record, so a handler can match the notices of one transfer.
    EXPECT_FALSE(events.front().transId.empty());
    EXPECT_EQ(bytes.size(), done.fileSize);
    EXPECT_EQ(events.front().transId, done.transId);
    EXPECT_EQ(200, done.code);
    EXPECT_EQ(100.0, done.percent);
    EXPECT_EQ("127.0.0.1", done.serverHost);
    EXPECT_EQ(server.port(), done.serverPort);
    EXPECT_TRUE(std::regex_match(done.expires, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d)"))) << done.expires;

    FileServer::StoredFile stored = server.offlineFile(done.fileHash);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print megabytes of binary data on a
    // mismatch.
    EXPECT_TRUE(stored.bytes == bytes);
    EXPECT_EQ("report 1.pdf", stored.name);
    EXPECT_EQ("42", stored.uid);
    EXPECT_EQ("chat", stored.channel);
    EXPECT_EQ(done.transId, stored.transId);
    // The token goes in a header, never in the address.
    EXPECT_EQ(std::string::npos, server.http().lastRequest().target.find("token-42"));

    Recorder down;
    std::string target = dir.file("copy.pdf");
    start(module.CreateDownload(done.fileHash.c_str(), target.c_str(), &down));
    Fields got = down.outcome();
    ASSERT_EQ(FileTransferEvent::Done, got.kind) << got.errorText;
    EXPECT_EQ(done.fileHash, got.fileHash);
    EXPECT_EQ(bytes.size(), got.fileSize);
    EXPECT_FALSE(got.expires.empty());
    EXPECT_TRUE(readAll(target) == bytes);
    EXPECT_FALSE(std::filesystem::exists(target + ".part"));
}

TEST_F(FileTransferTest, ProgressRisesToTheWholeFile)
{
    std::string bytes = bigFile("big.bin", 4 * 1024 * 1024);
    Recorder up;
    start(module.CreateUpload(dir.file("big.bin").c_str(), &up));
    std::string key = up.outcome().fileHash;
    Recorder down;
    start(module.CreateDownload(key.c_str(), dir.file("back.bin").c_str(), &down));
    down.outcome();

    for (Recorder* r : {&up, &down}) {
        std::vector<Fields> progress = r->progress();
        ASSERT_FALSE(progress.empty());
        std::uint64_t last = 0;
        for (const Fields& p : progress) {
            // Equal neighbours are allowed, so a repeated count is no error, but a count that
            // falls back is. The last notice must hit the full size exactly, with both forms of
            // the percentage at 100.
            EXPECT_GE(p.progressCount, last);
            EXPECT_LE(p.progressCount, bytes.size());
            EXPECT_GE(p.percent, 0.0);
            EXPECT_LE(p.percent, 100.0);
            last = p.progressCount;
        }
        EXPECT_EQ(bytes.size(), progress.back().progressCount);
        EXPECT_EQ(100.0, progress.back().percent);
        EXPECT_EQ(100, progress.back().progressInt);
    }
}

TEST_F(FileTransferTest, EmptyFileTravelsToo)
{
    writeAll(dir.file("empty.txt"), "");
    Recorder up;
    start(module.CreateUpload(dir.file("empty.txt").c_str(), &up));
    Fields done = up.outcome();
    ASSERT_EQ(FileTransferEvent::Done, done.kind) << done.errorText;
    EXPECT_EQ(0u, done.fileSize);
    Recorder down;
    start(module.CreateDownload(done.fileHash.c_str(), dir.file("empty.out").c_str(), &down));
    EXPECT_EQ(FileTransferEvent::Done, down.outcome().kind);
    // The existence check is the real one here: reading a missing file back would give the same
    // empty string as reading an empty one.
    EXPECT_TRUE(std::filesystem::exists(dir.file("empty.out")));
}

// A received file is the user's alone, as the stores are, whatever the umask.
TEST_F(FileTransferTest, ADownloadedFileIsMadeForTheUserAlone)
{
    writeAll(dir.file("note.txt"), "private");
    Recorder up;
    start(module.CreateUpload(dir.file("note.txt").c_str(), &up));
    Fields done = up.outcome();
    ASSERT_EQ(FileTransferEvent::Done, done.kind) << done.errorText;
    // With the mask cleared, the file shows exactly the mode it was created with; a strict mask
    // such as 077 would turn a loose 0666 into 0600 and hide it. The mask belongs to the whole
    // process, so it is put back before the first ASSERT that could leave the test.
    const mode_t before = ::umask(0);
    Recorder down;
    start(module.CreateDownload(done.fileHash.c_str(), dir.file("note.out").c_str(), &down));
    const Fields got = down.outcome();
    ::umask(before);
    ASSERT_EQ(FileTransferEvent::Done, got.kind) << got.errorText;
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("note.out").c_str(), &st), 0);
    // The mask drops the file type from st_mode but keeps the setuid, setgid and sticky bits, so
    // none of those may be set either.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Failures of every kind end in one Failed notice and Closed; a failed
// download leaves no file and keeps what was at the path before.
TEST_F(FileTransferTest, FailuresAreReported)
{
    bigFile("data.bin", 64 * 1024);
    std::string key = server.addOfflineFile("payload");
    // One row for each way to be refused. The arrange step prepares the server, downloadKey is
    // null for uploads, and status is the HTTP status expected in the notice's code, next to the
    // library's own errorCode.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool upload;
        const char* downloadKey;
        const char* token;
        int errorCode;
        int status;
    };
    std::vector<Case> cases = {
        {"server error on upload", [&] { server.failWith(500); }, true, nullptr, "token-42", xfercore::ServerRefused,
         500},
        {"server error on download", [&] { server.failWith(500); }, false, key.c_str(), "token-42",
         xfercore::ServerRefused, 500},
        {"unknown key", [] {}, false, "0123456789abcdef", "token-42", xfercore::ServerRefused, 404},
        {"key that is a path", [] {}, false, "../../etc/passwd", "token-42", xfercore::ServerRefused, 404},
        {"wrong token on upload", [] {}, true, nullptr, "other", xfercore::ServerRefused, 403},
        {"wrong token on download", [] {}, false, key.c_str(), "other", xfercore::ServerRefused, 403},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the forced error of the row before. Without it the "unknown key" row would get
        // 500 from the server instead of its 404.
        server.failWith(0);
        c.arrange();
        std::string target = dir.file("kept.txt");
        // Something must be at the target already, to show that a failed download neither
        // truncates nor removes it. The count taken next shows that a refused upload stores
        // nothing.
        writeAll(target, "older file");
        std::size_t stored = server.offlineFileCount();
        Recorder r;
        start(c.upload ? module.CreateUpload(dir.file("data.bin").c_str(), &r)
                       : module.CreateDownload(c.downloadKey, target.c_str(), &r),
              c.token);
        Fields failed = r.outcome();
        ASSERT_EQ(FileTransferEvent::Failed, failed.kind);
        EXPECT_EQ(c.errorCode, failed.errorCode) << failed.errorText;
        EXPECT_EQ(c.status, failed.code);
        EXPECT_FALSE(failed.errorText.empty());
        // The flag tells the direction of the failed transfer: set for a download, clear for an
        // upload.
        EXPECT_EQ(!c.upload, failed.kind11Flag);
        EXPECT_EQ("older file", readAll(target));
        EXPECT_FALSE(std::filesystem::exists(target + ".part"));
        EXPECT_EQ(stored, server.offlineFileCount());
    }
}

// Files travel only over TLS that the configured CA vouches for: a server
// whose certificate another CA signed gets nothing and gives nothing.
TEST_F(FileTransferTest, OnlyAVerifiedServerIsUsed)
{
    bigFile("data.bin", 64 * 1024);
    std::string key = server.addOfflineFile("payload");
    // The server keeps its own certificate; only the client's trust changes, so the handshake has
    // to fail on the client's side.
    lumo::testing::TestCa stranger("Some Other CA");
    xfercore::SetTransferCaFile(stranger.caFile());
    for (bool upload : {true, false}) {
        SCOPED_TRACE(upload ? "upload" : "download");
        std::string target = dir.file("kept.txt");
        writeAll(target, "older file");
        Recorder r;
        start(upload ? module.CreateUpload(dir.file("data.bin").c_str(), &r)
                     : module.CreateDownload(key.c_str(), target.c_str(), &r));
        Fields failed = r.outcome();
        ASSERT_EQ(FileTransferEvent::Failed, failed.kind);
        EXPECT_EQ(xfercore::TlsFailed, failed.errorCode) << failed.errorText;
        EXPECT_EQ("older file", readAll(target));
    }
    // The one file is the payload added directly above, so the upload left nothing. No request was
    // counted either, which means the connection ended before the token or any file data was sent.
    EXPECT_EQ(1u, server.offlineFileCount());
    EXPECT_EQ(0u, server.http().requestCount()) << "no request left the client";

    // Only the two schemes are taken; the transfer stays on https.
    EXPECT_FALSE(xfercore::SetTransferScheme("ftp"));
    EXPECT_FALSE(xfercore::SetTransferScheme(""));
    EXPECT_EQ("https", xfercore::GetTransferTls().scheme);

    // The same server and key now succeed, so the failures above came from the CA alone.
    xfercore::SetTransferCaFile(server.caFile());
    Recorder trusted;
    start(module.CreateDownload(key.c_str(), dir.file("got.bin").c_str(), &trusted));
    Fields done = trusted.outcome();
    ASSERT_EQ(FileTransferEvent::Done, done.kind) << done.errorText;
    EXPECT_EQ("payload", readAll(dir.file("got.bin")));
}

TEST_F(FileTransferTest, MissingLocalFile)
{
    Recorder r;
    // The path is checked at creation, where the only sign of failure is the null result. No
    // notice goes to the recorder, which is why it can serve again for the transfer below.
    EXPECT_EQ(nullptr, module.CreateUpload(dir.file("missing.bin").c_str(), &r));
    EXPECT_EQ(nullptr, module.CreateUpload(dir.path().c_str(), &r));  // a folder

    // Gone between creation and start.
    writeAll(dir.file("brief.txt"), "soon gone");
    FileTransfer* transfer = module.CreateUpload(dir.file("brief.txt").c_str(), &r);
    std::filesystem::remove(dir.file("brief.txt"));
    start(transfer);
    Fields failed = r.outcome();
    EXPECT_EQ(xfercore::LocalFileError, failed.errorCode);
    // The local file is opened before the server is asked for anything, so a vanished file costs
    // no request.
    EXPECT_EQ(0u, server.http().requestCount());

    // A download into a folder that does not exist.
    Recorder down;
    // The key exists on the server, which leaves the missing folder as the only reason to fail.
    start(module.CreateDownload(server.addOfflineFile("x").c_str(), dir.file("no/such/folder/x.bin").c_str(), &down));
    EXPECT_EQ(xfercore::LocalFileError, down.outcome().errorCode);
}

TEST_F(FileTransferTest, BadArgumentsMakeNoTransfer)
{
    Recorder r;
    // The file is real and the other arguments are good, so each null result below is due to the
    // single bad argument in its call.
    std::string path = dir.file("a.bin");
    writeAll(path, "a");
    EXPECT_EQ(nullptr, module.CreateUpload(nullptr, &r));
    EXPECT_EQ(nullptr, module.CreateUpload("", &r));
    EXPECT_EQ(nullptr, module.CreateUpload(path.c_str(), nullptr));
    EXPECT_EQ(nullptr, module.CreateDownload(nullptr, path.c_str(), &r));
    EXPECT_EQ(nullptr, module.CreateDownload("", path.c_str(), &r));
    EXPECT_EQ(nullptr, module.CreateDownload("key", nullptr, &r));
    EXPECT_EQ(nullptr, module.CreateDownload("key", path.c_str(), nullptr));
    EXPECT_EQ(0u, r.count());
}

TEST_F(FileTransferTest, CancelStopsTransfer)
{
    bigFile("big.bin", 2 * 1024 * 1024);
    std::string key = server.addOfflineFile(std::string(1024 * 1024, 'z'));
    server.stall(true);
    Recorder up, down, early;
    FileTransfer* upload = module.CreateUpload(dir.file("big.bin").c_str(), &up);
    FileTransfer* download = module.CreateDownload(key.c_str(), dir.file("got.bin").c_str(), &down);
    start(upload);
    start(download);
    // Gives both transfers time to connect and hang on the stalled server, so that Cancel meets
    // them at work and not before they begin.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto cancelled = std::chrono::steady_clock::now();
    upload->Cancel();
    download->Cancel();
    for (Recorder* r : {&up, &down}) {
        Fields failed = r->outcome();
        EXPECT_EQ(xfercore::Cancelled, failed.errorCode);
    }
    // Measured from before the first Cancel until both have closed. The bound is well under the
    // recorder's own 20 s, so a cancel that merely waits for something else to end the transfer
    // fails.
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(5));
    EXPECT_FALSE(std::filesystem::exists(dir.file("got.bin")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("got.bin.part")));

    // Cancelled before it started; and a second cancel after the end is harmless.
    server.stall(false);
    FileTransfer* never = module.CreateUpload(dir.file("big.bin").c_str(), &early);
    never->Cancel();
    // Starting a cancelled transfer still sends its outcome and Closed, so a handler that waits
    // for Closed is not left hanging.
    start(never);
    EXPECT_EQ(xfercore::Cancelled, early.outcome().errorCode);
    never->Cancel();
    upload->Cancel();
}

// The module's end cancels what still runs and returns only after every
// transfer has sent its last notice.
TEST_F(FileTransferTest, ClosingTheModuleWaitsForRunningTransfers)
{
    std::string key = server.addOfflineFile(std::string(64 * 1024, 'z'));
    server.stall(true);
    // Declared outside the block because the module's destructor still delivers notices to it.
    Recorder down;
    {
        xfercore::TransferModule local;
        local.SetServer(server.host().c_str(), server.port());
        start(local.CreateDownload(key.c_str(), dir.file("got.bin").c_str(), &down));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // closed() does not wait, so it proves that the last notice came before the destructor
    // returned. Calling outcome() first would wait for a late notice and hide the difference.
    EXPECT_TRUE(down.closed());
    EXPECT_EQ(xfercore::Cancelled, down.outcome().errorCode);
}

// A handler may start the next transfer from its last notice: nothing waits
// on the thread that delivers it.
TEST_F(FileTransferTest, NextTransferStartsFromTheClosedNotice)
{
    std::string key = server.addOfflineFile("second");
    // Declared before the chained recorder and the promise, and the test waits for this transfer
    // to close before it returns, as the second transfer keeps a pointer to it.
    Recorder next;
    class Chain : public Recorder {
    public:
        std::function<void()> onClosed;
        void OnEvent(FileTransferEvent* event) override
        {
            // The base call comes first and has released its lock by the time onClosed runs, so
            // the callback may use this recorder without blocking itself.
            Recorder::OnEvent(event);
            if (event->IsKind13())
                onClosed();
        }
    } first;
    std::promise<void> started;
    first.onClosed = [&] {
        start(module.CreateDownload(key.c_str(), dir.file("second.bin").c_str(), &next));
        started.set_value();
    };
    start(module.CreateDownload("no-such-key", dir.file("first.bin").c_str(), &first));
    EXPECT_EQ(FileTransferEvent::Failed, first.outcome().kind);
    // The base OnEvent wakes outcome() before onClosed has run, so the second transfer may not
    // exist yet at this point. The promise makes the test wait until it has been started.
    ASSERT_EQ(std::future_status::ready, started.get_future().wait_for(std::chrono::seconds(20)));
    EXPECT_EQ(FileTransferEvent::Done, next.outcome().kind);
    EXPECT_EQ("second", readAll(dir.file("second.bin")));
}

TEST_F(FileTransferTest, StalledServerTimesOut)
{
    // Short limits let the stall end by itself well within the recorder's 20 s. They are set
    // before the transfers start, and TearDown restores the longer ones.
    xfercore::SetTransferTimeouts(2000, 1);
    bigFile("data.bin", 256 * 1024);
    std::string key = server.addOfflineFile("payload");
    server.stall(true);
    Recorder up, down;
    start(module.CreateUpload(dir.file("data.bin").c_str(), &up));
    start(module.CreateDownload(key.c_str(), dir.file("got.bin").c_str(), &down));
    for (Recorder* r : {&up, &down}) {
        Fields failed = r->outcome();
        EXPECT_EQ(xfercore::TimedOut, failed.errorCode) << failed.errorText;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("got.bin")));
}

TEST_F(FileTransferTest, UnreachableServer)
{
    int port;
    {
        FileServer gone;
        // A port that was in use a moment ago and is closed now: connecting to it is refused at
        // once, with no fixed number that might be taken on some machine.
        port = gone.port();
    }
    bigFile("data.bin", 1024);
    Recorder r;
    FileTransfer* transfer = module.CreateUpload(dir.file("data.bin").c_str(), &r);
    ASSERT_NE(nullptr, transfer);
    // Set on the transfer itself, after creation and before Start, this takes the place of the
    // address it got from the module.
    transfer->SetServer("127.0.0.1", port);
    start(transfer);
    EXPECT_EQ(xfercore::ConnectFailed, r.outcome().errorCode);
}

TEST(FileTransferModule, RegistersWithTheModuleManager)
{
    EXPECT_EQ(nullptr, InitFTModule(nullptr));
    modhub::ModuleManager* manager = InitModuleManager();
    xfercore::FTModule* module = InitFTModule(manager);
    ASSERT_NE(nullptr, module);
    // A second call hands back the module already registered instead of making another, so callers
    // may initialise without asking first.
    EXPECT_EQ(module, InitFTModule(manager));
    EXPECT_EQ(static_cast<void*>(module), manager->FindModule("xfercore"));
}

}  // namespace
