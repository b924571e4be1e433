#pragma once

// The in-memory organisation, group, member and appearance caches that
// sign-in loads and sign-out clears.
class ContactCaches {
public:
    // Not built yet.
    void LoadCaches();
    void ClearCaches();

private:
};
