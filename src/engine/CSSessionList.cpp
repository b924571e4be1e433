/*
 * Holds the session's conversations in a locked list and looks them up by a linear search on
 * roomid. Callers get copies, never references into the list, so a change reaches the list only
 * through one of the setters. Session order is not maintained while records change; it is computed
 * on a copy when GetSorted is called. Setters for a room that is not listed change nothing, and
 * those with a bool result then return false.
 */
#include "engine/CSSessionList.h"

#include "foundation/CSAutoLock.h"

namespace {

constexpr int kBulletinRoomType = 5;

}  // namespace

// A pinned room precedes an unpinned one whatever their dates: ntop 1 with topdate 2020 comes
// before ntop 0 with roomdate 2024. The reverse pair falls through to false, as a strict ordering
// needs.
bool operator<(const RoomInfo& a, const RoomInfo& b)
{
    // Times are ISO-8601 texts, year first, so byte order is time order.
    if (a.ntop == 1 && b.ntop == 1)
        return a.topdate > b.topdate;
    if (a.ntop == 1 && b.ntop == 0)
        return true;
    if (a.ntop == 0 && b.ntop == 0)
        return a.roomdate > b.roomdate;
    return false;
}

void CSSessionList::Init()
{
    lock.Init();
}

// The caller must hold the lock and drop the pointer before releasing it, since it points into the
// list and Remove, Assign or Clear can invalidate it.
RoomInfo* CSSessionList::Find(const std::string& roomid)
{
    for (RoomInfo& room : rooms) {
        if (room.roomid == roomid)
            return &room;
    }
    return nullptr;
}

// Replaces the whole list as given. Repeated roomids are not merged, and the keyed operations then
// reach only the first of them.
void CSSessionList::Assign(const std::list<RoomInfo>& list)
{
    CSAutoLock guard(&lock);
    rooms = list;
}

void CSSessionList::GetSorted(std::list<RoomInfo>& out)
{
    CSAutoLock guard(&lock);
    out = rooms;
    // Sorts by the operator< above; only the copy is reordered, so the held list keeps its
    // insertion order.
    out.sort();  // stable merge sort
}

void CSSessionList::AddOrUpdate(const RoomInfo& r)
{
    CSAutoLock guard(&lock);
    RoomInfo* entry = Find(r.roomid);
    if (!entry) {
        rooms.push_back(r);
        return;
    }
    // Pinning, type and member data stay as listed.
    entry->roomdate = r.roomdate;
    entry->lastmsg = r.lastmsg;
    entry->unread = r.unread;
    entry->roomstate = r.roomstate;
    entry->roomsrv = r.roomsrv;
    entry->roomheadappear = r.roomheadappear;
    entry->nat = r.nat;
    // A listed name is kept and only an empty one is filled in. Bulletin rooms are the exception:
    // their name follows the record each time, even when the new one is empty. The type tested is
    // the listed one, not the record's.
    if (entry->roomname.empty())
        entry->roomname = r.roomname;
    if (entry->roomtype == kBulletinRoomType)
        entry->roomname = r.roomname;
}

void CSSessionList::SetTop(const std::string& roomid, const std::string& topdate, int ntop)
{
    CSAutoLock guard(&lock);
    if (RoomInfo* entry = Find(roomid)) {
        entry->topdate = topdate;
        entry->ntop = ntop;
    }
}

bool CSSessionList::GetRoom(const std::string& roomid, RoomInfo& out)
{
    CSAutoLock guard(&lock);
    RoomInfo* entry = Find(roomid);
    if (!entry)
        return false;
    out = *entry;
    return true;
}

bool CSSessionList::SetRoomName(const std::string& roomid, const std::string& name)
{
    CSAutoLock guard(&lock);
    RoomInfo* entry = Find(roomid);
    if (!entry)
        return false;
    entry->roomname = name;
    return true;
}

bool CSSessionList::SetRoomHeadAppear(const std::string& roomid, const std::string& path)
{
    CSAutoLock guard(&lock);
    RoomInfo* entry = Find(roomid);
    if (!entry)
        return false;
    entry->roomheadappear = path;
    return true;
}

void CSSessionList::Clear()
{
    CSAutoLock guard(&lock);
    rooms.clear();
}

void CSSessionList::ClearUnread(const std::string& roomid)
{
    CSAutoLock guard(&lock);
    if (RoomInfo* entry = Find(roomid))
        entry->unread = 0;
}

void CSSessionList::SetUnread(const std::string& roomid, int unread)
{
    CSAutoLock guard(&lock);
    if (RoomInfo* entry = Find(roomid))
        entry->unread = unread;
}

bool CSSessionList::Remove(const std::string& roomid)
{
    CSAutoLock guard(&lock);
    for (auto it = rooms.begin(); it != rooms.end(); ++it) {
        if (it->roomid == roomid) {
            // Erasing invalidates the iterator, so the loop must end here.
            rooms.erase(it);
            return true;
        }
    }
    return false;
}

// Only the message text is emptied; the other fields of lastmsg stay.
void CSSessionList::ClearUnreadAndSummary(const std::string& roomid)
{
    CSAutoLock guard(&lock);
    if (RoomInfo* entry = Find(roomid)) {
        entry->unread = 0;
        entry->lastmsg.msgdata.clear();
    }
}

void CSSessionList::SetRoomState(const std::string& roomid, RoomState state)
{
    CSAutoLock guard(&lock);
    if (RoomInfo* entry = Find(roomid))
        entry->roomstate = state;
}

bool CSSessionList::UpdateRoomName(const std::string& roomid, const std::string& name)
{
    // Takes no lock here because SetRoomName takes it.
    return SetRoomName(roomid, name);
}

// Only the roomid of the passed record is used; the address comes from the second argument.
bool CSSessionList::SetRoomSrv(const RoomInfo& room, const std::string& roomsrv)
{
    CSAutoLock guard(&lock);
    RoomInfo* entry = Find(room.roomid);
    if (!entry)
        return false;
    entry->roomsrv = roomsrv;
    entry->roomstate = RoomState::Active;
    return true;
}

bool CSSessionList::SetRoomSrv(RoomInfo* room)
{
    if (!room)
        return false;
    return SetRoomSrv(*room, room->roomsrv);
}

size_t CSSessionList::Size()
{
    CSAutoLock guard(&lock);
    return rooms.size();
}
