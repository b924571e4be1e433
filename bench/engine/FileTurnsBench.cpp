// What a thread's take of the next received file costs while others' files
// wait behind stalled fetches, by how many wait.
//
// BM_TakeBehindStalled/<waiting>/<colleagues>: `waiting` pictures of as many
// strangers (colleagues when `colleagues` is 1) on one file server, two of
// theirs running and stalled, so that none of the waiting ones fits. Each
// iteration a friend's picture is queued and the two idle threads wake: one
// takes it, the other finds nothing; the friend's fetch then ends. Counter:
// takes (two an iteration). Instructions a take: run under
// `valgrind --tool=callgrind --toggle-collect='FileTurns::Take*'` and divide
// by the takes (the set-up's three included).
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "engine/FileTurns.h"

namespace {

using Circle = FileTurns::Circle;

FileTurns::File pictureOf(const std::string& sender, Circle circle, int n)
{
    FileTurns::File file;
    file.path = "/home/u/Documents/Lumo/1/yt/" + sender + "-" + std::to_string(n) + ".png";
    file.sender = sender;
    file.host = "files.example:443";
    file.circle = circle;
    file.announced = 200 * 1024;
    file.most = 32ull * 1024 * 1024;
    return file;
}

void BM_TakeBehindStalled(benchmark::State& state)
{
    const long waiting = state.range(0);
    const Circle circle = state.range(1) == 1 ? Circle::kColleague : Circle::kStranger;
    FileTurns turns;
    turns.NewSession();
    // The friend's pictures never reach his bound, however many iterations run.
    turns.SetMaxSenderBytes(~0ull);
    long next = 100000;
    auto queue = [&](long count) {
        for (long i = 0; i < count; ++i) {
            FileTurns::File file = pictureOf(std::to_string(next++), circle, 0);
            file.session = turns.Session();
            if (!turns.Admit(file))
                throw std::runtime_error("past the bounds");
            turns.Enqueue(file);
        }
    };
    // Two of them start and stall; as many come after, so that `waiting` wait.
    queue(waiting);
    FileTurns::Taken taken;
    for (int i = 0; i < 2; ++i)
        if (!turns.Take(taken))
            throw std::runtime_error("nothing started");
    queue(2);
    if (turns.Take(taken))
        throw std::runtime_error("a waiting file fits");
    long takes = 3;
    int n = 0;
    for (auto _ : state) {
        FileTurns::File friendFile = pictureOf("2002", Circle::kClose, n++);
        friendFile.session = turns.Session();
        if (!turns.Admit(friendFile))
            throw std::runtime_error("the friend's picture past his bounds");
        turns.Enqueue(friendFile);
        if (!turns.Take(taken) || taken.file.path != friendFile.path)
            throw std::runtime_error("the friend's picture waits");
        if (turns.Take(taken))
            throw std::runtime_error("a waiting file fits");
        takes += 2;
        turns.Done(friendFile, 200 * 1024);
    }
    state.counters["takes"] = static_cast<double>(takes);
}

BENCHMARK(BM_TakeBehindStalled)->ArgsProduct({{10, 1000}, {0, 1}});

}  // namespace
