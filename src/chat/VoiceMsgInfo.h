/*
 * Describes one voice message; duration and size are text, not numbers.
 */
#pragma once

#include "chat/ChatMsgHead.h"

struct VoiceMsgInfo : ChatMsgHead {
    std::string duration;
    std::string size;
    std::string fileName;
    std::string url;
};
