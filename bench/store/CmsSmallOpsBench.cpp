// What cms.db costs at the sign-in panel and at a first sign-in: the store's
// Init on an account whose file exists, the bound account's row read through
// the store, the panel's read of an account row (SelectOtherRegCmsInfo), and
// a new account's first organisation tree of 50,000 members in 2,000 groups
// (Init and ReplaceOrgTree). Counters: the median milliseconds, and for the
// first tree the bytes the process handed to write() (the file, its journal
// or log and their checkpoints) and the process's CPU time.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <fstream>
#include <list>
#include <stdexcept>
#include <string>
#include <vector>

#include "../PairedRuns.h"
#include "../engine/BenchHome.h"
#include "../engine/OrgMembers.h"
#include "store/CSCmsDB.h"

namespace {

constexpr const char* kMobile = "13900000001";

// The process's bytes handed to write() so far.
double writtenBytes()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    double value = 0;
    while (io >> key >> value) {
        if (key == "wchar:")
            return value;
    }
    return 0;
}

double cpuMs()
{
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return use.ru_utime.tv_sec * 1e3 + use.ru_utime.tv_usec / 1e3 + use.ru_stime.tv_sec * 1e3 +
           use.ru_stime.tv_usec / 1e3;
}

// The account of kMobile with its row and a small tree, made once.
CSCmsDB& boundStore()
{
    static CSCmsDB* store = [] {
        benchhome::home();
        auto* made = new CSCmsDB;
        if (!made->Init(kMobile))
            throw std::runtime_error("store not opened");
        RegCmsInfo row;
        row.mobile = kMobile;
        row.uid = 1001;
        row.savepswd = 1;
        row.autologin = 1;
        row.user_pswd = "0123456789abcdef0123456789abcdef";
        if (!made->InsertRegCmsInfo(row))
            throw std::runtime_error("account row not stored");
        return made;
    }();
    return *store;
}

template <typename Op>
void timed(benchmark::State& state, Op op)
{
    std::vector<double> times;
    for (auto _ : state) {
        const double ms = pairedruns::msOf(op);
        times.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    state.counters["median_ms"] = pairedruns::median(times);
}

void BM_Init(benchmark::State& state)
{
    CSCmsDB& store = boundStore();
    timed(state, [&] {
        if (!store.Init(kMobile))
            throw std::runtime_error("store not opened");
    });
}

void BM_AccountRowRead(benchmark::State& state)
{
    CSCmsDB& store = boundStore();
    timed(state, [&] {
        std::list<RegCmsInfo> rows;
        if (!store.SelectRegCmsInfo(1, kMobile, rows) || rows.empty())
            throw std::runtime_error("row not read");
    });
}

void BM_PanelRead(benchmark::State& state)
{
    CSCmsDB& store = boundStore();
    timed(state, [&] {
        RegCmsInfo row;
        if (!store.SelectOtherRegCmsInfo(kMobile, row) || row.autologin != 1)
            throw std::runtime_error("row not read");
    });
}

void BM_FirstTree(benchmark::State& state)
{
    const int members = static_cast<int>(state.range(0));
    benchhome::home();
    const std::list<CmsOrgInfo> orgs{orgmembers::organisation()};
    const std::list<CmsGroupInfo> groups = orgmembers::groups(2000);
    const std::list<CmsMemberInfoEx> rows = orgmembers::make(members, 2000, 20000);
    static int accounts = 0;
    CSCmsDB store;
    std::vector<double> times;
    std::vector<double> bytes;
    std::vector<double> cpu;
    for (auto _ : state) {
        std::list<CmsOrgInfo> o = orgs;
        std::list<CmsGroupInfo> g = groups;
        std::list<CmsMemberInfoEx> m = rows;
        const std::string mobile = "1393" + std::to_string(1000000 + ++accounts);
        const double before = writtenBytes();
        const double cpuBefore = cpuMs();
        const double ms = pairedruns::msOf([&] {
            if (!store.Init(mobile) || !store.ReplaceOrgTree(o, g, m))
                throw std::runtime_error("tree not stored");
        });
        bytes.push_back(writtenBytes() - before);
        cpu.push_back(cpuMs() - cpuBefore);
        times.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    state.counters["median_ms"] = pairedruns::median(times);
    state.counters["written_mb"] = pairedruns::median(bytes) / 1e6;
    state.counters["cpu_ms"] = pairedruns::median(cpu);
}

BENCHMARK(BM_Init)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_AccountRowRead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_PanelRead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_FirstTree)->Arg(50000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace

BENCHMARK_MAIN();
