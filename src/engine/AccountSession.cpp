#include "engine/AccountSession.h"

#include <mutex>

bool AccountSession::Ticket::Live() const
{
    if (!session)
        return false;
    std::shared_lock<std::shared_mutex> guard(session->mutex);
    return session->generation == generation;
}

AccountSession::Ticket AccountSession::Begin()
{
    std::unique_lock<std::shared_mutex> guard(mutex);
    open = true;
    return Ticket(this, ++generation);
}

AccountSession::~AccountSession()
{
    {
        std::lock_guard<std::mutex> guard(workMutex);
        stopping = true;
    }
    workWake.notify_one();
    if (worker.joinable())
        worker.join();
}

void AccountSession::End(std::function<void()> then)
{
    {
        std::unique_lock<std::shared_mutex> guard(mutex);
        open = false;
        ++generation;
        if (!then)
            return;
        std::lock_guard<std::mutex> last(lastMutex);
        if (lastSteps > 0) {
            afterLastSteps.push_back(std::move(then));
            return;
        }
        ++lastSteps;
    }
    Post([this, then = std::move(then)] {
        then();
        LastStepDone();
    });
}

void AccountSession::AwaitFilesFree()
{
    std::mutex doneMutex;
    std::condition_variable doneWake;
    bool done = false;
    WhenFilesFree([&] {
        std::lock_guard<std::mutex> guard(doneMutex);
        done = true;
        doneWake.notify_all();
    });
    std::unique_lock<std::mutex> held(doneMutex);
    doneWake.wait(held, [&] { return done; });
}

void AccountSession::Post(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> guard(workMutex);
        work.push_back(std::move(job));
        if (!worker.joinable())
            worker = std::thread([this] { WorkLoop(); });
    }
    workWake.notify_one();
}

void AccountSession::WorkLoop()
{
    std::unique_lock<std::mutex> held(workMutex);
    for (;;) {
        workWake.wait(held, [this] { return stopping || !work.empty(); });
        if (work.empty())
            return;  // stopping, and nothing left to write
        std::function<void()> job = std::move(work.front());
        work.pop_front();
        held.unlock();
        job();
        held.lock();
    }
}

void AccountSession::WhenFilesFree(std::function<void()> then)
{
    if (!then)
        return;
    {
        std::lock_guard<std::mutex> last(lastMutex);
        if (lastSteps > 0) {
            afterLastSteps.push_back(std::move(then));
            return;
        }
    }
    then();
}

AccountSession::Ticket AccountSession::Current() const
{
    std::shared_lock<std::shared_mutex> guard(mutex);
    return open ? Ticket(this, generation) : Ticket();
}

bool AccountSession::Run(const Ticket& ticket, const std::function<void()>& work)
{
    std::shared_lock<std::shared_mutex> guard(mutex);
    if (ticket.session != this || ticket.generation != generation)
        return false;
    work();
    return true;
}

bool AccountSession::RunLast(const Ticket& ticket, const std::function<void()>& work)
{
    {
        std::shared_lock<std::shared_mutex> guard(mutex);
        if (ticket.session != this || ticket.generation != generation)
            return false;
        std::lock_guard<std::mutex> last(lastMutex);
        ++lastSteps;
    }
    try {
        work();
    } catch (...) {
        LastStepDone();
        throw;
    }
    LastStepDone();
    return true;
}

void AccountSession::LastStepDone()
{
    std::vector<std::function<void()>> due;
    {
        std::lock_guard<std::mutex> last(lastMutex);
        if (--lastSteps == 0)
            due.swap(afterLastSteps);
    }
    for (std::function<void()>& then : due)
        then();
}
