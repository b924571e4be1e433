#pragma once

#include "chat/ChatMsgHead.h"

struct PictMsgInfo : ChatMsgHead {
    std::string thumbnail;  // Base64 preview
    std::string size;
    std::string fileName;
    std::string pictType;  // the part after "image/"
    std::string url;
};
