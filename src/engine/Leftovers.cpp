/*
 * Hand-overs are queued under one mutex and destroyed by a single worker in Loop, which also calls
 * `giveBack` once its deadline has passed. Callers signal the worker through `wake`; it answers
 * waiting callers through `freed`. `freeing` marks the stretches in which the worker has let go of
 * the mutex, so an empty queue alone does not count as finished.
 */
#include "engine/Leftovers.h"

#include <malloc.h>

Leftovers::Leftovers(std::chrono::milliseconds quiet, std::function<void()> giveBack)
    : quiet(quiet), giveBack(std::move(giveBack))
{}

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

void Leftovers::GiveBackFreeMemory()
{
#ifndef __SANITIZE_ADDRESS__
    malloc_trim(0);
#endif
}

void Leftovers::Add(std::unique_ptr<Item> item)
{
    {
        std::lock_guard<std::mutex> guard(mutex);
        waiting.push_back(std::move(item));
        // Started under the mutex, so two first hand-overs at the same time cannot both create the
        // thread.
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

void Leftovers::Reusing()
{
    // Only moves a deadline that is already set; it never creates one.
    std::lock_guard<std::mutex> guard(mutex);
    if (giveBackAt)
        giveBackAt = Clock::now() + quiet;
}

void Leftovers::AwaitGivenBack()
{
    std::unique_lock<std::mutex> held(mutex);
    freed.wait(held, [this] { return waiting.empty() && !freeing && !giveBackAt; });
}

void Leftovers::Loop()
{
    std::unique_lock<std::mutex> held(mutex);
    for (;;) {
        if (!waiting.empty()) {
            // Swapped out so that the destructors run unlocked and Add need not wait for them.
            std::deque<std::unique_ptr<Item>> batch;
            batch.swap(waiting);
            freeing = true;
            held.unlock();
            batch.clear();
            held.lock();
            freeing = false;
            giveBackAt = Clock::now() + quiet;
            // Tested after `waiting`, so the queue is emptied before the thread ends, while a
            // pending give-back is dropped.
            freed.notify_all();
        } else if (stopping) {
            return;  // nothing left to free; the process or the engine ends
        } else if (giveBackAt && Clock::now() >= *giveBackAt) {
            freeing = true;
            held.unlock();
            giveBack();
            held.lock();
            freeing = false;
            // Cleared only now: a sign-in meanwhile found nothing to put off.
            giveBackAt.reset();
            freed.notify_all();
        } else if (giveBackAt) {
            // Woken by a hand-over or the end; a later time (Reusing) is
            // found here again when this one comes.
            wake.wait_until(held, *giveBackAt);
        } else {
            wake.wait(held);
        }
    }
}
