#pragma once

#include <string>

// One friend request, a row of LumoSubAskTable.
struct SubAskData {
    std::string fromjid;
    std::string tojid;
    std::string fromuid;
    std::string touid;
    std::string fromname;
    std::string fromecho;
    std::string toname;
    std::string fromdate;
    int nsub = 0;
};
