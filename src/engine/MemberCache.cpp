/*
 * Keeps one vector of shared records and two sorted indexes that refer to it by position, so the
 * three must change together under the lock. Whole-list changes swap or rebuild all of them; edits
 * of single members swap a record in its slot and leave the indexes valid. Uses of the cache pass
 * through LoadGate, which blocks while a load runs; the few that lock the inner mutex directly do
 * so because waiting there would deadlock or stall them. Large lists are built before locking and
 * old ones freed after it where possible.
 */
#include "engine/MemberCache.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>

#include "records/RoomUserOf.h"

using Guard = std::lock_guard<MemberCache::LoadGate>;

void MemberCache::LoadGate::lock()
{
    std::unique_lock<std::recursive_mutex> held(mutex);
    // Nobody holds the gate while a load is under way (BeginLoad waits for
    // it like any other use), so the wait never leaves an outer lock held.
    loaded.wait(held, [this] { return !loading; });
    // Gives up ownership without unlocking: the mutex stays held until LoadGate::unlock. Otherwise
    // the destructor of `held` would unlock it on return.
    held.release();
}

namespace {

SharedMemberInfo Shared(const CmsMemberInfoEx& member)
{
    return std::make_shared<const CmsMemberInfoEx>(member);
}

// The list's records moved into shared ones; the list is left empty.
std::vector<SharedMemberInfo> SharedRecords(std::list<CmsMemberInfoEx>& list)
{
    std::vector<SharedMemberInfo> records;
    records.reserve(list.size());
    for (CmsMemberInfoEx& member : list)
        records.push_back(std::make_shared<const CmsMemberInfoEx>(std::move(member)));
    list.clear();
    return records;
}

}  // namespace

void MemberCache::ClearMemberList()
{
    // Declared before the guard and so destroyed after it: the old records are freed with the lock
    // already released.
    std::vector<SharedMemberInfo> old;
    Guard guard(mutex);
    old.swap(members);
    ReindexMembersLocked();
}

void MemberCache::SetMemberList(const std::list<CmsMemberInfoEx>& list)
{
    std::vector<SharedMemberInfo> fresh;
    fresh.reserve(list.size());
    for (const CmsMemberInfoEx& member : list)
        fresh.push_back(Shared(member));
    Guard guard(mutex);
    // The old records go after the lock.
    members.swap(fresh);
    ReindexMembersLocked();
}

void MemberCache::SetMemberList(std::list<CmsMemberInfoEx>&& list)
{
    std::vector<SharedMemberInfo> fresh = SharedRecords(list);
    Guard guard(mutex);
    members.swap(fresh);
    ReindexMembersLocked();
}

void MemberCache::GetMemberList(std::list<CmsMemberInfoEx>& out)
{
    // Filled under the lock but swapped in after it, so freeing what `out` held before does not
    // keep others waiting.
    std::list<CmsMemberInfoEx> copies;
    {
        Guard guard(mutex);
        for (const SharedMemberInfo& member : members)
            copies.push_back(*member);
    }
    out.swap(copies);
}

void MemberCache::BeginLoad()
{
    // The gate makes a second load wait here until the first has ended. Each BeginLoad needs its
    // EndLoad, even for a failed load, or every gated call waits forever.
    Guard guard(mutex);
    mutex.loading = true;
}

void MemberCache::EndLoad(std::list<CmsMemberInfoEx>&& list)
{
    // Records and indexes made before the lock, so readers wait only for the swap.
    Prepared fresh = Prepare(std::move(list));
    {
        // The inner mutex, not the gate: the gate would wait for `loading` to turn false, which
        // happens only below.
        std::lock_guard<std::recursive_mutex> guard(mutex.mutex);
        if (!dropLoad) {
            members.swap(fresh.members);
            membersByUid.swap(fresh.byUid);
            membersByGroup.swap(fresh.byGroup);
        }
        // Reset whether or not the list was dropped, so that the next load is kept. `fresh` now
        // holds either the replaced list or the dropped one, and is freed on return, after the
        // waiting threads are woken.
        dropLoad = false;
        mutex.loading = false;
    }
    mutex.loaded.notify_all();
}

void MemberCache::ReadMemberList(const std::function<void(const std::vector<SharedMemberInfo>&)>& read)
{
    // The lock is recursive, so `read` may query the cache, but it must not change the list while
    // it walks the vector it was given.
    Guard guard(mutex);
    read(members);
}

bool MemberCache::Loaded()
{
    // Not under the mutex: the load's last step, the index, holds it a while.
    return !mutex.loading;
}

void MemberCache::ReindexMembersLocked()
{
    Index(members, membersByUid, membersByGroup);
}

void MemberCache::Index(const std::vector<SharedMemberInfo>& list, std::vector<UidEntry>& byUid,
                        std::vector<GroupEntry>& byGroup)
{
    byUid.clear();
    byGroup.clear();
    byUid.reserve(list.size());
    byGroup.reserve(list.size());
    // For uids 7, 3, 7 in cache order, `byUid` becomes (3,1), (7,0), (7,2) once sorted. The
    // position breaks ties, which keeps a person's entries in cache order although std::sort is
    // not stable.
    for (Position at = 0; at < list.size(); ++at) {
        const CmsMemberInfoEx& member = *list[at];
        byUid.emplace_back(member.uid, at);
        byGroup.push_back({member.orgid, member.grpid, at});
    }
    std::sort(byUid.begin(), byUid.end());
    std::sort(byGroup.begin(), byGroup.end(), [](const GroupEntry& a, const GroupEntry& b) {
        return std::tie(a.orgid, a.grpid, a.at) < std::tie(b.orgid, b.grpid, b.at);
    });
    // The vectors may be reused from a larger list; this lets go of the spare capacity.
    byUid.shrink_to_fit();
    byGroup.shrink_to_fit();
}

MemberCache::Prepared MemberCache::Prepare(std::list<CmsMemberInfoEx>&& list)
{
    Prepared prepared;
    prepared.members = SharedRecords(list);
    Index(prepared.members, prepared.byUid, prepared.byGroup);
    return prepared;
}

namespace {

// The people whose first entry's name differs between the two lists, each
// index sorted by uid with a person's entries in cache order.
template <class UidEntries, class Records>
void NameChanges(const UidEntries& before, const Records& beforeRecords, const UidEntries& after,
                 const Records& afterRecords, std::vector<MemberCache::NameChange>& out)
{
    // Walks both indexes side by side, taking the smaller uid still ahead at each turn. With uids
    // 3, 7 before and 7, 9 after, 3 is reported as gone (`wasListed` true), 7 only if its shown
    // name differs, and 9 as new (`wasListed` false).
    auto was = before.begin();
    auto now = after.begin();
    while (was != before.end() || now != after.end()) {
        const bool hadOne = was != before.end() && (now == after.end() || was->first <= now->first);
        const bool hasOne = now != after.end() && (was == before.end() || now->first <= was->first);
        const unsigned uid = hadOne ? was->first : now->first;
        // The order of the tests matters: the names are read only when both sides have the uid, so
        // neither iterator is dereferenced at its end.
        if (!hadOne || !hasOne ||
            MemberShownName(*beforeRecords[was->second]) != MemberShownName(*afterRecords[now->second]))
            out.push_back({uid, hadOne});
        // Only the first entry counts for the name, so the person's other entries are passed over
        // on both sides.
        while (was != before.end() && was->first == uid)
            ++was;
        while (now != after.end() && now->first == uid)
            ++now;
    }
}

}  // namespace

void MemberCache::Install(Prepared& prepared, std::vector<NameChange>* renamed)
{
    Guard guard(mutex);
    // Compared before the swaps, while the members still hold the old list. The result is appended
    // to `renamed`, which is not cleared first.
    if (renamed)
        NameChanges(membersByUid, members, prepared.byUid, prepared.members, *renamed);
    members.swap(prepared.members);
    membersByUid.swap(prepared.byUid);
    membersByGroup.swap(prepared.byGroup);
}

MemberCache::Prepared MemberCache::TakeMemberList()
{
    Prepared taken;
    // The mutex alone: the gate would wait for the whole load.
    std::lock_guard<std::recursive_mutex> guard(mutex.mutex);
    // `loading` stays true, so gated callers go on waiting until EndLoad and then find the cache
    // empty rather than filled with the dropped list.
    if (mutex.loading)
        dropLoad = true;
    taken.members.swap(members);
    taken.byUid.swap(membersByUid);
    taken.byGroup.swap(membersByGroup);
    return taken;
}

std::pair<const MemberCache::UidEntry*, const MemberCache::UidEntry*> MemberCache::UidRangeLocked(unsigned uid) const
{
    // With the index (3,1), (7,0), (7,2), uid 7 yields the last two entries and uid 5 an empty
    // range, both pointers equal. The pointers hold only until the index is next rebuilt or
    // swapped, so they must not be kept past the lock.
    const UidEntry* begin = membersByUid.data();
    const UidEntry* end = begin + membersByUid.size();
    const UidEntry* first =
        std::lower_bound(begin, end, uid, [](const UidEntry& e, unsigned key) { return e.first < key; });
    const UidEntry* last =
        std::upper_bound(first, end, uid, [](unsigned key, const UidEntry& e) { return key < e.first; });
    return {first, last};
}

std::pair<const MemberCache::GroupEntry*, const MemberCache::GroupEntry*> MemberCache::GroupRangeLocked(
    unsigned orgid, unsigned grpid) const
{
    // The key leaves out `at`, so all positions of the group compare equal to it and fall within
    // the range.
    const GroupKey key(orgid, grpid);
    const GroupEntry* begin = membersByGroup.data();
    const GroupEntry* end = begin + membersByGroup.size();
    const GroupEntry* first = std::lower_bound(
        begin, end, key, [](const GroupEntry& e, const GroupKey& k) { return GroupKey(e.orgid, e.grpid) < k; });
    const GroupEntry* last = std::upper_bound(
        first, end, key, [](const GroupKey& k, const GroupEntry& e) { return k < GroupKey(e.orgid, e.grpid); });
    return {first, last};
}

bool MemberCache::ReadFirstMember(unsigned uid, const std::function<void(const CmsMemberInfoEx&)>& read)
{
    Guard guard(mutex);
    const auto range = UidRangeLocked(uid);
    if (range.first == range.second)
        return false;
    // The reader may change the cache: the record is held for it.
    const SharedMemberInfo member = members[range.first->second];
    read(*member);
    return true;
}

bool MemberCache::ReadFirstLoadedMember(unsigned uid, const std::function<void(const CmsMemberInfoEx&)>& read)
{
    // The mutex alone: the gate's lock would wait for the load.
    std::lock_guard<std::recursive_mutex> held(mutex.mutex);
    if (mutex.loading)
        return false;
    // The gate taken inside cannot block: BeginLoad needs the mutex held here, so `loading` stays
    // false until this returns.
    return ReadFirstMember(uid, read);
}

void MemberCache::AppendGroupMembers(unsigned orgid, unsigned grpid, std::list<CmsMemberInfoEx>& out, int skipInvited)
{
    Guard guard(mutex);
    // Nothing is filtered by uid: a person cached twice in the group is appended twice. Only a
    // `skipInvited` of exactly 1 leaves invited entries out.
    const auto range = GroupRangeLocked(orgid, grpid);
    for (auto it = range.first; it != range.second; ++it) {
        const CmsMemberInfoEx& member = *members[it->at];
        if (!(skipInvited == 1 && member.invitedtag == 1))
            out.push_back(member);
    }
}

void MemberCache::AppendGroupRecords(unsigned orgid, unsigned grpid, std::vector<SharedMemberInfo>& out,
                                     int skipInvited)
{
    Guard guard(mutex);
    const auto range = GroupRangeLocked(orgid, grpid);
    // Room for the whole range, an upper bound when invited entries are skipped.
    out.reserve(out.size() + static_cast<size_t>(range.second - range.first));
    for (auto it = range.first; it != range.second; ++it) {
        const SharedMemberInfo& member = members[it->at];
        if (!(skipInvited == 1 && member->invitedtag == 1))
            out.push_back(member);
    }
}

void MemberCache::AppendMembersOfGroups(unsigned orgid, const std::vector<unsigned>& grpids,
                                        std::list<CmsMemberInfoEx>& out, std::set<int>& taken, int skipInvited)
{
    Guard guard(mutex);
    for (unsigned grpid : grpids) {
        const auto range = GroupRangeLocked(orgid, grpid);
        for (auto it = range.first; it != range.second; ++it) {
            const CmsMemberInfoEx& member = *members[it->at];
            // Tested before the uid goes into `taken`, so an invited entry does not hide the same
            // person's ordinary entry in a later group.
            if (skipInvited == 1 && member.invitedtag == 1)
                continue;
            if (taken.insert(static_cast<int>(member.uid)).second)
                out.push_back(member);
        }
    }
}

void MemberCache::AppendOrgMembers(int orgid, std::list<CmsMemberInfoEx>& out, int skipInvited)
{
    Guard guard(mutex);
    std::set<unsigned> seen;
    // Walks the whole list, because the group index would give the members group by group instead
    // of in cache order. Invited entries are skipped before `seen` is touched, so a later ordinary
    // entry of the person still counts.
    for (const SharedMemberInfo& entry : members) {
        const CmsMemberInfoEx& member = *entry;
        if (member.orgid != static_cast<unsigned>(orgid) || (skipInvited == 1 && member.invitedtag == 1))
            continue;
        if (seen.insert(member.uid).second)
            out.push_back(member);
    }
}

void MemberCache::AppendOrgMembersWithMember(int orgid, int uid, std::list<CmsMemberInfoEx>& out,
                                             CmsMemberInfoEx& member)
{
    Guard guard(mutex);
    std::set<unsigned> seen;
    for (const SharedMemberInfo& shared : members) {
        const CmsMemberInfoEx& entry = *shared;
        if (entry.orgid != static_cast<unsigned>(orgid))
            continue;
        if (seen.insert(entry.uid).second)
            out.push_back(entry);
        // Assigned at every match, so `member` ends up with the person's last entry in the
        // organisation while `out` gets the first. It is left as it was when there is no match.
        if (entry.uid == static_cast<unsigned>(uid))
            member = entry;
    }
}

bool MemberCache::FindOrgMember(int orgid, int uid, bool skipInvited, CmsMemberInfoEx& out)
{
    Guard guard(mutex);
    const CmsMemberInfoEx* member = FirstEntryLocked(static_cast<unsigned>(uid), [&](const CmsMemberInfoEx& m) {
        return m.orgid == static_cast<unsigned>(orgid) && !(skipInvited && m.invitedtag == 1);
    });
    // Copied while the lock is held, since the pointer does not keep the record alive. `out` is
    // unchanged when nothing is found.
    if (member)
        out = *member;
    return member != nullptr;
}

std::list<std::string> MemberCache::ShownNamesOf(unsigned orgid, const std::vector<int>& uids)
{
    std::list<std::string> names;
    Guard guard(mutex);
    // A uid without a matching entry adds nothing, so the result can be shorter than `uids` and
    // need not line up with it; a repeated uid repeats its name.
    for (int uid : uids) {
        const CmsMemberInfoEx* member = FirstEntryLocked(static_cast<unsigned>(uid), [&](const CmsMemberInfoEx& m) {
            return m.orgid == orgid && m.invitedtag != 1;
        });
        if (member)
            names.push_back(MemberShownName(*member));
    }
    return names;
}

bool MemberCache::FindGroupMember(int orgid, int grpid, int uid, CmsMemberInfoEx& out)
{
    Guard guard(mutex);
    // Searched through the uid index, as one person's entries are normally far fewer than a
    // group's. Invited entries match too.
    const CmsMemberInfoEx* member = FirstEntryLocked(static_cast<unsigned>(uid), [&](const CmsMemberInfoEx& m) {
        return m.orgid == static_cast<unsigned>(orgid) && m.grpid == static_cast<unsigned>(grpid);
    });
    if (member)
        out = *member;
    return member != nullptr;
}

void MemberCache::MergeMemberList(const std::set<unsigned>& orgids, std::list<CmsMemberInfoEx>& list)
{
    std::vector<SharedMemberInfo> fresh;
    fresh.reserve(list.size());
    for (const CmsMemberInfoEx& member : list)
        fresh.push_back(Shared(member));
    std::list<CmsMemberInfoEx> merged;
    std::vector<SharedMemberInfo> gone;
    {
        Guard guard(mutex);
        // Entries of the listed organisations go to the tail and the rest keep their order. With
        // cached organisations 1, 2, 1 and `orgids` {1}, the entry of 2 stays and the new entries
        // follow it. `list` is not checked against `orgids`.
        const auto kept = std::stable_partition(members.begin(), members.end(), [&](const SharedMemberInfo& member) {
            return orgids.count(member->orgid) == 0;
        });
        // Moved out before the erase, so the replaced records are freed when `gone` ends, after
        // the lock.
        gone.assign(std::make_move_iterator(kept), std::make_move_iterator(members.end()));
        members.erase(kept, members.end());
        members.insert(members.end(), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
        ReindexMembersLocked();
        for (const SharedMemberInfo& member : members)
            merged.push_back(*member);
    }
    // `list` goes in with the new members and comes out as the complete merged cache.
    list.swap(merged);
}

void MemberCache::MergedMemberList(const std::set<unsigned>& orgids, std::list<CmsMemberInfoEx>& list)
{
    // Only the records are taken under the lock: they are copied after it.
    std::vector<SharedMemberInfo> kept;
    {
        Guard guard(mutex);
        kept.reserve(members.size());
        for (const SharedMemberInfo& member : members)
            if (orgids.count(member->orgid) == 0)
                kept.push_back(member);
    }
    // Copying without the lock works because a cached record is never edited in place: changes put
    // a new one in its slot, and `kept` holds the old one.
    std::list<CmsMemberInfoEx> merged;
    for (const SharedMemberInfo& member : kept)
        merged.push_back(*member);
    // Relinks the nodes of `list` instead of copying its members.
    merged.splice(merged.end(), list);
    list.swap(merged);
}

void MemberCache::RemoveOrgMembers(int orgid)
{
    // Outlives the guard, so the removed records are freed after the unlock.
    std::vector<SharedMemberInfo> gone;
    Guard guard(mutex);
    const auto kept = std::stable_partition(members.begin(), members.end(), [&](const SharedMemberInfo& member) {
        return member->orgid != static_cast<unsigned>(orgid);
    });
    gone.assign(std::make_move_iterator(kept), std::make_move_iterator(members.end()));
    members.erase(kept, members.end());
    ReindexMembersLocked();
}

void MemberCache::SetRealNames(const std::map<unsigned, std::string>& names)
{
    Guard guard(mutex);
    // No reindex is needed, as uid, orgid, grpid and position stay the same. Entries whose name
    // already matches keep their record, so holders of it still share the cache's own.
    for (SharedMemberInfo& member : members) {
        const auto found = names.find(member->uid);
        if (found == names.end() || member->udata_realname == found->second)
            continue;
        auto changed = std::make_shared<CmsMemberInfoEx>(*member);
        changed->udata_realname = found->second;
        member = std::move(changed);
    }
}

void MemberCache::ApplyMemberInfo(const CmsMemberInfo& info, const std::string& full, const std::string& initials)
{
    Guard guard(mutex);
    // Covers each entry the person has in this organisation, one per group for instance. The
    // fields are overwritten unconditionally, so `info` must be complete: an empty email here
    // empties the cached one.
    ReplaceEntriesLocked(
        info.uid, [&](const CmsMemberInfoEx& member) { return member.orgid == info.orgid; },
        [&](CmsMemberInfoEx& member) {
            member.name = info.name;
            member.pyq_name = full;
            member.pyf_name = initials;
            member.position = info.position;
            member.email = info.email;
            member.telphone = info.telphone;
            member.sex = info.sex;
            member.open_mobile = info.open_mobile;
        });
}

void MemberCache::SetCachedMemberName(int orgid, int uid, const std::string& name)
{
    Guard guard(mutex);
    // The copy carries the other fields over unchanged. An unknown uid gives an empty range and
    // nothing happens.
    ReplaceEntriesLocked(
        static_cast<unsigned>(uid),
        [&](const CmsMemberInfoEx& member) { return member.orgid == static_cast<unsigned>(orgid); },
        [&](CmsMemberInfoEx& member) { member.name = name; });
}

void MemberCache::ApplyMemberChanges(const CmsMemberInfo& info)
{
    Guard guard(mutex);
    // Unlike ApplyMemberInfo this takes only the flagged fields, so `info` may be partly filled.
    ReplaceEntriesLocked(
        info.uid, [&](const CmsMemberInfoEx& member) { return member.orgid == info.orgid; },
        [&](CmsMemberInfoEx& member) {
            if (info.nameChanged)
                member.name = info.name;
            if (info.emailChanged)
                member.email = info.email;
            if (info.telphoneChanged)
                member.telphone = info.telphone;
        });
}

void MemberCache::ApplyOwnProfileToMembers(unsigned uid, const UserInfoMask& flags, const UserInfo& info)
{
    Guard guard(mutex);
    // Applies in every organisation, since the profile belongs to the person. The display name
    // goes into `udata_realname`; the `name` of each entry stays.
    ReplaceEntriesLocked(
        uid, [](const CmsMemberInfoEx&) { return true; },
        [&](CmsMemberInfoEx& member) {
            if (flags.realname)
                member.udata_realname = info.displayName;
            if (flags.email)
                member.email = info.email;
            // atoi turns "1" into 1, and an empty or non-numeric text into 0.
            if (flags.sex)
                member.sex = std::atoi(info.sex.c_str());
            if (flags.telphone)
                member.telphone = info.tel;
        });
}
