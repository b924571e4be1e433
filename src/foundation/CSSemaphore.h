#pragma once

#include <memory>

struct CSSemaphoreState;

// A counting semaphore with a wait in seconds. Unnamed, it counts inside this
// process. Named (Create with a name), it is a one-place semaphore shared by
// every process that uses the name, kept as a locked lock file, so a holder
// that ends, killed or not, gives its place back.
class CSSemaphore {
public:
    // Results of Wait.
    static constexpr int kSignalled = 1;
    static constexpr int kTimedOut = 2;
    static constexpr int kFailed = 3;

    CSSemaphore();
    ~CSSemaphore();
    CSSemaphore(const CSSemaphore&) = delete;
    CSSemaphore& operator=(const CSSemaphore&) = delete;

    void SetInitialCount(int count) { initialCount = count; }
    void SetMaxCount(int count) { maxCount = count; }

    // Unnamed, with the stored counts (0 <= initial <= max, max > 0).
    bool Create();
    // Named: the counts must both be 1 (one holder at a time). False when
    // they are not, or the lock file cannot be made.
    bool Create(const char* name);
    // seconds < 0 (-1) waits without limit. kSignalled, kTimedOut, or
    // kFailed when nothing was created.
    int Wait(int seconds);
    // Raises the count by one; false when it is at its maximum already or
    // nothing was created.
    bool Release();
    // Gives up this object's share of the semaphore (a named one held only
    // through it is freed for other processes).
    void Close();

private:
    int initialCount = 0;
    int maxCount = 0;
    std::shared_ptr<CSSemaphoreState> handle;
};
