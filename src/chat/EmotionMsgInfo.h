#pragma once

#include "chat/ChatMsgHead.h"

// A custom emoticon (also how voice messages travel).
struct EmotionMsgInfo : ChatMsgHead {
    std::string src;  // sent as the body and as the emoticon's source
};
