#pragma once

#include <string>

// One hot-key setting of hk.db, a named integer ("ENTER" = 1: Enter sends).
struct HotKeyInfo {
    std::string hkname;
    int hkval = 0;
};
