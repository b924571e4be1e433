// Start-up time of the client, from the process's start to the sign-in
// window shown, against a bare Qt program that links only QtWidgets and
// shows one empty window of the same size. Each iteration starts the two
// programs (StartUpLumoChild.cpp, StartUpBareChild.cpp) alternately; each
// writes the monotonic time at which its window is shown and ends at once,
// so only the way up is measured. The client's child also fails when the
// web engine, FFmpeg, Qt Multimedia or Qt D-Bus was loaded by then.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "StartUpChild.h"
#include "directory/CmsTestServer.h"
#include "support/TempDir.h"

#include "../PairedRuns.h"

namespace {

// Starts `program`; the time from just before the start to its report, in
// seconds, or a negative value when it failed.
double startChild(const char* program)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const long long start = startupchild::nowNs();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 3);
        std::string path = program;
        char* args[] = {path.data(), nullptr};
        execv(path.c_str(), args);
        _exit(127);
    }
    close(fds[1]);
    long long at = 0;
    const bool read8 = read(fds[0], &at, sizeof at) == static_cast<ssize_t>(sizeof at);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!read8 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return static_cast<double>(at - start) / 1e9;
}

void BM_StartUpLumoSignInWindowAgainstBareQt(benchmark::State& state)
{
    bool failed = false;
    auto start = [&](const char* program) {
        const double seconds = startChild(program);
        failed = failed || seconds < 0;
        return seconds * 1000;
    };
    pairedruns::run(
        state, [&] { return start(LUMO_STARTUP_LUMO); }, [&] { return start(LUMO_STARTUP_BARE); });
    if (failed)
        state.SkipWithError("a child did not show its window");
}
BENCHMARK(BM_StartUpLumoSignInWindowAgainstBareQt)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void copyFile(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
}

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    lumo::testing::TempDir home;
    setenv("HOME", home.path().c_str(), 1);
    // The installation's files, and a directory server that says the client
    // is current, as at a real start.
    lumo::testing::TempDir install;
    mkdir(install.file("config").c_str(), 0700);
    copyFile(lumo::testing::sourceDir() + "/config/AppProvider.json", install.file("AppProvider.json"));
    copyFile(lumo::testing::sourceDir() + "/config/cms.rpc.json", install.file("config/cms.rpc.json"));
    setenv("LUMO_BENCH_INSTALL", install.path().c_str(), 1);
    lumo::testing::CmsTestServer directory;
    directory.fixture().upgrade["major"] = 1;
    directory.fixture().upgrade["minor"] = 6;
    directory.fixture().upgrade.removeMember("Patch");
    directory.fixture().upgrade["patch"] = 3;
    setenv("LUMO_CMS_URL", directory.url().c_str(), 1);
    setenv("LUMO_CA_FILE", directory.caFile().c_str(), 1);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
