#include "foundation/CSMutex.h"

#include "foundation/NamedLockPath.h"
#include "platform/LockFile.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include <unistd.h>
#include <thread>

struct CSMutexState {
    std::mutex guard;
    std::condition_variable freed;
    std::thread::id owner;
    int count = 0;                   // takes by the owner still to be released
    pid_t pid = getpid();            // a forked child must not reuse its parent's lock
    std::unique_ptr<LockFile> file;  // named mutexes only
};

CSMutex::CSMutex() = default;

CSMutex::~CSMutex() = default;

int CSMutex::Create(const char* name)
{
    if (!name) {
        handle = std::make_shared<CSMutexState>();
        return 1;
    }
    std::string path;
    if (!namedLockPath("mutex", name, &path))
        return 0;
    // Every CSMutex of one name in this process shares one state, so a thread
    // that holds it through one object may take it again through another.
    std::shared_ptr<CSMutexState> state = sharedNamedState<CSMutexState>(path, [&path] {
        auto fresh = std::make_shared<CSMutexState>();
        fresh->file = std::make_unique<LockFile>(path);
        return fresh->file->open() ? fresh : nullptr;
    });
    if (!state)
        return 0;
    handle = state;
    return 1;
}

unsigned int CSMutex::Wait(int timeoutMs)
{
    std::shared_ptr<CSMutexState> state = handle;  // outlives a concurrent destruction
    if (!state)
        return WAIT_FAILED;
    const auto me = std::this_thread::get_id();
    const bool forever = timeoutMs < 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);

    std::unique_lock<std::mutex> lock(state->guard);
    if (state->count > 0 && state->owner == me) {
        ++state->count;
        return WAIT_OBJECT_0;
    }
    while (state->count > 0) {
        if (forever)
            state->freed.wait(lock);
        else if (state->freed.wait_until(lock, deadline) == std::cv_status::timeout && state->count > 0)
            return WAIT_TIMEOUT;
    }
    state->owner = me;
    state->count = 1;
    if (!state->file)
        return WAIT_OBJECT_0;

    // Other threads of this process now wait on `freed`; only this one
    // touches the file until it is released.
    lock.unlock();
    int remaining = -1;
    if (!forever) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        remaining = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
    LockFile::Result result = state->file->lock(remaining);
    lock.lock();
    if (result == LockFile::Result::Locked)
        return WAIT_OBJECT_0;
    state->count = 0;
    state->owner = std::thread::id();
    state->freed.notify_one();
    return result == LockFile::Result::TimedOut ? WAIT_TIMEOUT : WAIT_FAILED;
}

int CSMutex::Release()
{
    std::shared_ptr<CSMutexState> state = handle;
    if (!state)
        return 0;
    std::lock_guard<std::mutex> lock(state->guard);
    if (state->count == 0 || state->owner != std::this_thread::get_id())
        return 0;
    if (--state->count == 0) {
        if (state->file)
            state->file->unlock();
        state->owner = std::thread::id();
        state->freed.notify_one();
    }
    return 1;
}
