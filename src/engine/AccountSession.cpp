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

void AccountSession::End()
{
    std::unique_lock<std::shared_mutex> guard(mutex);
    open = false;
    ++generation;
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
