#pragma once

#include "chat/ChatMsgHead.h"

struct FileMsgInfo : ChatMsgHead {
    std::string fileName;
    std::string fileId;  // the transfer id
    std::string size;
    std::string expires;
    std::string url;  // the file server's host and port
};
