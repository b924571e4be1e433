#include "engine/Leftovers.h"

#include <malloc.h>

Leftovers::~Leftovers()
{
    {
        std::lock_guard<std::mutex> guard(mutex);
        stopping = true;
    }
    wake.notify_one();
    if (worker.joinable())
        worker.join();
}

void Leftovers::Add(std::unique_ptr<Item> item)
{
    {
        std::lock_guard<std::mutex> guard(mutex);
        waiting.push_back(std::move(item));
        if (!worker.joinable())
            worker = std::thread([this] { Loop(); });
    }
    wake.notify_one();
}

void Leftovers::Drain()
{
    std::unique_lock<std::mutex> held(mutex);
    freed.wait(held, [this] { return waiting.empty() && !freeing; });
}

void Leftovers::Loop()
{
    std::unique_lock<std::mutex> held(mutex);
    for (;;) {
        wake.wait(held, [this] { return stopping || !waiting.empty(); });
        if (waiting.empty())
            return;  // stopping, and nothing left to free
        std::deque<std::unique_ptr<Item>> batch;
        batch.swap(waiting);
        freeing = true;
        held.unlock();
        batch.clear();
        // Malloc keeps what was freed in the arenas of the threads that made
        // it, so the process would stay at its largest account's size:
        // given back here, off the window thread, once the records are gone.
        // Under AddressSanitizer the arenas are not malloc's, and trimming
        // them reads memory no one set up.
#ifndef __SANITIZE_ADDRESS__
        malloc_trim(0);
#endif
        held.lock();
        freeing = false;
        freed.notify_all();
    }
}
