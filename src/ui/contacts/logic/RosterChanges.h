#pragma once

#include <list>
#include <string>
#include <vector>

#include "engine/RosterChange.h"
#include "ui/contacts/logic/ContactRecords.h"

class OrgDataCache;

// The rows of the friend tree that roster changes move. The tree widget
// makes and removes the rows; applyRosterChanges decides which and where.
class FriendRows {
public:
    virtual ~FriendRows() = default;
    // Reads the friends into the contacts data cache and gives each a row.
    virtual void fillFriends() = 0;
    // The pending request from `uid` goes with its row; nothing when none.
    virtual void removeRequest(const std::string& uid) = 0;
    // The friends under "我的好友", top to bottom.
    virtual std::vector<const FRIENDITEMSTRUCT*> friendRows() const = 0;
    // A row for `record` at `index` under "我的好友", and one under
    // "星标好友" when the friend is starred.
    virtual void insertFriend(int index, FRIENDITEMSTRUCT* record) = 0;
    // Every row that carries `record` goes; the record is deleted after.
    virtual void removeFriend(const FRIENDITEMSTRUCT* record) = 0;
    // A friend's details changed: the rows paint again.
    virtual void refresh() = 0;
};

// Where a new friend's row goes under "我的好友": before the first unstarred
// friend whose full pinyin sorts after the new one's, else last; -1 when a
// row of the friend is there already.
int newFriendRowIndex(const std::vector<const FRIENDITEMSTRUCT*>& rows, const RosterInfo& roster);

// Applies one roster change event's changes in list order (1 added, 2
// removed, 3 modified) to the contacts data cache and the rows. While the
// cache holds no friend record yet, the friends are filled in instead, and
// of the changes only the added friends' requests go.
void applyRosterChanges(const std::list<RosterChange>& changes, OrgDataCache& cache, FriendRows& rows);
