#pragma once

#include "chat/ChatMsgHead.h"

// An organisation member's card; every value is text on the wire.
struct OrgCardInfo : ChatMsgHead {
    std::string jid;
    std::string name;
    std::string department;
    std::string position;
    std::string mobile;
    std::string show_mobile;
    std::string phone;
    std::string email;
    std::string mid;
    std::string groupid;
    std::string orgid;
    std::string parentid;
    std::string icon;
};
