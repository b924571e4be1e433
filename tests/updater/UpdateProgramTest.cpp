// The update program itself, run as a separate process under its test name.
#include "UpdaterFixtures.h"

#include "foundation/CSMutex.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

extern char** environ;

using namespace updatertest;

namespace {

// Waits for `done` with a generous cap, checking every 50 ms.
template <typename Done>
bool waitFor(Done done, std::chrono::seconds cap = std::chrono::seconds(60))
{
    auto until = std::chrono::steady_clock::now() + cap;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

bool copyExecutable(const std::string& from, const std::string& to)
{
    std::string bytes = readAll(from);
    if (bytes.empty())
        return false;
    writeAll(to, bytes);
    return chmod(to.c_str(), 0755) == 0;
}

// The new client of the package: it notes who started it.
const char kClientScript[] =
    "#!/bin/sh\n"
    "here=$(dirname \"$0\")\n"
    "id -u > \"$here/started.tmp\" && mv \"$here/started.tmp\" \"$here/started\"\n";

// An installation with the built program copied in under its test name, a
// package server, and the test appset.db pointing at the package.
class UpdateProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* buildDir = std::getenv("LUMO_TEST_BINARY_DIR");
        ASSERT_NE(buildDir, nullptr);
        exe = install.folder + "/updatetest";
        ASSERT_TRUE(copyExecutable(std::string(buildDir) + "/src/updater/update", exe));
        writeAll(install.folder + "/LumoTest", "#!/bin/sh\nexit 1\n");
        writeAppSet("LumoTest", {{"updateurl", server.url()}, {"updateversion", "2.0"}});
    }
    void TearDown() override
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        removeAppSet("LumoTest");
    }

    void start()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("LUMO_CA_FILE", ca.caFile().c_str(), 1);
        // Qt's offscreen platform never frees its screen; the program's own
        // memory is checked by the in-process window tests.
        std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
        setenv("ASAN_OPTIONS", (asan + (asan.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
        char* argv[] = {exe.data(), nullptr};
        ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ), 0);
    }

    // The exit status once the program has quit; -1 when it did not.
    int waitForExit()
    {
        int status = -1;
        if (!waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }))
            return -1;
        pid = -1;
        return status;
    }

    // The program's own log (the fixture's logic wrote the other one).
    bool programLogged(const std::string& caption, const std::string& text)
    {
        for (const std::string& name : install.logFiles()) {
            if (hasRecord(readAll(install.folder + "/ulog/" + name), caption, text))
                return true;
        }
        return false;
    }

    TestCa ca;
    Installation install{nullptr};
    std::string package = makeZip({{"lumo-2.0/", ""},
                                   {"lumo-2.0/LumoTest", kClientScript, Z_DEFLATED, 0755},
                                   {"lumo-2.0/Rsc/ICON.png", "new icon"}});
    PackageServer server{ca, Serve::Package, package};
    std::string exe;
    pid_t pid = -1;
};

TEST_F(UpdateProgramTest, UpdatesTheTestInstallationAndStartsItsClientAsTheSameUser)
{
    start();
    int status = waitForExit();
    ASSERT_NE(status, -1) << "the updater did not quit";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    // The client is started detached, so it may finish after the updater.
    ASSERT_TRUE(waitFor([&] { return fileExists(install.folder + "/started"); }));
    EXPECT_EQ(readAll(install.folder + "/started"), std::to_string(getuid()) + "\n");
    EXPECT_EQ(readAll(install.folder + "/Rsc/ICON.png"), "new icon");
    EXPECT_EQ(readAll(install.folder + "/dl/lumo-2.0.zip"), package);
    EXPECT_TRUE(programLogged("StartLumo-路径", install.folder + "/LumoTest"));
}

// Files named like temporary copies of the client are installed beside it
// and take nothing from it: the new client starts.
TEST_F(UpdateProgramTest, FilesNamedLikeTemporaryCopiesAreInstalledBesideTheClient)
{
    writeAll(install.folder + "/Rsc/.ICON.png.lumo-old", "installed before");
    server.bytes = makeZip({{"lumo-2.0/.LumoTest.lumo-new", "not the client"},
                            {"lumo-2.0/LumoTest", kClientScript, Z_DEFLATED, 0755},
                            {"lumo-2.0/.LumoTest.lumo-old", "nor this"},
                            {"lumo-2.0/Rsc/ICON.png", "new icon"}});
    start();
    int status = waitForExit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_TRUE(waitFor([&] { return fileExists(install.folder + "/started"); }));
    EXPECT_EQ(readAll(install.folder + "/LumoTest"), kClientScript);
    EXPECT_EQ(readAll(install.folder + "/.LumoTest.lumo-new"), "not the client");
    EXPECT_EQ(readAll(install.folder + "/.LumoTest.lumo-old"), "nor this");
    EXPECT_EQ(readAll(install.folder + "/Rsc/ICON.png"), "new icon");
    EXPECT_EQ(readAll(install.folder + "/Rsc/.ICON.png.lumo-old"), "installed before");
}

// The program reads appset.db only under the lock the client takes.
TEST_F(UpdateProgramTest, WaitsForTheClientsAppSetLock)
{
    CSMutex clientLock;
    ASSERT_EQ(clientLock.Create(appSetMutexName), 1);
    ASSERT_EQ(clientLock.Wait(-1), WAIT_OBJECT_0);
    start();
    std::string documents;
    getMyDocumentsPath(&documents);
    ASSERT_TRUE(
        waitFor([&] { return programLogged("GetUpgradeInfo-AppSet路径", documents + "/LumoTest/sys/db/appset.db"); }));
    // Asking, and held off while the client holds the lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(programLogged("GetUpgradeInfo升级url", server.url()));
    clientLock.Release();
    int status = waitForExit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(programLogged("GetUpgradeInfo升级url", server.url()));
}

}  // namespace
