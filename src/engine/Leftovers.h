#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

// What a sign-out takes out of the caches, freed on a thread of its own: an
// organisation of tens of thousands of members takes far longer to free than
// the window thread that signs out may be held. Whatever is handed over is
// no longer reachable from any cache, so the next account never sees it, and
// its freeing touches nothing else. The thread starts with the first hand-over
// and ends with this object, which frees what is still waiting first.
//
// Malloc keeps what was freed, so the process would stay at its largest
// account's size; given back at once, the next sign-in faults every page of
// it in again (a 50,000-member organisation: 1.7 times the time of a sign-in
// and switch). So the memory malloc no longer uses goes back to the system
// only once it has stayed free for a quiet time: after the last hand-over
// and after the last sign-in that may use it again (Reusing).
class Leftovers {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kQuiet{10000};

    // `giveBack` returns the memory malloc no longer uses to the system.
    explicit Leftovers(std::chrono::milliseconds quiet = kQuiet, std::function<void()> giveBack = GiveBackFreeMemory);
    ~Leftovers();
    Leftovers(const Leftovers&) = delete;
    Leftovers& operator=(const Leftovers&) = delete;

    // Takes `held` over; it is freed later, on the freeing thread.
    template <class T>
    void Free(T&& held)
    {
        Add(std::make_unique<Held<std::decay_t<T>>>(std::forward<T>(held)));
    }
    // Returns once nothing handed over waits or is being freed.
    void Drain();
    // A sign-in is filling the caches again: what was freed is given back
    // no sooner than the quiet time after this.
    void Reusing();
    // Returns once what was freed has been freed and given back (the quiet
    // time after the last hand-over or sign-in).
    void AwaitGivenBack();

    // malloc_trim(0); nothing under AddressSanitizer, whose arenas are not
    // malloc's (trimming them reads memory no one set up).
    static void GiveBackFreeMemory();

private:
    struct Item {
        virtual ~Item() = default;
    };
    template <class T>
    struct Held : Item {
        explicit Held(T&& taken) : value(std::move(taken)) {}
        T value;
    };
    void Add(std::unique_ptr<Item> item);
    void Loop();

    const std::chrono::milliseconds quiet;
    const std::function<void()> giveBack;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable freed;
    // Under the mutex.
    std::deque<std::unique_ptr<Item>> waiting;
    bool freeing = false;
    std::optional<Clock::time_point> giveBackAt;
    bool stopping = false;
    std::thread worker;
};
