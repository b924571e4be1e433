/*
 * Keeps a list of handlers per message code. On() wraps its handler to report the message as
 * taken, so handlers registered later for that code are not reached.
 */
#include "platform/ThreadHandlers.h"

void ThreadHandlers::On(unsigned code, std::function<void()> handler)
{
    handlers[code].push_back([handler = std::move(handler)] {
        handler();
        return true;
    });
}

void ThreadHandlers::OnShared(unsigned code, SharedHandler handler)
{
    handlers[code].push_back(std::move(handler));
}

void ThreadHandlers::Run(unsigned code) const
{
    const auto found = handlers.find(code);
    if (found == handlers.end())
        return;
    for (const SharedHandler& handler : found->second) {
        if (handler())
            return;
    }
}

MessageThread::Handler ThreadHandlers::Runner() const
{
    // The lambda holds this, so the object must outlive the thread's loop.
    return [this](const ThreadMessage& message) { Run(message.code); };
}
