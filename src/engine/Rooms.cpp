/*
 * Receives notices about chat rooms, where each handler drops its arguments and passes its own
 * name to logNotBuilt. No pointer is read, so null makes no difference, and neither the
 * broadcaster nor the set of active rooms is touched, so a call changes no room state.
 */
#include "engine/Rooms.h"

#include "engine/EngineLog.h"

Rooms::Rooms(EventBroadcaster& broadcasterRef)
    : broadcaster(broadcasterRef)
{
}

void Rooms::OnRecvRoomMembers(RoomUserList* members)
{
    (void)members;
    logNotBuilt("OnRecvRoomMembers");
}

void Rooms::OnRoomJid(RoomInfo* room)
{
    (void)room;
    logNotBuilt("OnRoomJid");
}

void Rooms::OnSomeoneEnterRoom(RoomInfo* room)
{
    (void)room;
    logNotBuilt("OnSomeoneEnterRoom");
}

void Rooms::OnRoomDesc(MsgInfo* msg)
{
    (void)msg;
    logNotBuilt("OnRoomDesc");
}

void Rooms::OnSomeoneSetRoomName(std::string roomJid, std::string newName, std::string setterJid)
{
    (void)roomJid;
    (void)newName;
    (void)setterJid;
    logNotBuilt("OnSomeoneSetRoomName");
}

void Rooms::OnSomeoneLeaveRoom(std::string eventId, std::string roomJid, std::string roomId, std::string ownJid,
                               std::string actorJid, std::string memberJid)
{
    (void)eventId;
    (void)roomJid;
    (void)roomId;
    (void)ownJid;
    (void)actorJid;
    (void)memberJid;
    logNotBuilt("OnSomeoneLeaveRoom");
}
