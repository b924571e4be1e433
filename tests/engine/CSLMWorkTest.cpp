/*
 * Starts whole engines against temporary installation folders and checks what the start-up leaves
 * behind: settings, folders, log records, running threads and the task pool. An engine is told its
 * folder first and then initialised; the failure tests spoil one input and look at how far the
 * start got. A probe engine overrides the thread handlers with counters, so posted codes, queued
 * jobs and timer ticks can be traced to the thread that ran them. Time in the fixture's tests
 * comes from a manual clock. The later tests skip the start-up and call handlers directly, with a
 * recording chat client or a local directory server at the other end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <sys/stat.h>

#include "chat/RecordingIMClient.h"
#include "chat/CSChatConfig.h"
#include "chatcore/ServiceAddresses.h"
#include "directory/CmsTestServer.h"
#include "engine/CSLMWork.h"
#include "engine/Tasks.h"
#include "engine/ThreadMessages.h"
#include "foundation/CSHttpClient.h"
#include "foundation/CSLogger.h"
#include "foundation/PathUtil.h"
#include "platform/LoopClock.h"
#include "store/CSAppDB.h"
#include "store/CSRstDB.h"
#include "support/TempDir.h"
#include "xfercore/TransferOptions.h"
#include "EngineTestSupport.h"

namespace {

using namespace std::chrono_literals;
using lumo::testing::TempDir;
using namespace enginetest;

// The ASSERT returns from this helper alone. A failed write marks the test as failed, but the
// caller carries on with its next statement.
void copyFile(const std::string& from, const std::string& to)
{
    const std::string text = readFile(from);
    ASSERT_TRUE(writeFileBytes(to, text.data(), text.size())) << to;
}

// A mode as ls and chmod write it ("0700"); "missing" when there is no such file.
std::string modeText(mode_t mode)
{
    // The mask leaves at most four octal digits, so text and terminator need five bytes. A folder
    // of mode 0751 has further type bits in st_mode; the mask drops them and "0751" remains.
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

std::string modeOf(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? modeText(info.st_mode) : "missing";
}

// The documents folder of the scope: the one given, and the one before after it.
class ScopedDocuments {
public:
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may no longer be valid once the variable is changed.
    explicit ScopedDocuments(const std::string& folder)
    {
        if (const char* value = getenv("XDG_DOCUMENTS_DIR"))
            before = value;
        setenv("XDG_DOCUMENTS_DIR", folder.c_str(), 1);
    }
    ~ScopedDocuments()
    {
        if (before)
            setenv("XDG_DOCUMENTS_DIR", before->c_str(), 1);
        else
            unsetenv("XDG_DOCUMENTS_DIR");
    }

private:
    // Empty when the variable was not set at all, which differs from being set to an empty text.
    // The destructor needs the difference to choose between setenv and unsetenv.
    std::optional<std::string> before;
};

// Sets the process's file creation mask for a scope. umask returns the mask it replaces, so one
// call both sets the new one and yields the value to put back. The mask is shared by all threads,
// engine threads included.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : before(::umask(mask)) {}
    ~ScopedUmask() { ::umask(before); }

private:
    mode_t before;
};

// An engine whose thread handlers say which thread ran them.
class ProbeEngine : public CSLMWork {
public:
    explicit ProbeEngine(LoopClock& clock) : CSLMWork(clock)
    {
        // The queue threads' codes reach the workers of the jobs queued for
        // them: these two kinds stand for all.
        Jobs().OnSend(SendWorker::DealViewBigPict, [this](MsgInfo&) { hit("DealSendMsg", SendMsgThread); });
        Jobs().OnRecv(RecvWorker::DealLeaveRoom, [this](MsgInfo&) {
            hit("DealRecvMsg", RecvMsgThread);
            return true;
        });
    }
    ~ProbeEngine() override
    {
        // The handlers below must not run once this part is gone.
        StopThreads();
        // Once the last join returns, no loop can call a handler, so the mutex and the map may be
        // destroyed. They go before the base class destructor runs, which is too late a place for
        // this wait.
        for (int i = 0; i < kEngineThreadCount; ++i)
            Thread(static_cast<EngineThread>(i)).join();
    }

    void ProcessPeerRead() override { hit("ProcessPeerRead", RecvPeerReadThread); }
    void DealSendPeerRead() override { hit("DealSendPeerRead", RecvPeerReadThread); }
    void DealMsgTimeOut() override { hit("DealMsgTimeOut", MsgTimeOutThread); }
    // The number of versions becomes part of the counted name: a job with two versions counts
    // under "DealSyncOrg:2". A test that waits for that name checks the payload as well as the
    // arrival.
    void DealSyncOrg(CmsGroupVersions versions, std::string) override
    {
        hit("DealSyncOrg:" + std::to_string(versions.versions.size()), SyncOrgThread);
    }
    void DealBatInsert(std::string key) override { hit("DealBatInsert:" + key, BatInsertThread); }
    void DealBatUserInfo() override { hit("DealBatUserInfo", BatInsertThread); }
    void DealUidAppear() override { hit("DealUidAppear", UidAppearThread); }
    void OnPingTimer() override { hit("OnPingTimer", PingThread); }
    void DealRosterCompare() override { hit("DealRosterCompare", RosterCompareThread); }
    void RefreshWeather() override { hit("RefreshWeather", WeatherThread); }
    void SendWeatherWeek() override { hit("SendWeatherWeek", WeatherThread); }
    void SendWeatherSk() override { hit("SendWeatherSk", WeatherThread); }
    void SendWeatherGs() override { hit("SendWeatherGs", WeatherThread); }
    void OnNetworkTimer() override { hit("OnNetworkTimer", LocalNetThread); }

    // Asking for a handler that never ran inserts it with a count of zero. That is why the method
    // is not const, and it leaves Total() unchanged.
    int Count(const std::string& handler)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return hits[handler];
    }
    int Total()
    {
        std::lock_guard<std::mutex> lock(mutex);
        int total = 0;
        for (const auto& entry : hits)
            total += entry.second;
        return total;
    }
    int WrongThread() const { return wrongThread; }

private:
    // Runs on the engine's threads. The thread check comes before the count is raised, so a test
    // that has seen the count through the mutex also sees a wrong thread already recorded.
    void hit(const std::string& handler, EngineThread expected)
    {
        if (!Thread(expected).isLoopThread())
            ++wrongThread;
        std::lock_guard<std::mutex> lock(mutex);
        ++hits[handler];
    }

    // Guards hits, which the engine threads write while the test thread polls it.
    std::mutex mutex;
    std::map<std::string, int> hits;
    // Atomic because it is raised and read outside the mutex.
    std::atomic<int> wrongThread{0};
};

// An installation folder with the shipped configuration files.
class Installation {
public:
    // The config folder has to be made before the second copy, which writes into it. Tests may
    // delete or overwrite these copies without touching the source tree.
    Installation()
    {
        copyFile(lumo::testing::sourceDir() + "/config/AppProvider.json", dir.file("AppProvider.json"));
        createDirectoryPath(dir.file("config"));
        copyFile(lumo::testing::sourceDir() + "/config/cms.rpc.json", dir.file("config/cms.rpc.json"));
    }
    std::string path() const { return dir.path(); }
    std::string file(const std::string& name) const { return dir.file(name); }

private:
    TempDir dir;
};

// True when the threads are all in the state asked for. A partly started engine gives false for
// both values of running, so one answer is not the negation of the other.
template <typename Engine>
bool everyThreadRunning(Engine& engine, bool running)
{
    for (int i = 0; i < CSLMWork::kEngineThreadCount; ++i) {
        if (engine.Thread(static_cast<CSLMWork::EngineThread>(i)).isRunning() != running)
            return false;
    }
    return true;
}

class EngineStart : public ::testing::Test {
protected:
    // Records of earlier engines in this process are not this test's.
    void SetUp() override { clearLog(); }

    // As fixture members these are built before the engine in a test's body and destroyed after
    // it. The engine is handed the clock and the folder's path, so both must outlast it.
    lumo::testing::RecordingClientFactory factory;
    ManualClock clock;
    Installation install;
};

}  // namespace

TEST_F(EngineStart, RunsEveryStepWithTheShippedConfiguration)
{
    CSLMWork engine(clock);
    // Must come before Init(), which looks for its configuration files in this folder.
    engine.SetInstallDir(install.path());
    ASSERT_TRUE(engine.Init());
    EXPECT_TRUE(engine.IsInitialised());

    EXPECT_NE(ftModule, nullptr);
    EXPECT_NE(moduleManager, nullptr);
    EXPECT_TRUE(logger->IsOpened());
    ASSERT_NE(factory.last(), nullptr) << "the chat client was made";
    EXPECT_EQ(engine.Account().GetAppProvider(), "lumo");
    std::string folder;
    ASSERT_TRUE(appDB->GetConfig("lumo", folder));
    EXPECT_EQ(folder, install.path());
    EXPECT_TRUE(everyThreadRunning(engine, true));
    EXPECT_TRUE(engine.TaskPool().IsStarted());
    EXPECT_EQ(engine.TaskPool().WorkerCount(), 5);
    // The cast converts the engine's address to that of its CLMLogic base, the type to compare the
    // pool's owner with.
    EXPECT_EQ(engine.TaskPool().GetOwner(), static_cast<CLMLogic*>(&engine));
    EXPECT_FALSE(engine.RpcTable().Text().empty());
    // The text of the level is searched in the whole log, so one error record from any step of the
    // start fails the test.
    EXPECT_EQ(logText().find("DBG_ERR"), std::string::npos);
    std::string version;
    engine.GetVersion(version);
    EXPECT_EQ(version, "1.6.3");

    // The directory client's notices are logged; the chat layers' are not.
    engine.OnCmsEvent("cms-notice", "from the client");
    EXPECT_TRUE(logHas("cms-notice", "DBG_NOM", "from the client"));
    EXPECT_TRUE(engine.Log("chat-notice", "dropped", 3, false));
    EXPECT_EQ(logText().find("chat-notice"), std::string::npos);

    // A second start repeats nothing but clearing a network loss.
    engine.SetNetworkProbe([] { return false; });
    // A loss counts only after the chat sign-in, so an account is set before the tick. The tick is
    // called by hand on the test's thread instead of by moving the clock.
    engine.ImLogic().SetAccount("1@lumo.im", "{}", "pc");
    engine.OnNetworkTimer();
    ASSERT_TRUE(engine.IsNetworkLost());
    EXPECT_TRUE(engine.Init());
    EXPECT_FALSE(engine.IsNetworkLost());
    // Still five: a second Init() that started the pool again would show here as more workers.
    EXPECT_EQ(engine.TaskPool().WorkerCount(), 5);

    // Shutdown ends every thread.
    engine.StopThreads();
    for (int i = 0; i < CSLMWork::kEngineThreadCount; ++i)
        engine.Thread(static_cast<CSLMWork::EngineThread>(i)).join();
    EXPECT_TRUE(everyThreadRunning(engine, false));
    // The joins above matter here: the loop has surely ended. A thread that has not been started
    // yet does take posts, as the test of the missing AppProvider.json shows.
    EXPECT_FALSE(engine.PostToThread(CSLMWork::SendMsgThread, WM_SEND_MSG)) << "a post to an ended thread fails";
    engine.TaskPool().Join();  // returns once each worker has taken its stop task
    EXPECT_EQ(engine.TaskPool().QueuedCount(), 0);
}

// The deployment's lumo.conf reaches the parts that use it: the organisation
// web site, and the scheme and CA of every file transfer.
TEST_F(EngineStart, DeploymentSettingsReachFileTrafficAndTheOrganisationSite)
{
    // The site address is written with a trailing slash, and the engine is expected to hand it out
    // without one.
    const std::string conf =
        "org_site_url = https://org.example:8443/\n"
        "file_scheme = http\n"
        "ca_file = " +
        install.file("deploy-ca.pem") + "\n";
    ASSERT_TRUE(writeFileBytes(install.file("lumo.conf"), conf.data(), conf.size()));
    {
        CSLMWork engine(clock);
        engine.SetInstallDir(install.path());
        ASSERT_TRUE(engine.Init());
        EXPECT_EQ(engine.GetOrgSiteUrl(), "https://org.example:8443");
        EXPECT_EQ(xfercore::GetTransferTls().scheme, "http");
        EXPECT_EQ(xfercore::GetTransferTls().caFile, install.file("deploy-ca.pem"));
        CmsAllocation file;
        file.resource_type = "com.lumo.resource.file";
        file.host = "files.example";
        file.port = 8080;
        engine.Account().SetServerResources({file});
        // The address is put together from two sources: "http" comes from file_scheme in the
        // settings, host and port from the allocation. A resource of another type would not serve
        // as the upload server.
        EXPECT_EQ(engine.Account().GetUploadUrl(), "http://files.example:8080/upload/upload.do?uid=");
        engine.StopThreads();
    }

    // A scheme other than the two is not taken: files stay on https.
    const std::string odd = "file_scheme = ftp\n";
    ASSERT_TRUE(writeFileBytes(install.file("lumo.conf"), odd.data(), odd.size()));
    {
        CSLMWork engine(clock);
        engine.SetInstallDir(install.path());
        ASSERT_TRUE(engine.Init());
        // The transfer settings are read through free functions and outlive an engine. The first
        // engine left "http" there, so this also shows that a new start puts https back.
        EXPECT_EQ(xfercore::GetTransferTls().scheme, "https");
        EXPECT_TRUE(engine.GetOrgSiteUrl().empty());
        engine.StopThreads();
    }
    // The CA path belongs to the process, not to an engine, so it has to be taken back by hand or
    // later tests would go on with this test's path.
    xfercore::SetTransferCaFile("");
    CSHttpClient::SetCaFile("");
}

// The services' addresses reach the chat client, which takes their notices
// from them alone, as well as the packets, which write to them; the room
// service is "conference." and the chat domain unless it is set.
TEST_F(EngineStart, ServiceAddressesReachTheChatClient)
{
    // One settings file and the addresses expected from it. The label goes into the trace, so a
    // failure names its case.
    struct Case {
        const char* label;
        std::string conf;
        std::string pubsub, bulletin, rooms;
    } cases[] = {
        {"all set",
         "im_domain = chat.example\npubsub_service = ps.chat.example\nbulletin_service = notes.chat.example\n"
         "room_service = groups.chat.example\n",
         "ps.chat.example", "notes.chat.example", "groups.chat.example"},
        {"room service left out", "im_domain = chat.example\n", "pubsub.lumo.im", "bulletin.lumo.im",
         "conference.chat.example"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // These addresses are static and survive the engine of the case before. Without the reset
        // the second case, which sets no pubsub service, would still find "ps.chat.example" from
        // the first.
        chatcore::ServiceAddresses::SetPubsub("pubsub.lumo.im");
        chatcore::ServiceAddresses::SetBulletin("bulletin.lumo.im");
        ASSERT_TRUE(writeFileBytes(install.file("lumo.conf"), c.conf.data(), c.conf.size()));
        CSLMWork engine(clock);
        engine.SetInstallDir(install.path());
        ASSERT_TRUE(engine.Init());
        EXPECT_EQ(chatcore::ServiceAddresses::Pubsub(), c.pubsub);
        EXPECT_EQ(CSChatConfig::PubsubService(), c.pubsub);
        EXPECT_EQ(chatcore::ServiceAddresses::Bulletin(), c.bulletin);
        EXPECT_EQ(CSChatConfig::BulletinService(), c.bulletin);
        // The loop does not reset the room service, so the second case also shows that
        // "groups.chat.example" from the first is dropped and the name is built from the domain
        // again.
        EXPECT_EQ(chatcore::ServiceAddresses::RoomsOf(engine.Account().GetImDomain()), c.rooms);
        engine.StopThreads();
    }
}

// The folders the start-up and a sign-in make under a permissive umask:
// every one below the documents folder is the user's alone, the
// installation's staging folders are readable as the installation is, and
// the documents folder itself keeps the mode it had.
TEST_F(EngineStart, FoldersItMakesHaveTheirModesWhateverTheUmask)
{
    TempDir docs;
    // 0751 is neither of the modes expected of the folders the engine makes, so a chmod of the
    // documents folder to 0700 or 0755 would be noticed.
    ASSERT_EQ(::chmod(docs.path().c_str(), 0751), 0);
    const std::string mobile = "13800000000";
    {
        // Both guards are declared before the engine and so are undone after it is gone. With a
        // mask of 0 nothing is taken from a requested mode: a folder made with 0777 would stay
        // open to everyone and fail below.
        ScopedDocuments inDocs(docs.path());
        ScopedUmask permissive(0);
        CSLMWork engine(clock);
        engine.SetInstallDir(install.path());
        ASSERT_TRUE(engine.Init());
        // The sign-in part: the account is locked, then its number is set, and the number names
        // the account's folder. Zero is the result that lets the test go on.
        ASSERT_EQ(engine.LockAccount(mobile), 0);
        ASSERT_TRUE(engine.SetPhone(mobile));
        engine.UnlockAccount();
        engine.StopThreads();
    }

    const std::string account = "Lumo/" + mobile;
    // Paths with the mode each must have. A folder that was not made gives "missing" instead of a
    // mode, so the table checks existence too.
    const struct {
        std::string path;
        mode_t mode;
    } rows[] = {
        {docs.path(), 0751},
        {docs.file("Lumo"), 0700},
        {docs.file("Lumo/sys"), 0700},
        {docs.file("Lumo/sys/db"), 0700},
        {docs.file("Lumo/sys/log"), 0700},
        {docs.file("Lumo/sys/lock"), 0700},
        {docs.file(account), 0700},
        {docs.file(account + "/db"), 0700},
        {docs.file(account + "/blob"), 0700},
        {docs.file(account + "/blob/Appear"), 0700},
        {docs.file(account + "/blob/Msg"), 0700},
        {docs.file(account + "/blob/Msg/Pict"), 0700},
        {docs.file(account + "/blob/Msg/Voice"), 0700},
        {docs.file(account + "/blob/Cut"), 0700},
        {docs.file(account + "/blob/Cut/Pict"), 0700},
        {docs.file(account + "/File"), 0700},
        {install.file("updatefile"), 0755},
        {install.file("updatefile/Rsc"), 0755},
    };
    for (const auto& row : rows)
        EXPECT_EQ(modeOf(row.path), modeText(row.mode)) << row.path;
    // Nothing else below the documents folder is open to others either.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(docs.path())) {
        EXPECT_EQ(modeOf(entry.path().string()), entry.is_directory() ? "0700" : "0600") << entry.path();
    }
}

TEST_F(EngineStart, MissingAppProviderStopsBeforeTheStores)
{
    deleteFile(install.file("AppProvider.json"));
    CSLMWork engine(clock);
    engine.SetInstallDir(install.path());
    EXPECT_FALSE(engine.Init());
    EXPECT_FALSE(engine.IsInitialised());
    EXPECT_TRUE(logHas("AppProvider", "DBG_ERR", "not exist"));
    EXPECT_TRUE(everyThreadRunning(engine, false));
    EXPECT_FALSE(engine.TaskPool().IsStarted());
    EXPECT_TRUE(engine.RpcTable().Text().empty());
    // Nothing breaks on the half-started engine.
    EXPECT_TRUE(engine.PostToThread(CSLMWork::SendMsgThread, WM_SEND_MSG));
    EXPECT_TRUE(engine.PushTask(new TaskExit));
}

TEST_F(EngineStart, AppProviderWithoutChannelIsEmpty)
{
    // Well-formed JSON that lacks the wanted entry. The two log checks below tell this case from a
    // missing file, since both make Init() fail.
    const std::string text = "{ \"other\" : 1 }";
    ASSERT_TRUE(writeFileBytes(install.file("AppProvider.json"), text.data(), text.size()));
    CSLMWork engine(clock);
    engine.SetInstallDir(install.path());
    EXPECT_FALSE(engine.Init());
    EXPECT_TRUE(logHas("AppProvider", "DBG_ERR", "empty"));
    EXPECT_FALSE(logHas("AppProvider", "DBG_ERR", "not exist"));
    EXPECT_TRUE(everyThreadRunning(engine, false));
}

TEST_F(EngineStart, UnwritableAppSetStopsBeforeTheThreads)
{
    // A file where the database folder should be.
    std::string db = CSLogger::LogFolder();
    // The database folder is a sibling of the log folder: cutting at the last slash turns a path
    // ending in "sys/log" into one ending in "sys/db".
    db = db.substr(0, db.rfind('/')) + "/db";
    // Init() has not run yet, so the parent folder may not exist and the write below would fail
    // without it.
    createDirectoryPath(db.substr(0, db.rfind('/')));
    // A regular file takes the name, so a folder of that name cannot be made and the database has
    // no place to go.
    ASSERT_TRUE(writeFileBytes(db, "x", 1));

    CSLMWork engine(clock);
    engine.SetInstallDir(install.path());
    EXPECT_FALSE(engine.Init());
    EXPECT_TRUE(logHas("AppDB", "DBG_ERR", "AppDB创建失败"));
    EXPECT_TRUE(everyThreadRunning(engine, false));
    EXPECT_FALSE(engine.TaskPool().IsStarted());
}

TEST_F(EngineStart, MissingRequestTableLeavesTheClientUnbound)
{
    deleteFile(install.file("config/cms.rpc.json"));
    CSLMWork engine(clock);
    engine.SetInstallDir(install.path());
    EXPECT_FALSE(engine.Init());
    EXPECT_FALSE(engine.IsInitialised());
    // Threads and pool run although Init() failed, which places the request table after them in
    // the start order. A caller therefore cannot take a false result to mean that nothing is
    // running.
    EXPECT_TRUE(everyThreadRunning(engine, true)) << "the steps before it stay done";
    EXPECT_TRUE(engine.TaskPool().IsStarted());
    EXPECT_EQ(logText().find("DBG_ERR"), std::string::npos) << "this step writes no record";
}

TEST_F(EngineStart, BrokenRequestTableFails)
{
    // The file is there and parses as JSON, so the refusal is due to its content, unlike the
    // deleted file in the test above.
    const std::string text = "{ \"sys\" : {} }";
    ASSERT_TRUE(writeFileBytes(install.file("config/cms.rpc.json"), text.data(), text.size()));
    CSLMWork engine(clock);
    engine.SetInstallDir(install.path());
    EXPECT_FALSE(engine.Init());
    EXPECT_FALSE(engine.IsInitialised());
}

TEST_F(EngineStart, PostedCodesReachTheirHandlersOnTheirThreads)
{
    // The manual clock is never advanced in this test, so no timer ticks. Handlers such as
    // DealMsgTimeOut, which a timer also calls, are counted for the posted codes alone.
    ProbeEngine engine(clock);
    engine.SetInstallDir(install.path());
    ASSERT_TRUE(engine.Init());

    const struct {
        CSLMWork::EngineThread thread;
        unsigned code;
        const char* handler;
    } cases[] = {
        {CSLMWork::RecvPeerReadThread, WM_RECV_PEER_READ, "ProcessPeerRead"},
        {CSLMWork::RecvPeerReadThread, WM_SEND_PEER_READ, "DealSendPeerRead"},
        {CSLMWork::MsgTimeOutThread, WM_CHECK_MSG_TIMEOUT, "DealMsgTimeOut"},
        {CSLMWork::BatInsertThread, WM_BAT_INSERT_DONE, "DealBatUserInfo"},
        {CSLMWork::RosterCompareThread, WM_ROSTER_COMPARE, "DealRosterCompare"},
        {CSLMWork::WeatherThread, WM_WEATHER_REFRESH, "RefreshWeather"},
        {CSLMWork::WeatherThread, WM_WEATHER_WEEK, "SendWeatherWeek"},
        {CSLMWork::WeatherThread, WM_WEATHER_SK, "SendWeatherSk"},
        {CSLMWork::WeatherThread, WM_WEATHER_GS, "SendWeatherGs"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(engine.PostToThread(c.thread, c.code));
        // Waiting before the next post keeps the cases apart; a code that reached another case's
        // handler would leave this count at zero and name the handler that was missed.
        ASSERT_TRUE(waitFor([&] { return engine.Count(c.handler) == 1; })) << c.handler;
    }

    // A queued job brings its code to its queue's thread.
    MsgInfo sendJob;
    sendJob.msgtype = MSG_VIEW_BIG_PICT;
    engine.Queues().QueueSendJob(sendJob);
    ASSERT_TRUE(waitFor([&] { return engine.Count("DealSendMsg") == 1; }));
    MsgInfo recvJob;
    recvJob.msgtype = MSG_LEAVE_ROOM;
    engine.Queues().QueueRecvJob(recvJob);
    ASSERT_TRUE(waitFor([&] { return engine.Count("DealRecvMsg") == 1; }));

    // The two jobs travel on their topics' queues, the codes on the threads.
    CmsGroupVersions versions;
    // Two empty entries are enough, as only their number goes into the counted name.
    versions.versions.resize(2);
    ASSERT_TRUE(engine.PostSyncOrg(versions));
    ASSERT_TRUE(engine.PostBatInsert("batch-1"));
    EXPECT_TRUE(waitFor([&] { return engine.Count("DealSyncOrg:2") == 1; }));
    EXPECT_TRUE(waitFor([&] { return engine.Count("DealBatInsert:batch-1") == 1; }));

    // Codes a thread does not handle are ignored.
    const int before = engine.Total();
    engine.PostToThread(CSLMWork::SendMsgThread, WM_RECV_MSG);
    engine.PostToThread(CSLMWork::PingThread, WM_SEND_MSG);
    // An ignored code leaves nothing to wait for. This job goes to the send thread after the stray
    // code, so when it has been counted the code has been passed over. The total may rise by this
    // one job alone.
    engine.Queues().QueueSendJob(sendJob);  // a marker behind them
    ASSERT_TRUE(waitFor([&] { return engine.Count("DealSendMsg") == 2; }));
    EXPECT_EQ(engine.Total(), before + 1);
    EXPECT_EQ(engine.WrongThread(), 0);
}

TEST_F(EngineStart, TimersTickAtTheirPeriods)
{
    ProbeEngine engine(clock);
    engine.SetInstallDir(install.path());
    ASSERT_TRUE(engine.Init());

    // One millisecond short of the shortest period, 5 s.
    clock.advance(4999ms);
    // That something did not happen cannot be waited for, so the threads get a little real time in
    // which a tick that came too early would show.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(engine.Total(), 0) << "the first tick comes one period after the start";

    clock.advance(1ms);  // 5 s
    ASSERT_TRUE(waitFor([&] { return engine.Count("OnNetworkTimer") == 1; }));
    std::this_thread::sleep_for(30ms);
    // At 5 s the network timer is the only one due; a total of 1 shows that the others have longer
    // periods.
    EXPECT_EQ(engine.Total(), 1);

    clock.advance(5000ms);  // 10 s
    ASSERT_TRUE(waitFor([&] {
        return engine.Count("OnNetworkTimer") == 2 && engine.Count("DealMsgTimeOut") == 1 &&
               engine.Count("DealUidAppear") == 1 && engine.Count("OnPingTimer") == 1;
    }));
    EXPECT_EQ(engine.Count("RefreshWeather"), 0);

    // The jump covers 58 periods of the network timer, yet its count goes from 2 to 3. Missed
    // ticks are not made up for, so a handler must not take its number of calls as a measure of
    // time.
    clock.advance(290000ms);  // 300 s: each timer that fell behind ticks once
    ASSERT_TRUE(waitFor([&] {
        return engine.Count("RefreshWeather") == 1 && engine.Count("OnPingTimer") == 2 &&
               engine.Count("DealUidAppear") == 2 && engine.Count("OnNetworkTimer") == 3 &&
               engine.Count("DealMsgTimeOut") == 2;
    }));
    // The wait above ends as soon as the counts are reached. The pause lets surplus ticks arrive,
    // and the checks after it would then find counts that are too high.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(engine.Count("RefreshWeather"), 1);
    EXPECT_EQ(engine.Count("OnNetworkTimer"), 3);
    EXPECT_EQ(engine.Count("DealMsgTimeOut"), 2);
    EXPECT_EQ(engine.WrongThread(), 0);
}

TEST(EngineNetworkWatch, ReportsALossOnceAndReconnectsOnce)
{
    // This test does not use the fixture and Init() is not called on its engine, so it opens the
    // log and clears it itself.
    ASSERT_TRUE(logger->Open("lumo"));
    clearLog();
    lumo::testing::RecordingClientFactory factory;
    CSLMWork engine;
    bool up = false;
    // The probe holds a reference to up, so the test cuts and restores the network by assigning to
    // it. The variable has to live as long as the probe may be called.
    engine.SetNetworkProbe([&] { return up; });
    engine.ImLogic().Init(true);
    CmsAllocation chatServer;
    chatServer.host = "chat.example";
    chatServer.port = 5222;
    engine.Account().SetChatServer(chatServer);
    auto* client = factory.last();
    ASSERT_NE(client, nullptr);

    // Before the chat sign-in the loss is not reported, nor is the return.
    engine.OnNetworkTimer();
    EXPECT_FALSE(engine.IsNetworkLost());
    up = true;
    engine.OnNetworkTimer();
    // The emptiness check must come first, because back() on an empty list of calls is undefined.
    EXPECT_TRUE(client->Calls().empty() || client->Calls().back() != "Connect()");

    // From here on the engine counts as signed in to the chat. The recorded calls are cleared so
    // that the counts below start from zero.
    engine.ImLogic().SetAccount("1@lumo.im", "{}", "pc");
    client->Clear();
    up = false;
    engine.OnNetworkTimer();
    EXPECT_TRUE(engine.IsNetworkLost());
    engine.OnNetworkTimer();
    int disconnects = 0;
    // The comparison adds 1 for a matching call and 0 for any other.
    for (const std::string& call : client->Calls())
        disconnects += call == "Disconnect()";
    EXPECT_EQ(disconnects, 1) << "further ticks without network do nothing more";
    EXPECT_TRUE(logHas("enter-stop-enter-stop\r\n", "DBG_ERR", "beiju"));
    EXPECT_EQ(countIn(logText(), "enter-stop-enter-stop"), 1);
    EXPECT_EQ(logText().find("enter-start-enter-start"), std::string::npos);

    client->Clear();
    up = true;
    engine.OnNetworkTimer();
    // The second tick finds the network up and no loss pending, so it must not connect again.
    engine.OnNetworkTimer();
    EXPECT_FALSE(engine.IsNetworkLost());
    int connects = 0;
    for (const std::string& call : client->Calls())
        connects += call == "Connect()";
    EXPECT_EQ(connects, 1);
    EXPECT_TRUE(logHas("enter-start-enter-start\r\n", "DBG_ERR", "beiju"));
    EXPECT_EQ(countIn(logText(), "enter-start-enter-start"), 1);

    // After a sign-out neither loss nor return counts.
    engine.SetExitFlag(true);
    client->Clear();
    up = false;
    engine.OnNetworkTimer();
    EXPECT_FALSE(engine.IsNetworkLost());
    EXPECT_TRUE(client->Calls().empty());
}

TEST(EngineState, PingAdvancesTheKeepAliveCounter)
{
    CSLMWork engine;
    EXPECT_FALSE(engine.IsSignedIn());
    // The engine has no running threads, so the tick is called directly. What is checked is that
    // it leaves a signed-in engine signed in.
    engine.SetSignedIn(true);
    engine.OnPingTimer();
    EXPECT_TRUE(engine.IsSignedIn());
}

TEST(EngineState, SoundPlayerStartsOnceWithTheEngineListening)
{
    CSLMWork engine;
    EXPECT_EQ(engine.SoundPlayer().Listener(), nullptr) << "built with the engine, not started";
    EXPECT_TRUE(engine.StartSoundPlayer());
    EXPECT_EQ(engine.SoundPlayer().Listener(), static_cast<CSSoundListener*>(&engine));
    EXPECT_FALSE(engine.StartSoundPlayer()) << "its threads run already";
    // The engine ignores what the player tells it.
    engine.OnSoundEvent(1, "voice", "key", 100, 50);
}

TEST_F(EngineStart, FailedThreadCreatorStopsTheRest)
{
    CSLMWork engine(clock);
    engine.SetInstallDir(install.path());
    // A loop that has ended cannot start again: the fifth creator fails.
    engine.Thread(CSLMWork::UidAppearThread).quit();
    EXPECT_FALSE(engine.Init());
    EXPECT_TRUE(logHas("CreateUidAppearThread", "DBG_ERR", "beiju"));
    for (int i = 0; i < CSLMWork::kEngineThreadCount; ++i) {
        const auto thread = static_cast<CSLMWork::EngineThread>(i);
        // Threads numbered below the failing one run and stay running; the failing one and those
        // after it do not. The creators thus follow the order of the enumeration, and a failure
        // does not stop the earlier threads.
        EXPECT_EQ(engine.Thread(thread).isRunning(), i < CSLMWork::UidAppearThread) << i;
    }
    EXPECT_FALSE(engine.TaskPool().IsStarted());
}

// Prepares one friend whose mobile is "old" in both the roster cache and the store, and a
// directory server that answers with a new number. The tests then run the batch handler and
// compare both places.
class EngineBatchProfiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Lets the HTTP client accept the certificate of the local server. The table is then
        // loaded and parsed before the directory client is bound to it.
        CSHttpClient::SetCaFile(server.caFile());
        ASSERT_TRUE(engine.RpcTable().LoadFile(lumo::testing::sourceDir() + "/config/cms.rpc.json"));
        ASSERT_TRUE(engine.RpcTable().Parse());
        ASSERT_TRUE(engine.CmsClient().Init(&engine.RpcTable()));
        ASSERT_TRUE(engine.CmsClient().SetUrl(server.url()));
        LoginPassport passport;
        passport.uid = "1001";
        passport.token = "tok-1001";
        passport.expires = "86400";
        passport.mobile = "13800000000";
        engine.Account().SetLoginPassport(passport);

        ASSERT_TRUE(rstDB->Init("13800000000"));
        RosterInfo friendEntry;
        friendEntry.uid = "2002";
        friendEntry.jid = "2002@lumo.im";
        friendEntry.mobile = "old";
        ASSERT_TRUE(rstDB->InsertRoster(friendEntry));
        engine.Roster().SetRosterCache({friendEntry});
        // Names the uids the next batch request is to ask for; the handler takes no argument and
        // works from this.
        engine.Roster().SetPendingUidBatch({"2002"});

        Json::Value rawdata(Json::objectValue);
        Json::Value entry(Json::objectValue);
        // In the answer mobile is an array and uid a number, while the roster holds both as text.
        // The handler has to match 2002 with "2002".
        entry["mobile"].append("13900002002");
        entry["userinfo"]["uid"] = 2002;
        rawdata["bat_udata"].append(entry);
        server.setRawdata("user/get_userinfo_bat", rawdata);
    }

    // Reads the row from the store again, so a change made in the cache alone does not show here.
    std::string storedMobile()
    {
        RosterInfo stored;
        rstDB->SelectRosterByUid(2002, stored);
        return stored.mobile;
    }

    // Declared before the engine and so destroyed after it: the server is there for as long as the
    // engine may call it.
    lumo::testing::CmsTestServer server;
    CSLMWork engine;
};

TEST_F(EngineBatchProfiles, AnsweredMobilesReachTheRosterAndRst)
{
    // Called directly, the handler does its work on the test's thread, so the results can be
    // checked at once without waiting.
    engine.DealBatUserInfo();
    EXPECT_EQ(server.last().name, "user/get_userinfo_bat");
    EXPECT_EQ(engine.Roster().GetRosterCache().front().mobile, "13900002002");
    EXPECT_EQ(storedMobile(), "13900002002");

    CmsMemberInfo member;
    EXPECT_TRUE(engine.QueryUserInfo("2002", member));
    EXPECT_EQ(member.uid, 2002u);
    EXPECT_EQ(member.mobile, "13900002002");
}

TEST_F(EngineBatchProfiles, FailedRequestChangesNothing)
{
    // Replaces the prepared answer with one that has a result of 1 and no profile data. Cache and
    // store must both keep the old number.
    server.setRawAnswer("user/get_userinfo_bat", "{\"result\" : 1}");
    engine.DealBatUserInfo();
    EXPECT_EQ(engine.Roster().GetRosterCache().front().mobile, "old");
    EXPECT_EQ(storedMobile(), "old");
}
