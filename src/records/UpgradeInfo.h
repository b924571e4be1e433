#pragma once

#include <string>

// An upgrade offered by the directory server. The client's version check
// fills it from the answer and passes the address and the version on to the
// updater through appset.db ("updateurl", "updateversion"); the updater reads
// back only those two. Numbers are -1 until an answer sets them.
struct UpgradeInfo {
    int critical = -1;
    int major = -1;
    int minor = -1;
    int patch = -1;
    std::string update_url;   // the package address
    std::string new_feature;  // the new-feature lines, '|' between them
    std::string version;      // "major.minor.patch"
};
