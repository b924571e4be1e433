#pragma once

#include <list>
#include <string>

#include "foundation/CSCriticalSection.h"
#include "records/RoomInfo.h"

// The conversations of the running session, one record per roomid, kept in
// insertion order. Every operation holds the list's lock for its whole
// length and copies records in and out; keyed operations act on the first
// entry with the roomid.
class CSSessionList {
public:
    void Init();
    void Assign(const std::list<RoomInfo>& rooms);
    // A copy in session order: pinned first (latest pin first), then the
    // others, latest activity first; equal records keep list order.
    void GetSorted(std::list<RoomInfo>& out);
    // Updates the listed conversation from the record, or appends a copy.
    void AddOrUpdate(const RoomInfo& room);
    void SetTop(const std::string& roomid, const std::string& topdate, int ntop);
    bool GetRoom(const std::string& roomid, RoomInfo& out);
    bool SetRoomName(const std::string& roomid, const std::string& name);
    bool SetRoomHeadAppear(const std::string& roomid, const std::string& path);
    void Clear();
    void ClearUnread(const std::string& roomid);
    // Nothing when not listed.
    void SetUnread(const std::string& roomid, int unread);
    bool Remove(const std::string& roomid);
    void ClearUnreadAndSummary(const std::string& roomid);
    void SetRoomState(const std::string& roomid, RoomState state);
    bool UpdateRoomName(const std::string& roomid, const std::string& name);
    // Sets roomsrv and state 2 (the room has its chat address).
    bool SetRoomSrv(const RoomInfo& room, const std::string& roomsrv);
    bool SetRoomSrv(RoomInfo* room);

    size_t Size();

private:
    RoomInfo* Find(const std::string& roomid);

    CSCriticalSection lock;
    std::list<RoomInfo> rooms;
};

// Session order: a precedes b.
bool operator<(const RoomInfo& a, const RoomInfo& b);
