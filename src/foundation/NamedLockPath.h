#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <unistd.h>

// Named locks that cross processes are lock files in the folder
// Lumo/sys/lock under the user's documents folder, next to the machine-wide
// appset.db that the client and the updater share.
//
// The lock file for a name of the given kind ("mutex" or "semaphore"); the
// name's bytes other than letters, digits, '-' and '_' are written as %XX, so
// no name can reach outside the folder. Makes the folder; false when it cannot
// or the name is empty or longer than 120 bytes.
bool namedLockPath(const std::string& kind, const std::string& name, std::string* path);

// The one state of a named lock in this process, kept by lock-file path: every
// handle of a name shares it, so a thread holding the lock through one handle
// is seen through another. A state made before a fork is not reused by the
// child (State has a `pid`). make builds a fresh state with its lock file
// open, or returns null when it cannot.
template <class State, class Make>
std::shared_ptr<State> sharedNamedState(const std::string& path, Make make)
{
    static std::mutex guard;
    // Never freed: handles may still be destroyed while the process exits.
    static auto* states = new std::map<std::string, std::weak_ptr<State>>;
    std::lock_guard<std::mutex> lock(guard);
    std::weak_ptr<State>& slot = (*states)[path];
    std::shared_ptr<State> state = slot.lock();
    if (!state || state->pid != getpid()) {
        state = make();
        if (!state)
            return nullptr;
        slot = state;
    }
    return state;
}
