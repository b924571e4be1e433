#pragma once

#include <mutex>
#include <set>
#include <string>

#include "engine/EventBroadcaster.h"
#include "records/MsgInfo.h"
#include "records/RoomInfo.h"
#include "records/RoomUserList.h"

// Chat rooms: membership, names and descriptions, and the conversations an
// open chat window shows.
class Rooms {
public:
    explicit Rooms(EventBroadcaster& broadcaster);

    // Not built yet.
    void OnRecvRoomMembers(RoomUserList* members);
    void OnRoomJid(RoomInfo* room);
    void OnSomeoneEnterRoom(RoomInfo* room);
    void OnRoomDesc(MsgInfo* msg);
    void OnSomeoneSetRoomName(std::string roomJid, std::string newName, std::string setterJid);
    void OnSomeoneLeaveRoom(std::string eventId, std::string roomJid, std::string roomId, std::string ownJid,
                            std::string actorJid, std::string memberJid);

private:
    EventBroadcaster& broadcaster;

    // Conversations shown by an open chat window.
    std::mutex activeRoomsMutex;
    std::set<std::string> activeRooms;
};
