#pragma once

#include "platform/WaitResult.h"

#include <memory>

struct CSMutexState;

// A mutex, re-entrant for the holding thread (each Wait needs its Release).
// Unnamed, it works inside this process. Named, it is shared with every
// process that creates one of the same name: the holder keeps a lock file
// locked, which the kernel frees when the holder ends, killed or not. All
// CSMutex objects of one name in one process share one lock.
class CSMutex {
public:
    CSMutex();
    ~CSMutex();
    CSMutex(const CSMutex&) = delete;
    CSMutex& operator=(const CSMutex&) = delete;

    // Null name: unnamed. Returns 1 when the mutex could be made, else 0.
    int Create(const char* name = nullptr);
    // timeoutMs < 0 (-1) waits without limit. WAIT_OBJECT_0 when taken,
    // WAIT_TIMEOUT, or WAIT_FAILED (no mutex was created).
    unsigned int Wait(int timeoutMs);
    // 1 when released; 0 when this thread does not hold it.
    int Release();

private:
    std::shared_ptr<CSMutexState> handle;
};
