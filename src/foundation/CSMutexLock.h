#pragma once

#include "foundation/CSMutex.h"

// Takes a CSMutex without time-out for its own lifetime.
class CSMutexLock {
public:
    explicit CSMutexLock(CSMutex* mutex) : mutex(mutex) { mutex->Wait(-1); }
    ~CSMutexLock() { mutex->Release(); }
    CSMutexLock(const CSMutexLock&) = delete;
    CSMutexLock& operator=(const CSMutexLock&) = delete;

private:
    CSMutex* mutex;
};
