/*
 * Decides whether an entry or the user's removal is news, from marks kept in memory under one
 * lock. Chosen and ListSeen add awaited (room, uid) pairs; Entered, PresentAtJoin and Settled take
 * them out. Asking uses the mark up, so a caller that gets true must tell the news then.
 */
#include "messaging/RoomEntries.h"

void RoomEntries::BroughtIn(const std::string& roomid)
{
    std::lock_guard<std::mutex> hold(lock);
    firstListDue.insert(roomid);
    // An earlier removal's notice stays; a later one is told again.
    unnamedRemovals.erase(roomid);
}

void RoomEntries::Chosen(const std::string& roomid, const std::list<RoomUserInfo>& chosen, const std::string& ownUid)
{
    std::lock_guard<std::mutex> hold(lock);
    for (const RoomUserInfo& member : chosen) {
        if (!member.uid.empty() && member.uid != ownUid)
            awaited.insert({roomid, member.uid});
    }
}

bool RoomEntries::ListSeen(const std::string& roomid, bool storedBroughtIn, const std::list<RoomUserInfo>& members,
                           const std::string& ownUid)
{
    std::lock_guard<std::mutex> hold(lock);
    // The erase stands first because || would skip it when storedBroughtIn is true, and the mark
    // left behind would make the next list count as first too.
    const bool first = firstListDue.erase(roomid) > 0 || storedBroughtIn;
    if (!first)
        return false;
    // Those not there yet will enter for the first time as far as he knows.
    // An entry already awaited stays so: whoever is in the room now is seen
    // entering, or present when the user's join completes.
    for (const RoomUserInfo& member : members) {
        if (!member.uid.empty() && member.uid != ownUid && member.state == "0")
            awaited.insert({roomid, member.uid});
    }
    return true;
}

bool RoomEntries::Entered(const std::string& roomid, const std::string& uid, bool listed)
{
    std::lock_guard<std::mutex> hold(lock);
    // Erased even when the member is unlisted, or his next entry, once listed, would be told
    // again.
    const bool awaitedEntry = awaited.erase({roomid, uid}) > 0;
    return awaitedEntry || !listed;
}

bool RoomEntries::PresentAtJoin(const std::string& roomid, const std::string& uid, bool membersStored, bool listed)
{
    std::lock_guard<std::mutex> hold(lock);
    const bool awaitedEntry = awaited.erase({roomid, uid}) > 0;
    // Only looked up here: the mark must stay for ListSeen to consume.
    const bool listKnown = membersStored && !firstListDue.count(roomid);
    return awaitedEntry || (listKnown && !listed);
}

void RoomEntries::Settled(const std::string& roomid, const std::string& uid)
{
    std::lock_guard<std::mutex> hold(lock);
    awaited.erase({roomid, uid});
}

void RoomEntries::OwnLeave(const std::string& roomid)
{
    std::lock_guard<std::mutex> hold(lock);
    firstListDue.erase(roomid);
}

bool RoomEntries::RemovalTold(const std::string& roomid, const std::string& msgid, bool named, bool storedRemoved,
                              std::string* replaced)
{
    std::lock_guard<std::mutex> hold(lock);
    auto unnamed = unnamedRemovals.find(roomid);
    // Once removed, only a named notice following an unnamed one passes: unnamed "a" is told,
    // named "b" replaces it, and a further named "c" finds no entry and is dropped.
    if (storedRemoved && (!named || unnamed == unnamedRemovals.end()))
        return false;
    if (unnamed != unnamedRemovals.end()) {
        if (replaced)
            *replaced = unnamed->second;
        unnamedRemovals.erase(unnamed);
    }
    if (!named)
        unnamedRemovals[roomid] = msgid;
    return true;
}
