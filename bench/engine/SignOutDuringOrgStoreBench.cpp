// A sign-out (切换用户, the window thread's Logout(1)) while the first
// sign-in stores an organisation of 50,000 or 100,000 members in 2,000
// groups, timed from the call to its return. The store is caught at four
// points: a tenth, half and nine tenths of the member rows written, and
// once they all are (the pin rows, the read-back and the caches follow).
// Each run signs in a fresh account, so its store starts empty and the
// whole organisation is fetched and stored. Counters: the median and the
// longest sign-out of the runs.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../PairedRuns.h"
#include "BenchHome.h"
#include "directory/CmsTestServer.h"
#include "engine/CSLMWork.h"
#include "foundation/CSHttpClient.h"
#include "support/TempDir.h"

namespace {

constexpr int kGroups = 2000;
constexpr int kOrgid = 31;
constexpr int kRootGroup = 100001;
constexpr const char* kUid = "1001";

// Sees every row the stores insert, on every connection they open, and
// tells when the point a run waits for has come.
class StoreWatch {
public:
    // A point: that many member rows written; -1: the first pin row.
    void Arm(long long memberRows)
    {
        std::lock_guard<std::mutex> guard(mutex);
        members = 0;
        target = memberRows;
        reached = false;
        ended = false;
    }
    // Whether the point came before the synchronisation ended.
    bool WaitReached()
    {
        std::unique_lock<std::mutex> held(mutex);
        come.wait(held, [this] { return reached || ended; });
        return reached;
    }
    void Ended()
    {
        std::lock_guard<std::mutex> guard(mutex);
        ended = true;
        come.notify_all();
    }
    long long Members() const { return members; }
    void Inserted(const char* table)
    {
        const std::string name = table;
        if (name == "LumoOrgGrpMemb") {
            if (++members == target)
                Reach();
        } else if (name == "LumoGrpLocalTopSet" && target < 0) {
            Reach();
        }
    }

private:
    void Reach()
    {
        std::lock_guard<std::mutex> guard(mutex);
        reached = true;
        come.notify_all();
    }
    std::mutex mutex;
    std::condition_variable come;
    std::atomic<long long> members{0};
    std::atomic<long long> target{0};
    bool reached = false;
    bool ended = false;
};

StoreWatch watch;

void onRowChange(void*, int op, const char*, const char* table, sqlite3_int64)
{
    if (op == SQLITE_INSERT)
        watch.Inserted(table);
}

int watchConnection(sqlite3* db, const char**, const sqlite3_api_routines*)
{
    sqlite3_update_hook(db, onRowChange, nullptr);
    return SQLITE_OK;
}

struct World {
    World()
    {
        benchhome::home();
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(watchConnection));
        CSHttpClient::SetCaFile(directory.caFile());
        if (!engine.RpcTable().LoadFile(lumo::testing::sourceDir() + "/config/cms.rpc.json") ||
            !engine.RpcTable().Parse() || !engine.CmsClient().Init(&engine.RpcTable()) ||
            !engine.CmsClient().SetUrl(directory.url()) || engine.ImLogic().Init(true) != 0)
            throw std::runtime_error("engine set-up failed");
    }

    void Organisation(int members)
    {
        if (members == size)
            return;
        Json::Value orgs(Json::arrayValue);
        orgs.append(lumo::testing::CmsTestFixture::largeOrganisation(kOrgid, members, kGroups));
        directory.fixture().accountOrgs[std::stoi(kUid)] = orgs;
        size = members;
    }

    // One fresh account's sign-in, its sign-out at the point; the sign-out's
    // milliseconds, or -1 when the store never came to the point.
    double SignOutAt(long long memberRows)
    {
        const std::string mobile = "1390" + std::to_string(1000000 + ++accounts);
        if (!engine.SetPhone(mobile))
            throw std::runtime_error("stores not opened");
        LoginPassport passport;
        passport.uid = kUid;
        passport.token = std::string("tok-") + kUid;
        passport.expires = "86400";
        passport.mobile = mobile;
        engine.Account().SetLoginPassport(passport);
        const AccountSession::Ticket session = engine.Account().Session().Begin();
        watch.Arm(memberRows);
        const std::string orgsText = "[{\"grpid\":" + std::to_string(kRootGroup) + ",\"version\":3}]";
        std::thread sync([&] {
            engine.Organisations().SyncOnSignIn(orgsText, mobile, session);
            watch.Ended();
        });
        const bool reached = watch.WaitReached();
        const double ms = pairedruns::msOf([&] { engine.Logout(1); });
        sync.join();
        return reached ? ms : -1;
    }

    lumo::testing::CmsTestServer directory;
    CSLMWork engine{EngineStores::Process()};
    int size = 0;
    int accounts = 0;
};

World& world()
{
    static World* made = new World;  // lives to the process's end, as the engine's threads may
    return *made;
}

void BM_SignOutWhileTheOrganisationIsStored(benchmark::State& state)
{
    const int members = static_cast<int>(state.range(0));
    const int percent = static_cast<int>(state.range(1));
    World& w = world();
    w.Organisation(members);
    const long long point = percent >= 100 ? -1 : static_cast<long long>(members) * percent / 100;
    std::vector<double> times;
    for (auto _ : state) {
        const double ms = w.SignOutAt(point);
        if (ms < 0) {
            state.SkipWithError(
                ("the store never came to the point; member rows written: " + std::to_string(watch.Members())).c_str());
            break;
        }
        times.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    state.counters["median_ms"] = pairedruns::median(times);
    state.counters["max_ms"] = times.empty() ? 0 : *std::max_element(times.begin(), times.end());
}

// The second number is where the store is caught: the share of the member
// rows written, in percent; 100 is after the last of them.
BENCHMARK(BM_SignOutWhileTheOrganisationIsStored)
    ->ArgsProduct({{50000, 100000}, {10, 50, 90, 100}})
    ->ArgNames({"members", "at"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
