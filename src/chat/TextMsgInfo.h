/*
 * Carries one text message: the shared message head plus its body.
 */
#pragma once

#include "chat/ChatMsgHead.h"

struct TextMsgInfo : ChatMsgHead {
    std::string body;
};
