#pragma once

#include <list>
#include <string>

#include "engine/UIClass.h"

// Starts the engine before any window exists (constructing it runs the
// engine's start-up) and reaches the upgrade operations.
class CSAppUpgrade : public UIClass {
public:
    CSAppUpgrade() = default;
    ~CSAppUpgrade() override;

    // 1 forced upgrade, 0 optional, 2 up to date, -1 the query failed.
    int CheckUpgrade();
    void TerminateLumo();
    // Whether the updater started.
    bool StartUpgrade();
    void GetNewFeatures(std::list<std::string>& out);
    void GetNewVersion(std::string& out);
};
