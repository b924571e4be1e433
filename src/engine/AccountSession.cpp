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

void AccountSession::End(std::function<void()> then)
{
    {
        std::unique_lock<std::shared_mutex> guard(mutex);
        open = false;
        ++generation;
        std::lock_guard<std::mutex> last(lastMutex);
        if (then && lastSteps > 0) {
            afterLastSteps.push_back(std::move(then));
            return;
        }
    }
    if (then)
        then();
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
