// The client's resident memory across repeated sign-ins and 切换用户 of an
// account whose organisation has 50,000 members in 2,000 groups. The
// directory double runs in a process of its own, so the measured process
// holds only the client: the engine signing in through the directory
// (its first sign-in stores the organisation, the later ones load it from
// the account's store), the synchronisation's end, then the window
// thread's sign-out, the account's lock let go, and the account's files and
// the old records freed. Each run is one sign-in and its switch; after
// each switch the process's resident memory and heap in use are noted.
// Counters: both after the first and the last switch, the most resident
// memory after any switch, resident memory while signed in (first and
// last), how much resident memory grew from the first switch to the last,
// the process's CPU time and page faults a cycle, and resident memory once
// the freed memory has gone back to the system after the last switch.
#include <benchmark/benchmark.h>
#include <json/json.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BenchHome.h"
#include "directory/CmsTestServer.h"
#include "engine/CIMEventListener.h"
#include "engine/CMsgEvents.h"
#include "engine/CSLMWork.h"
#include "foundation/CSHttpClient.h"
#include "foundation/CSMd5.h"

namespace {

constexpr int kMembers = 50000;
constexpr int kGroups = 2000;
constexpr int kOrgid = 31;
constexpr int kUid = 1001;  // the double's first account
const char* const kMobile = "13800000000";
const char* const kPassword = "secret-1";

// The directory double in a child process: it serves until the parent
// closes its end of `stop` (or ends), then removes its files.
class DirectoryProcess {
public:
    DirectoryProcess()
    {
        int up[2];
        int down[2];
        if (pipe(up) != 0 || pipe(down) != 0)
            throw std::runtime_error("no pipe");
        child = fork();
        if (child < 0)
            throw std::runtime_error("no fork");
        if (child == 0) {
            ::close(up[0]);
            ::close(down[1]);
            Serve(up[1], down[0]);
            _exit(0);
        }
        ::close(up[1]);
        ::close(down[0]);
        stop = down[1];
        std::string text;
        char buffer[512];
        ssize_t got = 0;
        while ((got = read(up[0], buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<size_t>(got));
        ::close(up[0]);
        const size_t line = text.find('\n');
        if (line == std::string::npos || text.back() != '\n')
            throw std::runtime_error("the directory did not start");
        url = text.substr(0, line);
        caFile = text.substr(line + 1, text.size() - line - 2);
    }
    ~DirectoryProcess()
    {
        ::close(stop);
        waitpid(child, nullptr, 0);
    }
    DirectoryProcess(const DirectoryProcess&) = delete;
    DirectoryProcess& operator=(const DirectoryProcess&) = delete;

    std::string url;
    std::string caFile;

private:
    static void Serve(int report, int stop)
    {
        lumo::testing::CmsTestServer directory;
        std::string hash = kPassword;
        md5HexLowerTriple(hash);
        directory.fixture().accounts[0].passwd = hash;
        Json::Value orgs(Json::arrayValue);
        orgs.append(lumo::testing::CmsTestFixture::largeOrganisation(kOrgid, kMembers, kGroups));
        directory.fixture().accountOrgs[kUid] = orgs;
        const std::string text = directory.url() + "\n" + directory.caFile() + "\n";
        (void)!write(report, text.data(), text.size());
        ::close(report);
        char c = 0;
        while (read(stop, &c, 1) > 0) {
        }
    }

    pid_t child = -1;
    int stop = -1;
};

// Counts the sign-in results and the organisation's changes the engine tells.
class Events : public CIMEventListener {
public:
    void OnMsg(CMsgBase* msg) override
    {
        {
            std::lock_guard<std::mutex> guard(mutex);
            if (auto* login = dynamic_cast<CMsgLogin*>(msg)) {
                ++logins;
                refused = refused || !login->result;
            } else if (dynamic_cast<CMsgOrgChange*>(msg)) {
                ++orgChanges;
            }
        }
        changed.notify_all();
        msg->Release();
    }
    // Whether the organisation changed after `seen` changes, within a minute.
    bool WaitOrgChange(int seen)
    {
        std::unique_lock<std::mutex> held(mutex);
        return changed.wait_for(held, std::chrono::minutes(1), [&] { return refused || orgChanges > seen; }) &&
               !refused;
    }
    int OrgChanges()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return orgChanges;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    int logins = 0;
    int orgChanges = 0;
    bool refused = false;
};

DirectoryProcess* directory = nullptr;

struct World {
    World()
    {
        std::signal(SIGPIPE, SIG_IGN);
        CSHttpClient::SetCaFile(directory->caFile);
        if (!engine.RpcTable().LoadFile(lumo::testing::sourceDir() + "/config/cms.rpc.json") ||
            !engine.RpcTable().Parse() || !engine.CmsClient().Init(&engine.RpcTable()) ||
            !engine.CmsClient().SetUrl(directory->url) || engine.ImLogic().Init(true) != 0)
            throw std::runtime_error("engine set-up failed");
        engine.TaskPool().SetOwner(&engine);
        if (!engine.TaskPool().Start(2))
            throw std::runtime_error("no task pool");
        engine.AddEventListener(&events);
    }

    // One sign-in until the synchronisation has ended, then 切换用户 until
    // the account's files and the old records are let go.
    void SignInAndSwitch(double& signedInMb)
    {
        if (engine.LockAccount(kMobile) != 0 || !engine.SetPhone(kMobile))
            throw std::runtime_error("account not opened");
        const int seen = events.OrgChanges();
        if (!engine.AsyncLoginPswd(kMobile, kPassword) || !events.WaitOrgChange(seen))
            throw std::runtime_error("the sign-in or its synchronisation did not end");
        signedInMb = ResidentMb();
        engine.Logout(LogoutKind::SwitchUser, true);
        engine.UnlockAccount();
        std::mutex mutex;
        std::condition_variable done;
        bool free = false;
        engine.WhenSignedOut([&] {
            std::lock_guard<std::mutex> guard(mutex);
            free = true;
            done.notify_all();
        });
        {
            std::unique_lock<std::mutex> held(mutex);
            done.wait(held, [&] { return free; });
        }
        engine.Caches().Freeing().Drain();
    }

    static double ResidentMb()
    {
        std::ifstream statm("/proc/self/statm");
        long pages = 0;
        long resident = 0;
        statm >> pages >> resident;
        return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
    }
    static double HeapMb()
    {
        const struct mallinfo2 info = mallinfo2();
        return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
    }

    Events events;
    CSLMWork engine{EngineStores::Process()};
};

World& world()
{
    static World* made = new World;  // lives to the process's end, as the engine's threads may
    return *made;
}

void BM_ResidentMemoryAcrossSwitches(benchmark::State& state)
{
    World& w = world();
    std::vector<double> resident;
    std::vector<double> heap;
    std::vector<double> signedIn;
    struct rusage start {};
    getrusage(RUSAGE_SELF, &start);
    for (auto _ : state) {
        double mb = 0;
        w.SignInAndSwitch(mb);
        signedIn.push_back(mb);
        resident.push_back(World::ResidentMb());
        heap.push_back(World::HeapMb());
        std::fprintf(stderr, "switch %zu: signed in %.1f MB resident, after %.1f MB resident, %.1f MB heap\n",
                     resident.size(), mb, resident.back(), heap.back());
    }
    if (resident.empty())
        return;
    struct rusage end {};
    getrusage(RUSAGE_SELF, &end);
    auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1000.0 + t.tv_usec / 1000.0; };
    const double cycles = static_cast<double>(resident.size());
    state.counters["cpu_ms_per_cycle"] =
        (ms(end.ru_utime) + ms(end.ru_stime) - ms(start.ru_utime) - ms(start.ru_stime)) / cycles;
    state.counters["faults_per_cycle"] = static_cast<double>(end.ru_minflt - start.ru_minflt) / cycles;
    w.engine.Caches().Freeing().AwaitGivenBack();
    state.counters["rss_given_back_mb"] = World::ResidentMb();
    state.counters["rss_first_mb"] = resident.front();
    state.counters["rss_last_mb"] = resident.back();
    state.counters["rss_max_mb"] = *std::max_element(resident.begin(), resident.end());
    state.counters["rss_growth_mb"] = resident.back() - resident.front();
    state.counters["heap_first_mb"] = heap.front();
    state.counters["heap_last_mb"] = heap.back();
    state.counters["signed_in_first_mb"] = signedIn.front();
    state.counters["signed_in_last_mb"] = signedIn.back();
}
BENCHMARK(BM_ResidentMemoryAcrossSwitches)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv)
{
    benchhome::home();
    // Before the engine starts any thread: the child is a copy of this one.
    DirectoryProcess served;
    directory = &served;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
