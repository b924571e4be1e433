// A sign-out (切换用户) while the first sign-in stores a large organisation
// in 2,000 groups, timed from the call to its return. The store is caught
// at five points: a tenth, half and nine tenths of the member rows written,
// once they all are (the pin rows, the read-back and the caches follow),
// and at its commit; through the engine also once the synchronisation has
// ended (the caches hold the organisation) and, at 切换用户, a second after
// that. Counters: the median and the longest sign-out of the runs.
//
// - Through the engine: the window thread's Logout(LogoutKind::SwitchUser) while the sign-in's
//   synchronisation stores what the directory double answered, 50,000 and
//   75,000 members. The client takes a structure answer of at most a
//   million JSON values, some 76,000 members of the double's shape, so a
//   larger organisation is never stored this way.
// - Through the window's 切换用户: the same sign-out, which also clears the
//   auto sign-in flag, followed by what the window thread does next with the
//   account's files: the account's lock let go, and the new sign-in panel's
//   read of the account's options and saved password once the files are
//   free. Counters split the longest run into these parts.
// - At the store, 50,000 and 100,000 members: the tree written as the
//   synchronisation writes it, in the session's turns ("stepped" 1),
//   against the whole tree in one turn ("stepped" 0, as it was written
//   before); the sign-out's part that waits for it is timed: the session's
//   end, then a read of the account's row in the same store; the store
//   empty before, or holding a tree of the same size.
// Each run signs in a fresh account, so its store starts empty and the
// whole organisation is stored.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../PairedRuns.h"
#include "BenchHome.h"
#include "OrgMembers.h"
#include "directory/CmsTestServer.h"
#include "engine/CSLMWork.h"
#include "foundation/CSHttpClient.h"
#include "store/CSCmsDB.h"
#include "support/TempDir.h"

namespace {

constexpr int kGroups = 2000;
constexpr int kOrgid = 31;
constexpr int kRootGroup = 100001;
constexpr const char* kUid = "1001";
// The point a second after the synchronisation's end: whatever it handed on
// has had time to settle.
constexpr long long kWellAfter = -5;

// Sees every row the stores insert, on every connection they open, and
// tells when the point a run waits for has come.
class StoreWatch {
public:
    // A point: that many member rows written; -1: the first pin row; -2:
    // the commit after the member rows; -3: the emptying of the member
    // table, about to run; -4: the synchronisation's end; -5: the same, the
    // run then waiting a while before it signs out.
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
        if (target == -4 || target == kWellAfter)
            reached = true;
        come.notify_all();
    }
    long long Members() const { return members; }
    void Inserted(const char* table)
    {
        const std::string name = table;
        if (name == "LumoOrgGrpMemb") {
            if (++members == target)
                Reach();
        } else if (name == "LumoGrpLocalTopSet" && target == -1) {
            Reach();
        }
    }
    void Emptying()
    {
        if (target == -3)
            Reach();
    }
    void Committing()
    {
        if (target == -2 && members > 0)
            Reach();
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

int onCommit(void*)
{
    watch.Committing();
    return 0;
}

int onPrepare(void*, int action, const char* table, const char*, const char*, const char*)
{
    if (action == SQLITE_DELETE && table && std::string(table) == "LumoOrgGrpMemb")
        watch.Emptying();
    return SQLITE_OK;
}

int watchConnection(sqlite3* db, const char**, const sqlite3_api_routines*)
{
    sqlite3_set_authorizer(db, onPrepare, nullptr);
    sqlite3_update_hook(db, onRowChange, nullptr);
    sqlite3_commit_hook(db, onCommit, nullptr);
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

    // The sign-in of `mobile`, whose organisation synchronisation runs on
    // `sync` and is caught where the store comes to memberRows (or a second
    // after its end, for kWellAfter; or, with afterMs 0 or more, that many
    // milliseconds after it started, wherever it is); whether it came there.
    bool SignInCaughtAt(const std::string& mobile, long long memberRows, std::thread& sync, int afterMs = -1)
    {
        LoginPassport passport;
        passport.uid = kUid;
        passport.token = std::string("tok-") + kUid;
        passport.expires = "86400";
        passport.mobile = mobile;
        engine.Account().SetLoginPassport(passport);
        const AccountSession::Ticket session = engine.Account().Session().Begin();
        watch.Arm(memberRows);
        const std::string orgsText = "[{\"grpid\":" + std::to_string(kRootGroup) + ",\"version\":3}]";
        // The thread outlives this call: it holds its own copies.
        sync = std::thread([this, orgsText, mobile, session] {
            engine.Organisations().SyncOnSignIn(orgsText, mobile, session);
            watch.Ended();
        });
        if (afterMs >= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
            return true;
        }
        const bool reached = watch.WaitReached();
        if (memberRows == kWellAfter)
            std::this_thread::sleep_for(std::chrono::seconds(1));
        return reached;
    }

    // One fresh account's sign-in, its sign-out at the point; the sign-out's
    // milliseconds, or -1 when the store never came to the point.
    double SignOutAt(long long memberRows)
    {
        const std::string mobile = "1390" + std::to_string(1000000 + ++accounts);
        if (!engine.SetPhone(mobile))
            throw std::runtime_error("stores not opened");
        std::thread sync;
        const bool reached = SignInCaughtAt(mobile, memberRows, sync);
        const double ms = pairedruns::msOf([&] { engine.Logout(LogoutKind::SwitchUser); });
        sync.join();
        return reached ? ms : -1;
    }

    // The window thread's part of 切换用户 at the point, in its parts.
    struct SwitchTimes {
        double logout = 0;
        double autoLogin = 0;
        double unlock = 0;
        double panel = 0;
        double Total() const { return logout + autoLogin + unlock + panel; }
    };
    bool SwitchAt(long long memberRows, SwitchTimes& times, int afterMs = -1)
    {
        const std::string mobile = "1392" + std::to_string(1000000 + ++accounts);
        if (!engine.SetPhone(mobile))
            throw std::runtime_error("stores not opened");
        RegCmsInfo row;
        row.mobile = mobile;
        row.uid = std::stoi(kUid);
        row.savepswd = 1;
        row.autologin = 1;
        row.user_pswd = "0123456789abcdef0123456789abcdef";
        if (!cmsDB->InsertRegCmsInfo(row))
            throw std::runtime_error("account row not stored");
        std::thread sync;
        const bool reached = SignInCaughtAt(mobile, memberRows, sync, afterMs);
        int savePswd = -1;
        int autoLogin = -1;
        // The flag is cleared by the sign-out itself, once the files are free.
        times.logout = pairedruns::msOf([&] { engine.Logout(LogoutKind::SwitchUser, true); });
        times.unlock = pairedruns::msOf([&] { engine.UnlockAccount(); });
        // The panel reads the account once the files are free and the
        // sign-out's writes done, on the thread that did them.
        times.panel = pairedruns::msOf([&] {
            engine.WhenSignedOut([&] {
                std::string hash;
                engine.GetLoginOptions(mobile, &savePswd, &autoLogin);
                if (savePswd == 1)
                    engine.GetSavedPassword(mobile, &hash);
            });
        });
        sync.join();
        engine.Account().Session().AwaitFilesFree();
        if (autoLogin != 0)
            throw std::runtime_error("the panel read the auto sign-in flag before it was cleared");
        RegCmsInfo after;
        if (!cmsDB->SelectOtherRegCmsInfo(mobile, after) || after.autologin != 0)
            throw std::runtime_error("the auto sign-in flag outlived the switch");
        return reached;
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

// Where a run's store is caught: the share of the member rows written, in
// percent; 100 is after the last of them, 101 its commit, 102 the end of
// the synchronisation, 103 a second after that, 0 the emptying of the
// member rows before.
long long pointOf(int members, int percent)
{
    if (percent == 0)
        return -3;
    if (percent == 102)
        return -4;
    if (percent == 103)
        return kWellAfter;
    return percent > 100 ? -2 : percent == 100 ? -1 : static_cast<long long>(members) * percent / 100;
}

void BM_SignOutWhileTheOrganisationIsStored(benchmark::State& state)
{
    const int members = static_cast<int>(state.range(0));
    const int percent = static_cast<int>(state.range(1));
    World& w = world();
    w.Organisation(members);
    const long long point = pointOf(members, percent);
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

// The window thread's 切换用户 at a point of the synchronisation (pointOf),
// or `afterMs` milliseconds after it started.
void switchUser(benchmark::State& state, int members, long long point, int afterMs)
{
    World& w = world();
    w.Organisation(members);
    std::vector<double> times;
    World::SwitchTimes longest;
    for (auto _ : state) {
        World::SwitchTimes run;
        if (!w.SwitchAt(point, run, afterMs)) {
            state.SkipWithError("the store never came to the point");
            break;
        }
        times.push_back(run.Total());
        if (run.Total() >= longest.Total())
            longest = run;
        state.SetIterationTime(run.Total() / 1000);
    }
    state.counters["median_ms"] = pairedruns::median(times);
    state.counters["max_ms"] = longest.Total();
    state.counters["max_logout_ms"] = longest.logout;
    state.counters["max_autologin_ms"] = longest.autoLogin;
    state.counters["max_unlock_ms"] = longest.unlock;
    state.counters["max_panel_ms"] = longest.panel;
}

void BM_SwitchUserWhileTheOrganisationIsStored(benchmark::State& state)
{
    const int members = static_cast<int>(state.range(0));
    switchUser(state, members, pointOf(members, static_cast<int>(state.range(1))), -1);
}

// 切换用户 that many milliseconds after the main panel, which the
// synchronisation starts with, wherever it then is: asking the directory,
// reading its answer, storing the tree or filling the caches.
void BM_SwitchUserAfterTheMainPanel(benchmark::State& state)
{
    switchUser(state, static_cast<int>(state.range(0)), 0, static_cast<int>(state.range(1)));
}

// The tree of `members` members the store-level runs write.
struct Tree {
    explicit Tree(int members)
        : orgs{orgmembers::organisation()},
          groups(orgmembers::groups(kGroups)),
          members(orgmembers::make(members, kGroups, 20000))
    {}
    std::list<CmsOrgInfo> orgs;
    std::list<CmsGroupInfo> groups;
    std::list<CmsMemberInfoEx> members;
};

void BM_SessionEndWhileTheTreeIsStored(benchmark::State& state)
{
    const int members = static_cast<int>(state.range(0));
    const long long point = pointOf(members, static_cast<int>(state.range(1)));
    const bool stepped = state.range(2) != 0;
    const bool replacing = state.range(3) != 0;
    world();  // the watch on every connection, the home folder
    const Tree tree(members);
    static int accounts = 0;
    std::vector<double> times;
    for (auto _ : state) {
        const std::string mobile = "1391" + std::to_string(1000000 + ++accounts);
        if (!cmsDB->Init(mobile))
            throw std::runtime_error("store not opened");
        std::list<CmsOrgInfo> orgs = tree.orgs;
        std::list<CmsGroupInfo> groups = tree.groups;
        std::list<CmsMemberInfoEx> rows = tree.members;
        if (replacing) {
            std::list<CmsOrgInfo> previousOrgs = tree.orgs;
            std::list<CmsGroupInfo> previousGroups = tree.groups;
            std::list<CmsMemberInfoEx> previousRows = tree.members;
            if (!cmsDB->ReplaceOrgTree(previousOrgs, previousGroups, previousRows))
                throw std::runtime_error("previous tree not stored");
        }
        AccountSession session;
        const AccountSession::Ticket ticket = session.Begin();
        watch.Arm(point);
        std::thread store([&] {
            if (stepped)
                cmsDB->ReplaceOrgTree(orgs, groups, rows,
                                      [&](const std::function<void()>& step) { return session.Run(ticket, step); });
            else
                session.Run(ticket, [&] { cmsDB->ReplaceOrgTree(orgs, groups, rows); });
            watch.Ended();
        });
        const bool reached = watch.WaitReached();
        const double ms = pairedruns::msOf([&] {
            session.End();
            std::list<RegCmsInfo> account;
            cmsDB->SelectRegCmsInfo(1, mobile, account);
        });
        store.join();
        if (!reached) {
            state.SkipWithError("the store never came to the point");
            break;
        }
        times.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    state.counters["median_ms"] = pairedruns::median(times);
    state.counters["max_ms"] = times.empty() ? 0 : *std::max_element(times.begin(), times.end());
}

// The second number is where the store is caught (pointOf); with
// "replacing" 1 the store holds a tree of the same size before, which the
// stopped write has to put back.
BENCHMARK(BM_SessionEndWhileTheTreeIsStored)
    ->ArgsProduct({{50000, 100000}, {10, 50, 90, 100, 101}, {0, 1}, {0}})
    ->ArgsProduct({{50000, 100000}, {0, 10, 90, 101}, {0, 1}, {1}})
    ->ArgNames({"members", "at", "stepped", "replacing"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

BENCHMARK(BM_SwitchUserWhileTheOrganisationIsStored)
    ->ArgsProduct({{50000}, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 101, 102, 103}})
    ->ArgNames({"members", "at"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

BENCHMARK(BM_SwitchUserAfterTheMainPanel)
    ->ArgsProduct({{50000}, benchmark::CreateDenseRange(0, 3000, 50)})
    ->ArgNames({"members", "ms"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

BENCHMARK(BM_SignOutWhileTheOrganisationIsStored)
    ->ArgsProduct({{50000, 75000}, {10, 50, 90, 100, 101, 102}})
    ->ArgNames({"members", "at"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
