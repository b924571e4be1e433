/*
 * Holds the roster and the subscription requests in two lists under one mutex. Callers get copies,
 * so nothing they hold refers into the lists after the lock is gone. Items are found by a linear
 * search on jid or uid, and an update for an unknown one changes nothing. The mutex is not
 * recursive: a method that holds it must not call another that locks it.
 */
#include "engine/RosterCache.h"

#include "chatcore/Jid.h"
#include "foundation/PathUtil.h"

namespace {

bool isFriend(const RosterInfo& item)
{
    return RosterCache::IsFriendSub(item.sub);
}

}  // namespace

using Guard = std::lock_guard<std::mutex>;

void RosterCache::ClearRosterList()
{
    Guard guard(mutex);
    roster.clear();
}

void RosterCache::ClearSubAskList()
{
    Guard guard(mutex);
    subAsks.clear();
}

// Both lists are swapped out under a single lock, so no other thread sees one emptied and the
// other still full, and no item is copied.
RosterCache::Contents RosterCache::TakeAll()
{
    Contents taken;
    Guard guard(mutex);
    taken.roster.swap(roster);
    taken.subAsks.swap(subAsks);
    return taken;
}

void RosterCache::SetRosterList(const std::list<RosterInfo>& list)
{
    Guard guard(mutex);
    roster = list;
}

void RosterCache::SetSubAskList(const std::list<SubAskData>& list)
{
    Guard guard(mutex);
    subAsks = list;
}

void RosterCache::CopyRosterList(std::list<RosterInfo>& out)
{
    Guard guard(mutex);
    out = roster;
}

void RosterCache::CopySubAskList(std::list<SubAskData>& out)
{
    Guard guard(mutex);
    out = subAsks;
}

// Appends to out without clearing it, unlike CopyRosterList, which replaces the contents.
void RosterCache::GetFriendItems(std::list<RosterInfo>& out)
{
    Guard guard(mutex);
    for (const RosterInfo& item : roster) {
        if (isFriend(item))
            out.push_back(item);
    }
}

// 0 means no friend, 1 a friend, 2 a starred friend. An item with the uid but no friend
// subscription is passed over, so even with startag 1 it gives 0.
int RosterCache::GetFriendState(const std::string& uid)
{
    Guard guard(mutex);
    for (const RosterInfo& item : roster) {
        if (item.uid == uid && isFriend(item))
            return item.startag == 1 ? 2 : 1;
    }
    return 0;
}

// One uid for each item, friend or not; repeated uids are not merged.
std::list<std::string> RosterCache::ItemUids()
{
    std::list<std::string> uids;
    Guard guard(mutex);
    for (const RosterInfo& item : roster)
        uids.push_back(item.uid);
    return uids;
}

void RosterCache::UpdateRosterAvatar(const std::string& jid, const std::string& path)
{
    Guard guard(mutex);
    for (RosterInfo& item : roster) {
        if (item.jid != jid)
            continue;
        // Deletes the replaced file, but not when the path is unchanged, as that file is the
        // current picture.
        if (!item.photourllocalstore.empty() && item.photourllocalstore != path)
            deleteFile(item.photourllocalstore);
        item.photourllocalstore = path;
        item.photostatus = 0;
        return;
    }
}

void RosterCache::UpdateRosterSignature(const std::string& jid, const std::string& signature)
{
    Guard guard(mutex);
    for (RosterInfo& item : roster) {
        if (item.jid == jid) {
            // The roster item's remark is where the signature is kept.
            item.remark = signature;
            return;
        }
    }
}

void RosterCache::SetRosterStar(const std::string& jid, int star)
{
    Guard guard(mutex);
    for (RosterInfo& item : roster) {
        if (item.jid == jid) {
            item.startag = star;
            return;
        }
    }
}

bool RosterCache::RemoveRosterItem(const std::string& jid, RosterInfo* removed)
{
    Guard guard(mutex);
    for (auto it = roster.begin(); it != roster.end(); ++it) {
        if (it->jid == jid) {
            // Moved out before the erase destroys the item; removed may be null, and stays
            // untouched when the jid is not found.
            if (removed)
                *removed = std::move(*it);
            roster.erase(it);
            return true;
        }
    }
    return false;
}

bool RosterCache::FindRosterItem(const std::string& uid, RosterInfo& out)
{
    Guard guard(mutex);
    for (const RosterInfo& item : roster) {
        if (item.uid == uid) {
            out = item;
            return true;
        }
    }
    return false;
}

bool RosterCache::FindRosterItemByJid(const std::string& jid, RosterInfo& out)
{
    Guard guard(mutex);
    for (const RosterInfo& item : roster) {
        if (item.jid == jid) {
            out = item;
            return true;
        }
    }
    return false;
}

void RosterCache::SetRosterSubscription(const std::string& jid, const std::string& sub)
{
    Guard guard(mutex);
    for (RosterInfo& item : roster) {
        if (item.jid == jid) {
            item.sub = sub;
            // Cleared together with the change, so an earlier ask does not stay beside the new
            // subscription.
            item.ask.clear();
            return;
        }
    }
}

void RosterCache::RenameRosterEntries(const std::string& uid, const std::string& name, const std::string& full,
                                      const std::string& initials)
{
    Guard guard(mutex);
    // Goes through the whole list, so every item with this uid is renamed. zmpyq and zmpyf change
    // with the name, or they would still belong to the old one.
    for (RosterInfo& item : roster) {
        if (item.uid != uid)
            continue;
        item.displayname = name;
        item.zmpyq = full;
        item.zmpyf = initials;
    }
}

void RosterCache::AddOrReplaceRosterItem(RosterInfo item, const std::string& avatarIfNew)
{
    Guard guard(mutex);
    for (RosterInfo& entry : roster) {
        if (entry.jid == item.jid) {
            // A known jid keeps its place in the list and takes the new item whole, even with an
            // empty local picture path; avatarIfNew is not used here.
            entry = item;
            return;
        }
    }
    if (item.photourllocalstore.empty())
        item.photourllocalstore = avatarIfNew;
    roster.push_back(item);
}

std::list<std::string> RosterCache::SetMobiles(const std::map<unsigned, std::string>& mobiles)
{
    std::list<std::string> missing;
    Guard guard(mutex);
    for (RosterInfo& item : roster) {
        // The map is keyed by number while items hold text, hence the conversion. Items without an
        // entry keep their mobile and are returned: if the map covers one of two items, the
        // other's uid comes back.
        const auto found = mobiles.find(chatcore::jid::uidNumber(item.uid));
        if (found != mobiles.end())
            item.mobile = found->second;
        else
            missing.push_back(item.uid);
    }
    return missing;
}

void RosterCache::ApplyBatchMobiles(const std::list<CmsMemberInfo>& answer)
{
    Guard guard(mutex);
    for (RosterInfo& entry : roster) {
        const unsigned uid = chatcore::jid::uidNumber(entry.uid);
        // No stop at the first match, so the last of several answers for one uid wins. An empty
        // mobile in the answer overwrites too; items not answered keep theirs.
        for (const CmsMemberInfo& member : answer) {
            if (member.uid == uid)
                entry.mobile = member.mobile;
        }
    }
}
