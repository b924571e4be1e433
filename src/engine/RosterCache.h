#pragma once

#include <list>
#include <map>
#include <mutex>
#include <string>

#include "records/CmsMemberInfo.h"
#include "records/RosterInfo.h"
#include "records/SubAskData.h"

// The cached roster and friend requests, under one lock. Queries hand out
// copies, or read in place under the lock.
class RosterCache {
public:
    // A friend is subscribed both ways: a one-way item is what is left of a
    // request or of a friendship the other ended.
    static bool IsFriendSub(const std::string& sub) { return sub == "both"; }

    void ClearRosterList();
    void ClearSubAskList();
    // What the cache held, taken out at once; the cache is left empty.
    struct Contents {
        std::list<RosterInfo> roster;
        std::list<SubAskData> subAsks;
    };
    Contents TakeAll();
    void SetRosterList(const std::list<RosterInfo>& list);
    void SetSubAskList(const std::list<SubAskData>& list);
    void CopyRosterList(std::list<RosterInfo>& out);
    void CopySubAskList(std::list<SubAskData>& out);
    // Appends the friends in cache order.
    void GetFriendItems(std::list<RosterInfo>& out);
    // 0 when the uid is no friend, 2 for a starred friend, else 1; the first
    // item of the uid that is a friend answers.
    int GetFriendState(const std::string& uid);
    // The uids of the items in cache order.
    std::list<std::string> ItemUids();

    void UpdateRosterAvatar(const std::string& jid, const std::string& path);
    void UpdateRosterSignature(const std::string& jid, const std::string& signature);
    void SetRosterStar(const std::string& jid, int star);
    // Erases the first item of that jid; false when there is none. `removed`
    // (may be null) gets the item.
    bool RemoveRosterItem(const std::string& jid, RosterInfo* removed = nullptr);
    bool FindRosterItemByJid(const std::string& jid, RosterInfo& out);
    bool FindRosterItem(const std::string& uid, RosterInfo& out);
    void SetRosterSubscription(const std::string& jid, const std::string& sub);
    void RenameRosterEntries(const std::string& uid, const std::string& name, const std::string& full,
                             const std::string& initials);
    // An item of the same jid is replaced by `item`; otherwise `item` is
    // appended, with `avatarIfNew` as its avatar when it names none.
    void AddOrReplaceRosterItem(RosterInfo item, const std::string& avatarIfNew);
    // Each item whose uid the map holds takes that mobile; the uids of the
    // others are returned in cache order.
    std::list<std::string> SetMobiles(const std::map<unsigned, std::string>& mobiles);
    void ApplyBatchMobiles(const std::list<CmsMemberInfo>& answer);

private:
    std::mutex mutex;
    std::list<RosterInfo> roster;
    std::list<SubAskData> subAsks;
};
