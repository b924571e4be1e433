#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "records/CmsMemberInfo.h"
#include "records/CmsMemberInfoEx.h"
#include "records/UserInfo.h"
#include "records/UserInfoMask.h"

// The cached members of every organisation, in cache order, with indexes by
// uid and by (orgid, grpid) of positions in the list, under the list's own
// lock: a query of one group or one person visits only its entries, which an
// organisation of tens of thousands of members needs. Every change of the
// list's entries or of their ids rebuilds the indexes. The entries are shared
// records (the windows' tree holds the same ones), so a change of a member
// puts a changed copy in its place under the lock and whoever holds the old
// record keeps reading it unchanged. Queries hand out copies, or the shared
// records to a caller that keeps them; avatars are the caller's to fill.
class MemberCache {
public:
    void ClearMemberList();
    void SetMemberList(const std::list<CmsMemberInfoEx>& list);
    // Moves the entries of `list` into the cache; `list` is left empty.
    void SetMemberList(std::list<CmsMemberInfoEx>&& list);
    void GetMemberList(std::list<CmsMemberInfoEx>& out);

    // A load of the whole list under way (sign-in reads it beside the chat
    // sign-in): from BeginLoad until EndLoad every other use of the cache
    // waits for it, so nobody reads or edits the list before it is complete.
    void BeginLoad();
    // The loaded list; its records are moved into the cache and `list` is
    // left empty.
    void EndLoad(std::list<CmsMemberInfoEx>&& list);
    // Whether no load is under way, without waiting: the window thread asks
    // before reading, so that it is never held by a load.
    bool Loaded();
    // Calls `read` under the lock with the whole list, not copied.
    void ReadMemberList(const std::function<void(const std::vector<SharedMemberInfo>&)>& read);

    // Calls `read` under the lock with the first cached member of that uid
    // in cache order; false (not called) when there is none.
    bool ReadFirstMember(unsigned uid, const std::function<void(const CmsMemberInfoEx&)>& read);
    // The same without waiting for a load under way: false (not called)
    // until it is in. For a reader the load must not hold, the window thread's.
    bool ReadFirstLoadedMember(unsigned uid, const std::function<void(const CmsMemberInfoEx&)>& read);
    // Appends the members of (orgid, grpid) in cache order.
    void AppendGroupMembers(unsigned orgid, unsigned grpid, std::list<CmsMemberInfoEx>& out, int skipInvited);
    // The same as the shared records themselves.
    void AppendGroupRecords(unsigned orgid, unsigned grpid, std::vector<SharedMemberInfo>& out, int skipInvited);
    // Appends the members of the groups in the order given, each uid once
    // (`taken` holds the uids already out).
    void AppendMembersOfGroups(unsigned orgid, const std::vector<unsigned>& grpids, std::list<CmsMemberInfoEx>& out,
                               std::set<int>& taken, int skipInvited);
    // Appends the members of the organisation, each uid once, in cache order.
    void AppendOrgMembers(int orgid, std::list<CmsMemberInfoEx>& out, int skipInvited);
    void AppendOrgMembersWithMember(int orgid, int uid, std::list<CmsMemberInfoEx>& out, CmsMemberInfoEx& member);
    // The first cached entry of that uid in the organisation.
    bool FindOrgMember(int orgid, int uid, bool skipInvited, CmsMemberInfoEx& out);
    // The names (MemberShownName) of the first non-invited entry in the
    // organisation of each uid, in the order of the uids.
    std::list<std::string> ShownNamesOf(unsigned orgid, const std::vector<int>& uids);
    bool FindGroupMember(int orgid, int grpid, int uid, CmsMemberInfoEx& out);

    void MergeMemberList(const std::set<unsigned>& orgids, std::list<CmsMemberInfoEx>& list);
    // The list MergeMemberList would leave, the cache unchanged: the cached
    // members of other organisations, in cache order, then those of `list`.
    void MergedMemberList(const std::set<unsigned>& orgids, std::list<CmsMemberInfoEx>& list);

    // A whole list made ready away from the lock, records and indexes, so
    // that putting it in place holds the lock for a moment only.
    class Prepared;
    static Prepared Prepare(std::list<CmsMemberInfoEx>&& list);
    // A person whose name (MemberShownName of his first entry) the list put
    // in place changed; `wasListed`: he had an entry before.
    struct NameChange {
        unsigned uid = 0;
        bool wasListed = false;
    };
    // Puts the prepared list in the cache's place; `prepared` is left with
    // the list it replaced, which its holder frees when it suits. `renamed`
    // (may be null) gets each person the change names otherwise, in uid order.
    void Install(Prepared& prepared, std::vector<NameChange>* renamed = nullptr);
    // The whole list and its indexes taken out at once; the cache is left
    // empty. It does not wait for a load under way, which then drops what it
    // read instead of putting it in place (the list was of an account that
    // is no longer signed in).
    Prepared TakeMemberList();
    void RemoveOrgMembers(int orgid);
    // Every member of a uid of the map takes its name as real name.
    void SetRealNames(const std::map<unsigned, std::string>& names);
    void ApplyMemberInfo(const CmsMemberInfo& info, const std::string& full, const std::string& initials);
    void SetCachedMemberName(int orgid, int uid, const std::string& name);
    void ApplyMemberChanges(const CmsMemberInfo& info);
    void ApplyOwnProfileToMembers(unsigned uid, const UserInfoMask& flags, const UserInfo& info);

    // The list's mutex, whose lock also waits out a load under way.
    // Recursive: `ReadFirstMember`'s reader may ask the cache again.
    class LoadGate {
    public:
        void lock();
        void unlock() { mutex.unlock(); }
        // The mutex alone: the load's own steps.
        std::recursive_mutex mutex;
        std::condition_variable_any loaded;
        // Written under the mutex; read without it by Loaded().
        std::atomic<bool> loading{false};
    };

private:
    using Position = std::uint32_t;
    using GroupKey = std::pair<unsigned, unsigned>;
    // (uid, position): sorted, a person's entries lie together in cache order.
    using UidEntry = std::pair<unsigned, Position>;
    // A group's entry in the group index; sorted by (orgid, grpid, at).
    struct GroupEntry {
        unsigned orgid;
        unsigned grpid;
        Position at;
    };

    void ReindexMembersLocked();
    static void Index(const std::vector<SharedMemberInfo>& list, std::vector<UidEntry>& byUid,
                      std::vector<GroupEntry>& byGroup);
    // The positions of the entries of that uid, in cache order.
    std::pair<const UidEntry*, const UidEntry*> UidRangeLocked(unsigned uid) const;
    std::pair<const GroupEntry*, const GroupEntry*> GroupRangeLocked(unsigned orgid, unsigned grpid) const;
    // The first cached entry of the person that `match` takes, or null. With
    // the mutex held.
    template <class Match>
    const CmsMemberInfoEx* FirstEntryLocked(unsigned uid, Match match) const
    {
        const auto range = UidRangeLocked(uid);
        for (auto it = range.first; it != range.second; ++it)
            if (match(*members[it->second]))
                return members[it->second].get();
        return nullptr;
    }
    // Puts a copy of each entry of that uid that `take` takes, changed by
    // `change`, in the entry's place.
    template <class Take, class Change>
    void ReplaceEntriesLocked(unsigned uid, Take take, Change change)
    {
        const auto range = UidRangeLocked(uid);
        for (auto it = range.first; it != range.second; ++it) {
            SharedMemberInfo& entry = members[it->second];
            if (!take(*entry))
                continue;
            auto changed = std::make_shared<CmsMemberInfoEx>(*entry);
            change(*changed);
            entry = std::move(changed);
        }
    }

    LoadGate mutex;
    // Under the mutex: the load under way was overtaken by TakeMemberList.
    bool dropLoad = false;
    std::vector<SharedMemberInfo> members;
    std::vector<UidEntry> membersByUid;
    std::vector<GroupEntry> membersByGroup;
};

class MemberCache::Prepared {
private:
    friend class MemberCache;
    std::vector<SharedMemberInfo> members;
    std::vector<UidEntry> byUid;
    std::vector<GroupEntry> byGroup;
};
