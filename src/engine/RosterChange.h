#pragma once

#include "records/RosterInfo.h"

// One change of the roster told to the windows.
struct RosterChange {
    RosterInfo roster;
    int operation = 0;  // 1 added, 2 removed, 3 modified
    int reserved = 0;
};
