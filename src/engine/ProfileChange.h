#pragma once

#include <string>

// A change of the own signature or picture sent to the chat server and not
// yet confirmed.
struct ProfileChange {
    int type = 0;  // 0 signature, 1 picture
    std::string packetId;
    std::string value;
};
