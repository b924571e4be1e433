#pragma once

#include <functional>
#include <map>
#include <vector>

#include "platform/MessageThread.h"

// What one message thread does with each code it gets, registered by the
// owners of the work before the thread starts and only read afterwards (so
// without a lock). A code shared by several owners goes to them in
// registration order until one takes it; a code nobody registered is ignored.
class ThreadHandlers {
public:
    // True when it took the message; false hands the message on.
    using SharedHandler = std::function<bool()>;

    // A handler that always takes its code.
    void On(unsigned code, std::function<void()> handler);
    void OnShared(unsigned code, SharedHandler handler);

    void Run(unsigned code) const;
    // The loop handler to start the thread with.
    MessageThread::Handler Runner() const;

private:
    std::map<unsigned, std::vector<SharedHandler>> handlers;
};
