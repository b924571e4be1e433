#pragma once

// The client's way and a bare baseline timed in one benchmark, alternately
// (A B, B A, A B, ...), so both run under the same machine load and neither
// always runs on a warmer cache. Each side is a callable returning its own
// time in milliseconds (so it can leave its preparation out); the benchmark
// reports the client's time as its own, and counters lumo_ms and bare_ms
// (medians) and ratio (lumo_ms / bare_ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace pairedruns {

// Milliseconds that `work` takes.
template <typename Work>
double msOf(Work&& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Register with ->UseManualTime().
template <typename Lumo, typename Bare>
void run(benchmark::State& state, Lumo&& lumo, Bare&& bare)
{
    std::vector<double> lumoMs;
    std::vector<double> bareMs;
    bool lumoFirst = true;
    for (auto _ : state) {
        double a = 0;
        double b = 0;
        if (lumoFirst) {
            a = lumo();
            b = bare();
        } else {
            b = bare();
            a = lumo();
        }
        lumoFirst = !lumoFirst;
        lumoMs.push_back(a);
        bareMs.push_back(b);
        state.SetIterationTime(a / 1000);
    }
    const double l = median(lumoMs);
    const double b = median(bareMs);
    state.counters["lumo_ms"] = l;
    state.counters["bare_ms"] = b;
    state.counters["lumo_max_ms"] = lumoMs.empty() ? 0 : *std::max_element(lumoMs.begin(), lumoMs.end());
    state.counters["ratio"] = b > 0 ? l / b : 0;
}

}  // namespace pairedruns
