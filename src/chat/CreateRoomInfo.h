#pragma once

#include <list>
#include <string>
#include <utility>

// What the engine hands the adapter to create a room. Texts are UTF-8.
struct CreateRoomInfo {
    std::string id;          // becomes the packet id
    std::string creatorUid;  // own uid, decimal
    std::string roomId;
    std::string roomName;
    std::string roomDesc;
    std::string inviteReason;
    std::string orgId;
    std::string groupId;
    std::list<std::string> rosterList;
    std::list<std::string> subMemberList;
    std::list<std::pair<std::string, std::string>> extraMemberList;  // (organisation id, user id)
};
