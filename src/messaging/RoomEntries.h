#pragma once

#include <list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "records/RoomUserInfo.h"

// Who the user is told entered his rooms, and his own removal told once.
//
// A member listed for a room enters once as far as the user knows: the first
// time after the user made the room (the people he chose) or was brought
// into it (those absent from its first member list); back after being away
// (signed out, a lost connection, a standard client's leave by presence), he
// never left. Somebody the room's stored rows do not list (new, or back after
// leaving) enters each time. A member's awaited first entry is told once,
// seen entering or present when the user's join completes, whichever comes
// first; it is no longer awaited once he leaves or is told as brought in.
//
// The user brought in: the room's first member list since then tells his own
// entry (also when it comes after a member's entry or a text, which moved
// the stored room on). His removal is told once; a refused join (naming
// nobody) may come before the notice that names who removed him, which
// then takes its place.
//
// Whether the store lists a member is the caller's to say; the rooms the
// user was brought into and the awaited entries live here, for the run of
// the program. Any thread.
class RoomEntries {
public:
    // The user was brought into the room, or back into it.
    void BroughtIn(const std::string& roomid);
    // The people the user chose for a room he just made.
    void Chosen(const std::string& roomid, const std::list<RoomUserInfo>& chosen, const std::string& ownUid);
    // A member list of the room came: whether it is the first since the user
    // was brought in (or the stored room says it is, storedBroughtIn), which
    // tells his own entry; its members not in the room are awaited then.
    bool ListSeen(const std::string& roomid, bool storedBroughtIn, const std::list<RoomUserInfo>& members,
                  const std::string& ownUid);
    // Someone was seen entering: whether his entry is told.
    bool Entered(const std::string& roomid, const std::string& uid, bool listed);
    // Someone was present when the user's join completed: whether his entry
    // is told. Until the store lists the room's members (membersStored) and
    // its first list is in, only an awaited entry is known to be new.
    bool PresentAtJoin(const std::string& roomid, const std::string& uid, bool membersStored, bool listed);
    // A member brought in while not in the room is told now, or one left:
    // his entry is no longer awaited.
    void Settled(const std::string& roomid, const std::string& uid);
    // The user left the room or was removed: no first list is due.
    void OwnLeave(const std::string& roomid);
    // The user's removal from the room: whether it is stored and told.
    // storedRemoved: the store has him removed already; named: the notice
    // names who removed him. An earlier notice naming nobody that this one
    // replaces comes back in replaced (its id), for the caller to delete.
    bool RemovalTold(const std::string& roomid, const std::string& msgid, bool named, bool storedRemoved,
                     std::string* replaced);

private:
    std::mutex lock;
    // (room id, uid) of members whose first entry is still to be told.
    std::set<std::pair<std::string, std::string>> awaited;
    // Rooms the user was brought into whose first member list has not come.
    std::set<std::string> firstListDue;
    // Rooms whose removal notice named nobody, with that notice's id.
    std::map<std::string, std::string> unnamedRemovals;
};
