#pragma once

#include <atomic>

// The in-memory organisation, group, member, roster and appearance caches
// that sign-in loads and sign-out clears, and the voice recorders cleared
// with them. Their contents arrive with the contacts model; until then the
// calls are counted so the sign-in and sign-out roads can be checked.
class ContactCaches {
public:
    void LoadCaches();
    void ClearCaches();
    void ClearRecorders();

    int LoadCount() const { return loads; }
    int ClearCount() const { return clears; }
    int RecorderClearCount() const { return recorderClears; }

private:
    std::atomic<int> loads{0};
    std::atomic<int> clears{0};
    std::atomic<int> recorderClears{0};
};
