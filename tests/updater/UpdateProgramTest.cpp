// The update program itself, run as a separate process under its test name.
#include "UpdaterFixtures.h"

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

TEST(UpdateProgram, UpdatesTheTestInstallationAndStartsItsClientAsTheSameUser)
{
    const char* buildDir = std::getenv("LUMO_TEST_BINARY_DIR");
    ASSERT_NE(buildDir, nullptr);
    TestCa ca;
    Installation install(nullptr);
    std::string exe = install.folder + "/updatetest";
    ASSERT_TRUE(copyExecutable(std::string(buildDir) + "/src/updater/update", exe));
    writeAll(install.folder + "/LumoTest", "#!/bin/sh\nexit 1\n");

    std::string package = makeZip({{"lumo-2.0/", ""},
                                   {"lumo-2.0/LumoTest", kClientScript, Z_DEFLATED, 0755},
                                   {"lumo-2.0/Rsc/ICON.png", "new icon"}});
    PackageServer server(ca, Serve::Package, package);
    writeAppSet("LumoTest", {{"updateurl", server.url()}, {"updateversion", "2.0"}});

    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("LUMO_CA_FILE", ca.caFile().c_str(), 1);
    // Qt's offscreen platform never frees its screen; the program's own
    // memory is checked by the in-process window tests.
    std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    setenv("ASAN_OPTIONS", (asan + (asan.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
    char* argv[] = {exe.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ), 0);
    int status = -1;
    bool ended = waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; });
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(ended) << "the updater did not quit";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    // The client is started detached, so it may finish after the updater.
    ASSERT_TRUE(waitFor([&] { return fileExists(install.folder + "/started"); }));
    EXPECT_EQ(readAll(install.folder + "/started"), std::to_string(getuid()) + "\n");
    EXPECT_EQ(readAll(install.folder + "/Rsc/ICON.png"), "new icon");
    EXPECT_EQ(readAll(install.folder + "/dl/lumo-2.0.zip"), package);
    std::string log = install.logText();
    EXPECT_EQ(install.logFiles().size(), 2u);  // the fixture's own logic wrote one
    bool started = false;
    for (const std::string& name : install.logFiles()) {
        std::string text = readAll(install.folder + "/ulog/" + name);
        started = started || hasRecord(text, "StartLumo-路径", install.folder + "/LumoTest");
    }
    EXPECT_TRUE(started);
    removeAppSet("LumoTest");
}

}  // namespace
