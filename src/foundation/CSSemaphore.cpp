/*
 * Counts free places under a mutex and condition variable; a named semaphore also locks a file to
 * exclude other processes. Create makes the state, Wait takes a place in this process and then the
 * file lock, and Release gives both back in one guarded step. No thread is recorded as owner, so
 * one thread may release what another took.
 */
#include "foundation/CSSemaphore.h"

#include "foundation/NamedLockPath.h"
#include "platform/LockFile.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include <unistd.h>

struct CSSemaphoreState {
    std::mutex guard;
    std::condition_variable raised;
    long count = 0;
    long maxCount = 0;
    pid_t pid = getpid();            // a forked child must not reuse its parent's lock
    std::unique_ptr<LockFile> file;  // named semaphores only
    // Set only once the file is locked: count is already 0 while Wait still waits for the file,
    // and a Release then must be refused.
    bool held = false;               // this process holds the file's lock
};

CSSemaphore::CSSemaphore() = default;

CSSemaphore::~CSSemaphore() = default;

bool CSSemaphore::Create()
{
    // The default counts 0 and 0 are refused, so SetMaxCount must come first.
    if (maxCount <= 0 || initialCount < 0 || initialCount > maxCount)
        return false;
    auto state = std::make_shared<CSSemaphoreState>();
    state->count = initialCount;
    state->maxCount = maxCount;
    handle = state;
    return true;
}

bool CSSemaphore::Create(const char* name)
{
    if (!name)
        return Create();
    if (initialCount != 1 || maxCount != 1)
        return false;
    std::string path;
    if (!namedLockPath("semaphore", name, &path))
        return false;
    // One state per name in this process, as every handle of a name refers to
    // one semaphore.
    std::shared_ptr<CSSemaphoreState> state = sharedNamedState<CSSemaphoreState>(path, [&path] {
        auto fresh = std::make_shared<CSSemaphoreState>();
        // Free within this process only; a holder in another process shows up when Wait locks the
        // file.
        fresh->count = 1;
        fresh->maxCount = 1;
        fresh->file = std::make_unique<LockFile>(path);
        return fresh->file->open() ? fresh : nullptr;
    });
    if (!state)
        return false;
    handle = state;
    return true;
}

int CSSemaphore::Wait(int seconds)
{
    // The copy keeps the state alive if Close drops the handle during the wait.
    std::shared_ptr<CSSemaphoreState> state = handle;
    if (!state)
        return kFailed;
    const bool forever = seconds < 0;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(forever ? 0 : static_cast<long long>(seconds) * 1000);

    std::unique_lock<std::mutex> lock(state->guard);
    while (state->count == 0) {
        if (forever)
            state->raised.wait(lock);
        else if (state->raised.wait_until(lock, deadline) == std::cv_status::timeout && state->count == 0)
            return kTimedOut;
    }
    --state->count;
    if (!state->file)
        return kSignalled;

    // The place is ours in this process; now take it from other processes.
    lock.unlock();
    // Both stages share one deadline: a Wait(5) that spent 2 s above has 3000 ms left for the
    // file.
    long long remaining = -1;
    if (!forever) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        remaining = left.count() > 0 ? left.count() : 0;
    }
    // The file lock takes an int: 3000000 s is 3000000000 ms, above the limit of 2147483647.
    if (remaining > 0x7fffffff)
        remaining = 0x7fffffff;
    LockFile::Result result = state->file->lock(static_cast<int>(remaining));
    lock.lock();
    if (result == LockFile::Result::Locked) {
        state->held = true;
        return kSignalled;
    }
    // Give the place back, or this process could never take it again.
    ++state->count;
    state->raised.notify_one();
    return result == LockFile::Result::TimedOut ? kTimedOut : kFailed;
}

bool CSSemaphore::Release()
{
    std::shared_ptr<CSSemaphoreState> state = handle;
    if (!state)
        return false;
    std::lock_guard<std::mutex> lock(state->guard);
    if (state->count >= state->maxCount)
        return false;
    if (state->file) {
        // Only the place this process took can be given back.
        if (!state->held)
            return false;
        state->file->unlock();
        state->held = false;
    }
    ++state->count;
    state->raised.notify_one();
    return true;
}

void CSSemaphore::Close()
{
    handle.reset();
}
