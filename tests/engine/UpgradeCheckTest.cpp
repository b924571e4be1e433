/*
 * Runs UpgradeCheck from the server's answer to the start of the updater. An answer becomes a
 * result code, a version and stored configuration rows; staged files then replace installed ones,
 * old logs are purged, other clients are ended and the updater is started. The tests use a local
 * directory server, a temporary install folder and real child processes. The process table is
 * replaced by a lister, so each test decides which clients seem to run.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <list>
#include <string>

#include "directory/CSCmsRpcTable.h"
#include "directory/CmsTestServer.h"
#include "engine/UpgradeCheck.h"
#include "foundation/CSHttpClient.h"
#include "foundation/CSLogger.h"
#include "foundation/PathUtil.h"
#include "store/CSAppDB.h"
#include "support/TempDir.h"
#include "EngineTestSupport.h"

namespace {

using lumo::testing::TempDir;
using namespace enginetest;

// A failed ASSERT leaves this helper only; the calling test is marked as failed but runs on.
void writeText(const std::string& path, const std::string& text)
{
    ASSERT_TRUE(writeFileBytes(path, text.data(), text.size())) << path;
}

class Upgrade : public ::testing::Test {
protected:
    // The configuration rows read by config() live in this database, so it must be open before a
    // test body runs.
    void SetUp() override { ASSERT_TRUE(appDB->Init()); }

    std::string config(const std::string& name)
    {
        std::string value;
        appDB->GetConfig(name, value);
        return value;
    }

    CSCmsClient cmsClient;
    TempDir install;
    // Must stay below cmsClient and install, which it is built from: members are built in the
    // order of declaration. The lambda asks for the install path at each call.
    UpgradeCheck upgrade{cmsClient, [this] { return install.path(); }, EngineStores::Process()};
};

// A child process that stays until it is signalled; with `stubborn` it
// ignores SIGTERM.
pid_t startChild(bool stubborn)
{
    // The pipe carries one byte from the child to say that it is ready.
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        // Set before the ready byte is written. Otherwise a SIGTERM could arrive first and end the
        // stubborn child as easily as the polite one.
        if (stubborn)
            signal(SIGTERM, SIG_IGN);
        const char byte = 1;
        (void)!write(ready[1], &byte, 1);
        // The child must never leave this loop, or it would run on into the test code as a second
        // copy of the test.
        for (;;)
            pause();
    }
    // Blocks until the child has written its byte.
    char byte = 0;
    (void)!read(ready[0], &byte, 1);  // its signal handling is set up
    close(ready[0]);
    close(ready[1]);
    return pid;
}

}  // namespace

TEST(UpgradeVersions, NumbersCompareAsNumbers)
{
    // Parts are compared as numbers: 10 is above 3, though as text "1.6.10" sorts before "1.6.3".
    // Missing parts count as zero, so "1.6" equals "1.6.0" while "2" is newer than "1.6.3". A part
    // that is no number, as in "1.6.x", does not make a version newer.
    const struct {
        const char* a;
        const char* b;
        bool older;
    } cases[] = {
        {"1.6.3", "1.6.10", true},    {"1.6.10", "1.6.3", false}, {"1.6.3", "1.6.3", false}, {"1.6.3", "1.7.0", true},
        {"1.6.3", "-1.-1.-1", false}, {"1.6.3", "2", true},       {"1.6", "1.6.0", false},   {"1.6.3", "1.6.x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UpgradeCheck::IsOlderVersion(c.a, c.b), c.older) << c.a << " vs " << c.b;
}

TEST_F(Upgrade, AnswersGiveResultVersionAndStoredRows)
{
    // Result 1 is a newer version marked critical, 0 a newer one that is not, and 2 means nothing
    // newer. A missing number, or one sent as a string, reads as -1: major "2" gives "-1.0.0",
    // which is older than any real version and so yields 2 even with critical set.
    const struct {
        const char* answer;
        int result;
        const char* version;
        const char* url;
    } cases[] = {
        {R"({"critical":1,"major":1,"minor":6,"patch":10,"update_url":"u1"})", 1, "1.6.10", "u1"},
        {R"({"critical":1,"major":1,"minor":6,"patch":3,"update_url":"u2"})", 2, "1.6.3", "u2"},
        {R"({"critical":0,"major":1,"minor":7,"patch":0,"update_url":"u3"})", 0, "1.7.0", "u3"},
        {R"({"critical":1,"update_url":"u4"})", 2, "-1.-1.-1", "u4"},
        {R"({"critical":"1","major":"2","minor":0,"patch":0,"update_url":"u5"})", 2, "-1.0.0", "u5"},
    };
    // The rows share one object and one database, so each answer must replace the version and
    // address of the row before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(upgrade.ParseUpgradeInfo(c.answer), c.result);
        std::string version;
        upgrade.GetNewVersion(version);
        EXPECT_EQ(version, c.version);
        EXPECT_EQ(config("updateversion"), c.version);
        EXPECT_EQ(config("updateurl"), c.url);
    }

    // A malformed answer changes nothing.
    EXPECT_EQ(upgrade.ParseUpgradeInfo("{\"critical\":"), -1);
    // Well-formed JSON that is not an object is refused as well.
    EXPECT_EQ(upgrade.ParseUpgradeInfo("[1,2]"), -1);
    // Still the value from the last row of the table.
    EXPECT_EQ(config("updateversion"), "-1.0.0");
}

TEST_F(Upgrade, NewFeaturesSplitAtBars)
{
    // The raw string hands the JSON parser the escapes, which it turns into a real line break. The
    // break after B must not end up in the feature.
    upgrade.ParseUpgradeInfo(R"({"major":1,"minor":7,"patch":0,"lm_new_feature":"A|B\r\n|C"})");
    std::list<std::string> features;
    upgrade.GetNewFeatures(features);
    EXPECT_EQ(features, (std::list<std::string>{"A", "B", "C"}));
}

TEST_F(Upgrade, CheckAsksTheDirectoryServer)
{
    lumo::testing::CmsTestServer server;
    // Set before the first request, so that the client accepts the test server's certificate.
    CSHttpClient::SetCaFile(server.caFile());
    CSCmsRpcTable table;
    // The client needs the call table loaded and parsed before Init, and its address before the
    // first check.
    ASSERT_TRUE(table.LoadFile(lumo::testing::sourceDir() + "/config/cms.rpc.json"));
    ASSERT_TRUE(table.Parse());
    ASSERT_TRUE(cmsClient.Init(&table));
    ASSERT_TRUE(cmsClient.SetUrl(server.url()));

    Json::Value offer(Json::objectValue);
    offer["critical"] = 1;
    offer["major"] = 1;
    offer["minor"] = 6;
    offer["patch"] = 10;
    offer["update_url"] = "https://127.0.0.1/update-1.6.10.zip";
    server.fixture().upgrade = offer;
    EXPECT_EQ(upgrade.CheckUpgrade(), 1);
    EXPECT_EQ(server.last().name, "sys/check_app_version");
    EXPECT_EQ(upgrade.GetUpgradeInfo().critical, 1);
    EXPECT_EQ(config("updateurl"), "https://127.0.0.1/update-1.6.10.zip");

    offer["patch"] = 3;
    // Changing the local value does not reach the server; the fixture has to be given it again.
    server.fixture().upgrade = offer;
    EXPECT_EQ(upgrade.CheckUpgrade(), 2) << "up to date";

    ASSERT_TRUE(cmsClient.SetUrl(lumo::testing::CmsTestServer::refusedUrl()));
    // An unreachable server gives the same -1 as a malformed answer.
    EXPECT_EQ(upgrade.CheckUpgrade(), -1);
}

TEST_F(Upgrade, StagedFilesReplaceInstalledOnesOnlyWhenCopied)
{
    createDirectoryPath(install.file("updatefile/Rsc"));
    createDirectoryPath(install.file("Rsc/blocked.png"));  // a folder: the copy cannot land
    writeText(install.file("update"), "old updater");
    writeText(install.file("updatefile/update"), "new updater");
    writeText(install.file("Rsc/logo.png"), "old logo");
    writeText(install.file("updatefile/Rsc/logo.png"), "new logo");
    writeText(install.file("updatefile/Rsc/added.png"), "added");
    writeText(install.file("updatefile/Rsc/blocked.png"), "cannot land");

    // The result is 0 even though one of the staged files cannot be put in place.
    EXPECT_EQ(upgrade.ApplyStagedUpdate(), 0);
    EXPECT_EQ(readFile(install.file("update")), "new updater");
    EXPECT_EQ(readFile(install.file("Rsc/logo.png")), "new logo");
    EXPECT_EQ(readFile(install.file("Rsc/added.png")), "added");
    // A staged file is gone once its copy has landed, so a later start does not apply it again.
    EXPECT_FALSE(fileExists(install.file("updatefile/update")));
    EXPECT_FALSE(fileExists(install.file("updatefile/Rsc/logo.png")));
    EXPECT_EQ(readFile(install.file("updatefile/Rsc/blocked.png")), "cannot land") << "kept for the next start";
    // The failed copy leaves no staging file beside its target.
    EXPECT_FALSE(fileExists(install.file("Rsc/blocked.png.staging")));

    // Nothing staged: nothing changes, the folders stay.
    EXPECT_EQ(upgrade.ApplyStagedUpdate(), 0);
    EXPECT_EQ(readFile(install.file("update")), "new updater");
}

TEST_F(Upgrade, OldLogsGoOnlyWhileNoOtherClientRuns)
{
    const std::string folder = CSLogger::LogFolder();
    ASSERT_TRUE(createDirectoryPath(folder));
    // The date in the name decides the age: this file is written after the other one below and is
    // still the one purged.
    const std::string old = folder + "/lumo2001-02-03T04-05-06.log";
    const std::string current = folder + "/lumo2999-01-01T00-00-00.log";
    writeText(current, "new");

    // Nothing old: the process table is not read at all.
    int asked = 0;
    upgrade.SetProcessLister([&asked](std::list<uint32_t>& ids) {
        ++asked;
        ids = {static_cast<uint32_t>(getpid())};
        return true;
    });
    upgrade.PurgeOldLogs();
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(fileExists(current));

    writeText(old, "old");

    upgrade.SetProcessLister([](std::list<uint32_t>& ids) {
        // At least one of these ids is not this process, which is enough to keep the logs.
        ids = {1, 2};
        return true;
    });
    upgrade.PurgeOldLogs();
    EXPECT_TRUE(fileExists(old)) << "another client runs";

    upgrade.SetProcessLister([](std::list<uint32_t>& ids) {
        // This process alone does not count as another client.
        ids = {static_cast<uint32_t>(getpid())};
        return true;
    });
    upgrade.PurgeOldLogs();
    EXPECT_FALSE(fileExists(old));
    EXPECT_TRUE(fileExists(current));
    deleteFile(current);
}

TEST_F(Upgrade, OtherClientsEndPolitelyThenForcibly)
{
    const pid_t polite = startChild(false);
    const pid_t stubborn = startChild(true);
    ASSERT_GT(polite, 0);
    ASSERT_GT(stubborn, 0);
    upgrade.SetProcessLister([&](std::list<uint32_t>& ids) {
        // This process is listed too and must be passed over, or the test would end itself. The
        // children are not reaped until waitpid below, so their ids cannot pass to other processes
        // meanwhile.
        ids = {static_cast<uint32_t>(getpid()), static_cast<uint32_t>(polite), static_cast<uint32_t>(stubborn)};
        return true;
    });
    upgrade.TerminateLumo();
    int status = 0;
    ASSERT_EQ(waitpid(polite, &status, 0), polite);
    // Ended by SIGTERM, so it was asked before any force was used.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    ASSERT_EQ(waitpid(stubborn, &status, 0), stubborn);
    // It ignores SIGTERM, so only the forced signal can have ended it.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

TEST_F(Upgrade, UpdaterStartsAsThisUserOrTheFailureIsLogged)
{
    ASSERT_TRUE(logger->Open("lumo"));
    // The install folder holds no updater yet.
    EXPECT_FALSE(upgrade.StartUpgrade());
    EXPECT_NE(logText().find("update not found"), std::string::npos);

    const std::string marker = install.file("started");
    writeText(install.file("update"), "#!/bin/sh\nid -u > '" + marker + "'\n");
    ASSERT_EQ(chmod(install.file("update").c_str(), 0755), 0);
    EXPECT_TRUE(upgrade.StartUpgrade());
    // The updater runs on its own, so the test has to wait for it. The shell creates the marker
    // before id fills it; a digit and a line break make at least two bytes, so an empty file is
    // not taken for the answer.
    ASSERT_TRUE(waitFor([&] { return readFile(marker).size() > 1; }));
    EXPECT_EQ(std::stoul(readFile(marker)), static_cast<unsigned long>(getuid()));
}
