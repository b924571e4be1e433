// The first synchronisation's store of a large organisation: a fresh
// account, its store empty, written as the synchronisation writes it (in
// steps, the commit a step of its own). Each run reports its time, its
// processor time, the process's peak resident memory (the tree's lists held
// by the caller included) and how far it rose above where it stood before
// the write.
// It uses only the store's long-standing calls, so the same file builds in an
// older tree; bench/store/first-sync-against runs the two programs in turn
// on the same cores.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "store/CSCmsDB.h"
#include "support/TempDir.h"

#include "CmsTree.h"

#include "../PairedRuns.h"

namespace {

// A line "<key> <n> kB" of /proc/self/status, in megabytes.
double statusMb(const std::string& key)
{
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == key) {
            double kb = 0;
            status >> kb;
            return kb / 1024;
        }
    }
    return 0;
}

// The process's processor time so far, in milliseconds: steadier than the
// wall clock on a machine others use.
double cpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// From here on VmHWM counts the peak from the resident size now.
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

void BM_FirstSyncStore(benchmark::State& state)
{
    const bool fresh = state.range(0) != 0;
    lumo::testing::TempDir home;
    setenv("HOME", home.path().c_str(), 1);
    unsetenv("XDG_DOCUMENTS_DIR");
    setenv("XDG_CONFIG_HOME", (home.path() + "/.config").c_str(), 1);
    const cmstree::Tree tree = cmstree::makeTree();
    const CSCmsDB::WriteStep step = [](const std::function<void()>& work) {
        work();
        return true;
    };
    std::vector<double> ms;
    std::vector<double> cpu;
    std::vector<double> peaks;
    std::vector<double> highs;
    int accounts = 0;
    bool failed = false;
    for (auto _ : state) {
        CSCmsDB store;
        if (!store.Init("1380" + std::to_string(1000000 + ++accounts))) {
            failed = true;
            break;
        }
        // The synchronisation hands over the lists it merged.
        cmstree::Tree copy = tree;
        // "fresh" 1: the heap as a sign-in finds it once the engine gave the
        // memory of the last session back to the system, so what the write
        // holds it takes afresh; 0: the heap still holding the memory the
        // last run freed, as after the directory's answer is read.
        if (fresh)
            malloc_trim(0);
        resetPeak();
        const double before = statusMb("VmRSS:");
        const double cpuBefore = cpuMs();
        const double took = pairedruns::msOf(
            [&] { failed = !store.ReplaceOrgTree(copy.orgs, copy.groups, copy.members, step, step) || failed; });
        cpu.push_back(cpuMs() - cpuBefore);
        highs.push_back(statusMb("VmHWM:"));
        peaks.push_back(highs.back() - before);
        ms.push_back(took);
        state.SetIterationTime(took / 1000);
    }
    if (failed)
        state.SkipWithError("the store failed");
    state.counters["median_ms"] = pairedruns::median(ms);
    state.counters["cpu_ms"] = pairedruns::median(cpu);
    state.counters["peak_mb"] = pairedruns::median(highs);
    state.counters["peak_rise_mb"] = pairedruns::median(peaks);
}
BENCHMARK(BM_FirstSyncStore)
    ->ArgName("fresh")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(9);

}  // namespace
