/*
 * Ties work to one sign-in through tickets that carry a generation number; Begin and End raise the
 * number, which makes older tickets stale. Run counts steps that Begin and End wait for, while
 * RunLast counts last steps that they do not wait for. End's own write runs on the worker thread,
 * or after the last steps already under way, and WhenFilesFree holds its callback until both are
 * done.
 */
#include "engine/AccountSession.h"

#include <mutex>

bool AccountSession::Ticket::Live() const
{
    if (!session)
        return false;
    std::lock_guard<std::mutex> guard(session->mutex);
    return session->generation == generation;
}

AccountSession::Ticket AccountSession::Begin()
{
    std::unique_lock<std::mutex> held(mutex);
    open = true;
    const Ticket ticket(this, ++generation);
    // The number is raised first, so old tickets are refused while the wait releases the mutex. A
    // step inside Run must not call Begin or End, as it would wait for itself.
    stepsOver.wait(held, [this] { return running == 0; });
    return ticket;
}

AccountSession::~AccountSession()
{
    {
        // The worker leaves only when its queue is empty, so the join also waits for queued
        // writes.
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
        std::unique_lock<std::mutex> held(mutex);
        open = false;
        ++generation;
        // No step starts from here on: the wait is for those under way.
        stepsOver.wait(held, [this] { return running == 0; });
        if (!then)
            return;
        std::lock_guard<std::mutex> last(lastMutex);
        if (lastSteps > 0) {
            endWrites.push_back(std::move(then));
            return;
        }
        // Counted before it is posted, so WhenFilesFree already sees the files as busy.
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
    // Must not be called from a last step or an end's write, which would wait for itself. The
    // locals captured by reference outlive the callback because this call blocks until it has run.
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
        // Unlocked while the job runs, so Post can queue more meanwhile.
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
    std::lock_guard<std::mutex> guard(mutex);
    return open ? Ticket(this, generation) : Ticket();
}

bool AccountSession::Run(const Ticket& ticket, const std::function<void()>& work)
{
    {
        std::lock_guard<std::mutex> guard(mutex);
        // An empty ticket has no session and is refused here.
        if (ticket.session != this || ticket.generation != generation)
            return false;
        ++running;
    }
    // The destructor lowers the count even when work throws, so a waiting Begin or End is still
    // woken.
    struct Leave {
        AccountSession& session;
        ~Leave()
        {
            bool last = false;
            {
                std::lock_guard<std::mutex> guard(session.mutex);
                last = --session.running == 0;
            }
            if (last)
                session.stepsOver.notify_all();
        }
    } leave{*this};
    work();
    return true;
}

bool AccountSession::RunLast(const Ticket& ticket, const std::function<void()>& work)
{
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (ticket.session != this || ticket.generation != generation)
            return false;
        // Taken inside the session mutex, as in End, so End either sees this step counted or has
        // already made its ticket stale.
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
    // With two last steps under way, the first to finish only lowers the count to 1; the second
    // runs the ends' writes, lowers it to 0 and releases the waiting callbacks.
    std::unique_lock<std::mutex> last(lastMutex);
    // The ends' writes run while this step still counts, so nobody waiting
    // for the files reads them before the last of those writes is done.
    while (lastSteps == 1 && !endWrites.empty()) {
        std::vector<std::function<void()>> writes;
        writes.swap(endWrites);
        last.unlock();
        for (std::function<void()>& write : writes)
            write();
        last.lock();
    }
    std::vector<std::function<void()>> due;
    if (--lastSteps == 0)
        due.swap(afterLastSteps);
    // The callbacks run unlocked, so they can call WhenFilesFree again.
    last.unlock();
    for (std::function<void()>& then : due)
        then();
}
