/*
 * Turns roster changes into edits of the contacts data cache and the friend rows, one by one, so
 * each change sees the result of those before it. Rows point at the cache's records, which fixes
 * the order of steps: a record exists before its row is inserted, and its rows go before it is
 * deleted.
 */
#include "ui/contacts/logic/RosterChanges.h"

#include <cstdlib>

#include "chatcore/Jid.h"
#include "ui/contacts/logic/OrgDataCache.h"

int newFriendRowIndex(const std::vector<const FRIENDITEMSTRUCT*>& rows, const RosterInfo& roster)
{
    int index = 0;
    for (; index < static_cast<int>(rows.size()); ++index) {
        const FRIENDITEMSTRUCT* other = rows[index];
        if (!other || !other->info)
            continue;
        if (other->info->uid == roster.uid)
            return -1;
        // Starred rows never stop the walk. With rows starred "z", "b" and "d", a new "c" gets
        // index 2; equal pinyin goes after the rows already there.
        if (other->info->startag != 1 && other->info->zmpyq > roster.zmpyq)
            break;
    }
    return index;
}

void applyRosterChanges(const std::list<RosterChange>& changes, OrgDataCache& cache, FriendRows& rows)
{
    if (!cache.hasFriendItems()) {
        rows.fillFriends();
        // The first friend may be an accepted request: its row goes all the same.
        for (const RosterChange& change : changes) {
            if (change.operation == 1)
                rows.removeRequest(change.roster.uid);
        }
        return;
    }
    for (const RosterChange& change : changes) {
        const int uid = static_cast<int>(chatcore::jid::uidNumber(change.roster.uid));
        if (change.operation == 1) {
            rows.removeRequest(change.roster.uid);
            const int index = newFriendRowIndex(rows.friendRows(), change.roster);
            if (index < 0)
                continue;
            // The row's record is built on the pointer the cache returns, not on the change, which
            // belongs to the caller's list.
            RosterInfo* kept = cache.appendFriend(change.roster);
            rows.insertFriend(index, cache.addFriendItem(kept, nullptr));
        } else if (change.operation == 3) {
            // Overwritten in place, so rows holding the record stay valid and need only a repaint.
            if (FRIENDITEMSTRUCT* record = cache.friendItem(uid)) {
                *record->info = change.roster;
                rows.refresh();
            }
        } else if (change.operation == 2) {
            // No longer found by the search nor offered in the room picker.
            cache.forgetFriend(uid);
            if (FRIENDITEMSTRUCT* record = cache.takeFriendItem(uid)) {
                rows.removeFriend(record);
                delete record;
            }
        }
    }
}
