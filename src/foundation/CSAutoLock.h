#pragma once

#include "foundation/CSCriticalSection.h"

// Holds a CSCriticalSection for its own lifetime, so every way out of the
// block (exceptions included) unlocks it.
class CSAutoLock {
public:
    explicit CSAutoLock(CSCriticalSection* section) : section(section) { section->Lock(); }
    ~CSAutoLock() { section->Unlock(); }
    CSAutoLock(const CSAutoLock&) = delete;
    CSAutoLock& operator=(const CSAutoLock&) = delete;

private:
    CSCriticalSection* section;
};
