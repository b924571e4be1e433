#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <vector>

#include "engine/ContactCaches.h"
#include "ui/contacts/logic/ContactRecords.h"
#include "ui/contacts/logic/PinyinIndex.h"
#include "ui/shell/logic/AvatarCache.h"

// The child groups and the members directly in one group.
struct OrgGroupContent {
    std::list<CmsGroupInfo> groups;
    std::list<CmsMemberInfoEx> members;
};

// The windows' copy of the organisation tree and the friend list, taken once
// per sign-in from the engine, with the local search's index and the row
// records by id so that a new picture reaches every row of a person. The
// members are the engine's shared records, which never change, so the copy
// is a snapshot of the sign-in; the rows and the search entries point at
// them, and a group's members are copied out only for a caller that asks
// for its content. One exists (Singleton) until the main panel goes; it
// owns every record it hands out, so rows must go before it. GUI thread
// only.
class OrgDataCache : public AvatarListener {
public:
    OrgDataCache();
    ~OrgDataCache() override;
    OrgDataCache(const OrgDataCache&) = delete;
    OrgDataCache& operator=(const OrgDataCache&) = delete;

    // Once: the organisations and the whole tree of each, every member
    // indexed. Finishes a load begun in slices at once.
    void loadOrganisations();
    // The same load in slices of about `slice` each, run from the window
    // thread's event loop so that it answers input meanwhile; `loaded` runs
    // (unless `receiver` has gone) once all is loaded, at once when it
    // already is. Until then the tree and the index hold part of it.
    void loadOrganisationsInSlices(QObject* receiver, std::function<void()> loaded,
                                   std::chrono::microseconds slice = std::chrono::milliseconds(8));
    // Finishes a load begun in slices; nothing when none is under way.
    void finishLoading();
    bool loading() const { return !toRead.empty() || indexing; }
    bool noOrganisations() const { return orgNodes.empty(); }
    std::list<CmsOrgInfo>& orgList() { return orgs; }
    // Null for an unknown root group.
    ORGNODESTRUCT* orgNode(unsigned rootGrpid);
    // An unknown group gets an empty content. The first ask of a group
    // copies its members out of the shared records.
    OrgGroupContent& groupContent(unsigned grpid);
    // What the trees' rows point at, without copies: a group's child groups
    // and its members' records in cache order; an unknown group has none.
    std::list<CmsGroupInfo>& childGroups(unsigned grpid) { return contents[grpid].content.groups; }
    const std::vector<SharedMemberInfo>& groupMembers(unsigned grpid) { return contents[grpid].records; }
    GRPNODESTRUCT* newGroupNode(CmsGroupInfo* group, int level);
    MEMBNODESTRUCT* newMemberNode(const CmsMemberInfoEx* member, int level);

    // Once: the friends, each indexed.
    void loadFriends();
    std::list<RosterInfo>& friendList() { return friends; }
    // The uid's record, made when missing, pointing at `roster` and `item`.
    FRIENDITEMSTRUCT* addFriendItem(RosterInfo* roster, QTreeWidgetItem* item);
    // A friend who arrived after the load, indexed for the search at once.
    RosterInfo* appendFriend(const RosterInfo& roster);
    FRIENDITEMSTRUCT* friendItem(int uid) const;
    bool hasFriendItems() const { return !friendItems.empty(); }
    // The caller owns the record afterwards; null when absent.
    FRIENDITEMSTRUCT* takeFriendItem(int uid);
    // Someone who is no friend any more leaves the friend list and the
    // search. The entry lives on until the cache goes, for the rows and
    // pickers that may still point at it.
    void forgetFriend(int uid);
    // The friend's name as every other place shows it now, in his rows and
    // pickers; false when no friend of the uid was named otherwise.
    bool followFriendName(int uid, const std::string& name);

    PinyinIndex& pinyinIndex() { return index; }

    // A person's new picture reaches the friend's record and the member rows.
    void updateAvatar(int uid, QImage* image) override;

private:
    struct PendingGroup {
        unsigned orgid;
        unsigned grpid;
    };
    // One group read from the engine: its members' shared records, and
    // the content handed out, whose members are copied on the first ask.
    struct HeldGroup {
        OrgGroupContent content;
        std::vector<SharedMemberInfo> records;
        bool copied = false;
    };
    struct Waiter {
        QPointer<QObject> receiver;
        std::function<void()> loaded;
    };
    void beginLoading();
    // Reads and indexes until `until`; true once everything is loaded.
    bool loadUntil(std::chrono::steady_clock::time_point until);
    void scheduleSlice(int delayMs = 0);
    static constexpr int kMembersPollMs = 10;
    void tellWaiters();

    std::list<CmsOrgInfo> orgs;
    std::map<std::int64_t, std::unique_ptr<ORGNODESTRUCT>> orgNodes;
    std::map<std::int64_t, std::list<std::unique_ptr<MEMBNODESTRUCT>>> memberNodes;
    std::map<std::int64_t, std::list<std::unique_ptr<MEMBNODESTRUCT>>> invitedNodes;
    std::list<std::unique_ptr<GRPNODESTRUCT>> groupNodes;
    std::map<std::int64_t, HeldGroup> contents;
    std::list<RosterInfo> friends;
    std::list<RosterInfo> formerFriends;
    std::map<std::int64_t, FRIENDITEMSTRUCT*> friendItems;
    PinyinIndex index;

    // The load under way: groups still to read, last first, so they are read
    // and indexed in the order of a walk down the tree (which decides, for a
    // person in two groups, which entry the index keeps); and the group whose
    // members are being indexed, from nextMember on.
    std::vector<PendingGroup> toRead;
    const HeldGroup* indexing = nullptr;
    size_t nextMember = 0;
    std::chrono::microseconds sliceLength{8000};
    bool sliceScheduled = false;
    std::vector<Waiter> waiters;
    // Owns the queued slices: they go with the cache.
    QObject sliceOwner;
};
