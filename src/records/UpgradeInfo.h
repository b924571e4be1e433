#pragma once

#include <string>

// The upgrade the client's version check found; the updater fills only the
// package address and the version.
struct UpgradeInfo {
    int critical = -1;
    int major = -1;
    int minor = -1;
    int patch = -1;
    std::string url;
    std::string features;
    std::string version;
};
