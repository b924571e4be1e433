/*
 * The card of one contact, sent as a chat message.
 */
#pragma once

#include "chat/ChatMsgHead.h"

/* The base ChatMsgHead addresses the message; these fields describe the person shown. */
struct FriendCardInfo : ChatMsgHead {
    std::string jid;
    std::string name;
    std::string icon;
};
