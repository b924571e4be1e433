#pragma once

#include <string>

// A contact's publication (new signature or new avatar).
struct PubsubItem {
    std::string pubsubJid;
    std::string pubsubUid;
    std::string pubsubToJid;  // not filled by the adapter
    std::string pubsubToUid;  // not filled by the adapter
    int pubsubType = 0;       // 1 status (signature), 2 avatar, 0 other
    std::string pubsubValue;
};
