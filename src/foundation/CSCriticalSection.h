#pragma once

#include <mutex>

// Lock for data shared between threads of one process. Re-entrant: the
// holding thread may lock again, and each Lock needs its own Unlock.
class CSCriticalSection {
public:
    CSCriticalSection() = default;
    ~CSCriticalSection() = default;
    CSCriticalSection(const CSCriticalSection&) = delete;
    CSCriticalSection& operator=(const CSCriticalSection&) = delete;

    // Kept so owners can set it up in their constructors as before; the lock
    // works without it.
    void Init() { initialised = true; }
    void Lock() { section.lock(); }
    void Unlock() { section.unlock(); }
    bool IsInitialised() const { return initialised; }

private:
    std::recursive_mutex section;
    bool initialised = false;
};
