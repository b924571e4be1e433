#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

// What a sign-out takes out of the caches, freed on a thread of its own: an
// organisation of tens of thousands of members takes far longer to free than
// the window thread that signs out may be held. Whatever is handed over is
// no longer reachable from any cache, so the next account never sees it, and
// its freeing touches nothing else. The thread starts with the first hand-over
// and ends with this object, which frees what is still waiting first. After
// each hand-over is freed, the memory malloc no longer uses goes back to the
// system.
class Leftovers {
public:
    Leftovers() = default;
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

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable freed;
    // Under the mutex.
    std::deque<std::unique_ptr<Item>> waiting;
    bool freeing = false;
    bool stopping = false;
    std::thread worker;
};
