// Start-up time of the client, from the process's start to the sign-in
// window shown, against a bare Qt program that shows one empty window of the
// same size. Each iteration starts this program again as a child in each of
// the two roles, alternately; the child writes the monotonic time at which
// its window is shown and ends at once, so only the way up is measured. The
// client's child also reports whether the web engine was loaded by then.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/LumoApp.h"
#include "app/MainWidget.h"
#include "app/StartUp.h"
#include "directory/CmsTestServer.h"
#include "engine/CSLMWork.h"
#include "support/TempDir.h"

#include "../PairedRuns.h"

namespace {

long long nowNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// In the child: report the time on fd 3 as soon as the event loop runs with
// the window shown, then leave without tearing anything down.
bool webEngineMapped()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("libQt5WebEngine") != std::string::npos)
            return true;
    }
    return false;
}

void reportWhenShown(QWidget* (*shown)())
{
    QTimer::singleShot(0, [shown] {
        const long long at = nowNs();
        int ok = shown() && shown()->isVisible() ? 0 : 3;
        // The web engine belongs to the organisation web pages only.
        if (ok == 0 && webEngineMapped())
            ok = 5;
        if (write(3, &at, sizeof at) != static_cast<ssize_t>(sizeof at))
            _exit(4);
        _exit(ok);
    });
}

int childLumo(int argc, char** argv)
{
    auto* app = new LumoApp(argc, argv);
    CSLMWork::GetInstance()->SetInstallDir(std::getenv("LUMO_BENCH_INSTALL"));
    reportWhenShown([]() -> QWidget* { return LumoApp::mainWidget(); });
    return runLumo(*app);
}

QWidget* bareWindow = nullptr;

int childBare(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(280, 600);
    window.show();
    bareWindow = &window;
    reportWhenShown([]() -> QWidget* { return bareWindow; });
    return app.exec();
}

// Starts this program in `role`; the time from just before the start to the
// child's report, in seconds, or a negative value when the child failed.
double startChild(const char* role)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const long long start = nowNs();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 3);
        char self[] = "/proc/self/exe";
        std::string arg = std::string("--child=") + role;
        char* args[] = {self, arg.data(), nullptr};
        execv(self, args);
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
    auto start = [&](const char* role) {
        const double seconds = startChild(role);
        failed = failed || seconds < 0;
        return seconds * 1000;
    };
    pairedruns::run(
        state, [&] { return start("lumo"); }, [&] { return start("bare"); });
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
    if (argc > 1 && std::strcmp(argv[1], "--child=lumo") == 0)
        return childLumo(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--child=bare") == 0)
        return childBare(argc, argv);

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
