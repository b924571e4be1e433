#pragma once

#include <list>
#include <string>

#include "records/RoomUserInfo.h"

// A room's member list as the chat library delivers it.
struct RoomUserList {
    std::string roomid;   // the part of the room's address before "@"
    std::string roomsrv;  // the room's full chat address
    std::list<RoomUserInfo> members;
};
