#pragma once

#include <functional>
#include <list>
#include <string>
#include <utility>

#include "messaging/GroupHost.h"
#include "messaging/MessagingHost.h"
#include "records/CmsMemberInfoEx.h"
#include "records/MsgInfo.h"
#include "records/RoomInfo.h"
#include "records/RoomUserInfo.h"
#include "records/RosterInfo.h"

class CSServerClock;
class MessageQueues;
namespace chatcore {
class IMLogic;
}

class JobHandlers;
class JobWorkers;

// Group rooms made by the user: the room exists at once under the
// temporary address "<id>@temp"; when the server reports its real address
// the windows are told and what was kept back for the room meanwhile is
// sent on the SendMsg thread, oldest first.
class RoomCreation {
public:
    RoomCreation(MessagingHost& host, GroupHost& group, MessageQueues& queues, chatcore::IMLogic& imLogic,
                 CSServerClock& serverClock);

    // GUI thread. Fills room in place; nothing at all while offline.
    // groupUids names the people taken from the group of roomorg/roomgrp
    // (the windows pass the ones the user chose, and the server reads the
    // list the same way); people of the group not named stay out.
    void CreateRoom(RoomInfo* room, std::list<std::string> friendUids, std::list<std::string> groupUids,
                    std::list<std::pair<std::string, std::string>> orgMembers);
    // Chat thread: the server reports a room and its address.
    void OnRoomJid(RoomInfo* room);
    void UpdateRoomJid(RoomInfo* room, const std::string& roomJid);
    // SendMsg thread, job 37: the room's cached messages and operations,
    // oldest first, each handed to the send worker of its kind.
    void DealRoomCachedMsgs(MsgInfo* job);

    // The three collections and their join (members of the new room).
    void CollectFriendMembers(const std::list<std::string>& friendUids, std::list<RosterInfo>& out);
    void CollectGroupMembers(const RoomInfo& room, const std::list<std::string>& groupUids,
                             std::list<CmsMemberInfoEx>& out);
    void CollectOrgMembers(const std::list<std::pair<std::string, std::string>>& orgMembers,
                           std::list<CmsMemberInfoEx>& out);
    std::list<RoomUserInfo> BuildRoomMembers(const std::string& roomid, const std::list<RosterInfo>& friends,
                                             std::list<CmsMemberInfoEx>& groupMembers,
                                             std::list<CmsMemberInfoEx>& singleMembers);
    std::list<RosterInfo> OrgMembersToRosterItems(std::list<CmsMemberInfoEx>& groupMembers,
                                                  std::list<CmsMemberInfoEx>& singleMembers,
                                                  const std::list<RosterInfo>& friends);
    std::list<RoomUserInfo> MergeRoomMembers(const std::string& roomid, const std::list<RosterInfo>& friends,
                                             std::list<RosterInfo> others);
    // The first three names of members other than skipUid, joined by ","
    // (an empty skipUid skips nobody).
    static std::string NameFromMembers(const std::list<RoomUserInfo>& members, const std::string& skipUid);
    static bool IsTempJid(const std::string& roomsrv) { return roomsrv.rfind("@temp") != std::string::npos; }

    // Helpers nothing in the client calls yet.
    void RefreshRoomNameFromMembers(const std::string& roomid, bool strict);
    void RequestRoomMembers(const std::string& roomJid);
    bool LoadActiveRooms();
    bool ClearRoomHistory(const std::string& roomid);
    // The root group of an organisation of the cache; out unchanged when none.
    void GetOrgRootGroup(int orgid, int* out);
    static bool IsInCommaList(const std::string& needle, const std::string& list);
    // The listed room with the picture a list shows for it: a group room
    // the default group picture, a one-to-one conversation the peer's
    // picture, else the default person picture (the peer's is asked for).
    // False, out unchanged, when the room is not listed.
    bool GetRoomWithHeadImage(const std::string& roomid, RoomInfo* out);
    // Picture paths of the built-in resources.
    static const char* const kDefaultGroupHead;
    static const char* const kDefaultPersonHead;

    // Told the room id and the chosen members of each room made here, before
    // the server hears of it, so nothing the server says of the room comes first.
    void SetRoomMade(std::function<void(const std::string&, const std::list<RoomUserInfo>&)> made)
    {
        roomMade = std::move(made);
    }

    // Its workers of queued jobs, into the engine's table while the engine is built.
    void RegisterJobs(JobHandlers& jobs);

private:
    MessagingHost& host;
    GroupHost& group;
    MessageQueues& queues;
    chatcore::IMLogic& imLogic;
    CSServerClock& serverClock;
    JobWorkers* workers = nullptr;  // the table RegisterJobs filled; the replay hands rows to it
    std::function<void(const std::string&, const std::list<RoomUserInfo>&)> roomMade;
    std::list<RoomInfo> activeRooms;  // filled by LoadActiveRooms; nothing reads it
};
