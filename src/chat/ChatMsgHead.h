#pragma once

#include <string>

// The fields every outgoing message record starts with. Texts are UTF-8.
struct ChatMsgHead {
    int chatKind = 0;  // 0 one-to-one, 1 room, 2 bulletin: picks the envelope
    std::string orgCode;
    std::string orgName;
    std::string msgId;
    std::string fromJid;
    std::string toJid;  // the peer or the room; bulletins go to the bulletin service
    std::string nick;
};
