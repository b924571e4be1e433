/*
 * Keeps the organisations, their groups and the group versions in memory behind one mutex, and
 * hands out copies so that callers never hold references into the lists. Beside the group list
 * runs an index from a parent group to its children, made of pointers into that list; whatever
 * changes the groups must bring the index in line before the lock is released. Directory answers
 * can be merged in place, or merged on copies and installed afterwards with the Set methods. A
 * separate flag records whether the organisation list may be used to refuse an orgid.
 */
#include "engine/OrgTreeCache.h"

#include <set>

void OrgTreeCache::ClearOrgList()
{
    std::lock_guard<std::mutex> guard(mutex);
    orgs.clear();
    // With the flag down, MayBelongToOrg accepts every orgid until MarkOrgListSynced is called
    // again.
    orgsSynced = false;
}

void OrgTreeCache::ClearGroupList()
{
    std::lock_guard<std::mutex> guard(mutex);
    groups.clear();
    ReindexGroupsLocked();
}

void OrgTreeCache::ClearGroupVersionList()
{
    std::lock_guard<std::mutex> guard(mutex);
    groupVersions.clear();
}

OrgTreeCache::Contents OrgTreeCache::TakeAll()
{
    Contents taken;
    std::lock_guard<std::mutex> guard(mutex);
    taken.orgs.swap(orgs);
    orgsSynced = false;
    // The index goes with the groups it points into.
    taken.groups.swap(groups);
    // Swapping lists moves no element, so the pointers stay good inside the taken contents. A copy
    // of the contents would not have this: its index would still point into the source's groups.
    taken.groupsByParent.swap(groupsByParent);
    taken.groupVersions.swap(groupVersions);
    return taken;
}

void OrgTreeCache::SetOrgList(const std::list<CmsOrgInfo>& list)
{
    std::lock_guard<std::mutex> guard(mutex);
    // The synced flag is left alone: installing a list does not by itself allow refusals,
    // MarkOrgListSynced does.
    orgs = list;
}

void OrgTreeCache::SetGroupList(const std::list<CmsGroupInfo>& list)
{
    std::lock_guard<std::mutex> guard(mutex);
    groups = list;
    ReindexGroupsLocked();
}

void OrgTreeCache::SetGroupVersionList(const std::list<GroupVersionInfo>& list)
{
    std::lock_guard<std::mutex> guard(mutex);
    groupVersions = list;
}

// The caller holds the mutex, which is not recursive, so locking it again here would be an error.
// A group with orgid 7, grpid 12 and pgrpid 3 is filed under (7, 3), and children of one parent
// keep their list order.
void OrgTreeCache::ReindexGroupsLocked()
{
    groupsByParent.clear();
    for (const CmsGroupInfo& group : groups)
        groupsByParent[GroupKey(group.orgid, group.pgrpid)].push_back(&group);
}

void OrgTreeCache::ResetOrgEntryFlag(int orgid)
{
    std::lock_guard<std::mutex> guard(mutex);
    for (GroupVersionInfo& entry : groupVersions) {
        if (entry.orgid == orgid) {
            entry.pending = 0;
            return;
        }
    }
}

void OrgTreeCache::CopyGroupVersionList(std::list<GroupVersionInfo>& out)
{
    std::lock_guard<std::mutex> guard(mutex);
    out = groupVersions;
}

void OrgTreeCache::CopyOrgList(std::list<CmsOrgInfo>& out)
{
    std::lock_guard<std::mutex> guard(mutex);
    out = orgs;
}

void OrgTreeCache::CopyGroupList(std::list<CmsGroupInfo>& out)
{
    std::lock_guard<std::mutex> guard(mutex);
    out = groups;
}

// Walks the whole list, since the index is keyed by parent and not by the group's own id. When
// nothing matches, the output is left untouched.
bool OrgTreeCache::FindGroup(int orgid, int grpid, CmsGroupInfo& out)
{
    std::lock_guard<std::mutex> guard(mutex);
    for (const CmsGroupInfo& group : groups) {
        if (group.orgid == static_cast<unsigned>(orgid) && group.grpid == static_cast<unsigned>(grpid)) {
            out = group;
            return true;
        }
    }
    return false;
}

void OrgTreeCache::MarkOrgListSynced()
{
    std::lock_guard<std::mutex> guard(mutex);
    orgsSynced = true;
}

bool OrgTreeCache::MayBelongToOrg(const std::string& orgid)
{
    std::lock_guard<std::mutex> guard(mutex);
    // Before the directory has answered, the stored list may miss an
    // organisation joined since: nothing is refused on its word.
    if (!orgsSynced)
        return true;
    for (const CmsOrgInfo& org : orgs) {
        // Compares text, so only the plain decimal form matches: "7" finds organisation 7, "07"
        // does not.
        if (std::to_string(org.orgid) == orgid)
            return true;
    }
    return false;
}

bool OrgTreeCache::GetOrgInfo(int orgid, CmsOrgInfo& out)
{
    std::lock_guard<std::mutex> guard(mutex);
    for (const CmsOrgInfo& org : orgs) {
        if (org.orgid == static_cast<unsigned>(orgid)) {
            out = org;
            return true;
        }
    }
    return false;
}

// Adds direct children only, after whatever the output already holds; an unknown or childless
// group adds nothing.
void OrgTreeCache::AppendChildGroups(unsigned orgid, unsigned grpid, std::list<CmsGroupInfo>& out)
{
    std::lock_guard<std::mutex> guard(mutex);
    const auto found = groupsByParent.find(GroupKey(orgid, grpid));
    if (found == groupsByParent.end())
        return;
    for (const CmsGroupInfo* group : found->second)
        out.push_back(*group);
}

// Depth-first walk with its own stack, so a deep tree does not use up the call stack. If 1 has
// children 2 and 3, and 2 has child 4, the result is 4, 2, 3, 1. The starting group comes last,
// and is returned even when it is not in the cache.
std::vector<unsigned> OrgTreeCache::SubtreeDescendantsFirst(unsigned orgid, unsigned grpid)
{
    std::vector<unsigned> order;
    std::set<unsigned> visited;
    struct Frame {
        unsigned grpid;
        std::vector<const CmsGroupInfo*>::const_iterator next;
        std::vector<const CmsGroupInfo*>::const_iterator end;
    };
    // Static, because the frames keep iterators into it after the lambda has returned.
    static const std::vector<const CmsGroupInfo*> none;
    // Held for the whole walk: the frames point into the index, which a concurrent reindex would
    // destroy.
    std::lock_guard<std::mutex> guard(mutex);
    auto frameOf = [&](unsigned id) {
        const auto found = groupsByParent.find(GroupKey(orgid, id));
        const std::vector<const CmsGroupInfo*>& list = found == groupsByParent.end() ? none : found->second;
        return Frame{id, list.begin(), list.end()};
    };
    std::vector<Frame> stack{frameOf(grpid)};
    visited.insert(grpid);
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next != top.end) {
            // The iterator is advanced before the push, as push_back may reallocate the stack and
            // leave `top` dangling; the loop then fetches the top afresh.
            const unsigned child = (*top.next++)->grpid;
            // A group listed as its own ancestor would loop forever.
            if (visited.insert(child).second)
                stack.push_back(frameOf(child));
            continue;
        }
        order.push_back(top.grpid);
        stack.pop_back();
    }
    return order;
}

namespace {

// For each organisation of `list` the first cached one of its orgid goes;
// the list's follow the rest.
void mergeOrgs(std::list<CmsOrgInfo>& cached, const std::list<CmsOrgInfo>& list)
{
    // Cached organisations 1, 2, 3 merged with 2, 4 become 1, 3, 2, 4. An empty list changes
    // nothing.
    for (const CmsOrgInfo& org : list) {
        for (auto it = cached.begin(); it != cached.end(); ++it) {
            if (it->orgid == org.orgid) {
                cached.erase(it);
                break;
            }
        }
    }
    cached.insert(cached.end(), list.begin(), list.end());
}

// Every cached group of a fresh organisation goes; the list's follow the rest.
void mergeGroups(std::list<CmsGroupInfo>& cached, const std::list<CmsOrgInfo>& fresh,
                 const std::list<CmsGroupInfo>& list)
{
    // The ids come from the organisations and not from the groups, so a fresh organisation that
    // arrives without groups loses its cached ones. `fresh` must name each organisation that has
    // groups in `list`, or the old groups stay beside the new.
    std::set<unsigned> ids;
    for (const CmsOrgInfo& org : fresh)
        ids.insert(org.orgid);
    cached.remove_if([&](const CmsGroupInfo& group) { return ids.count(group.orgid) != 0; });
    cached.insert(cached.end(), list.begin(), list.end());
}

}  // namespace

// The argument works both ways: it brings the answer and leaves holding the complete merged list.
void OrgTreeCache::MergeOrgList(std::list<CmsOrgInfo>& list)
{
    std::lock_guard<std::mutex> guard(mutex);
    mergeOrgs(orgs, list);
    list = orgs;
}

void OrgTreeCache::MergeGroupList(const std::list<CmsOrgInfo>& fresh, std::list<CmsGroupInfo>& list)
{
    std::lock_guard<std::mutex> guard(mutex);
    mergeGroups(groups, fresh, list);
    ReindexGroupsLocked();
    list = groups;
}

// Merges on a copy and locks only while copying; the cache keeps its old list until the result is
// installed with SetOrgList.
void OrgTreeCache::MergedOrgList(std::list<CmsOrgInfo>& list)
{
    std::list<CmsOrgInfo> merged;
    CopyOrgList(merged);
    mergeOrgs(merged, list);
    list.swap(merged);
}

// As with the organisations, the cached groups and their index stay as they are until
// SetGroupList.
void OrgTreeCache::MergedGroupList(const std::list<CmsOrgInfo>& fresh, std::list<CmsGroupInfo>& list)
{
    std::list<CmsGroupInfo> merged;
    CopyGroupList(merged);
    mergeGroups(merged, fresh, list);
    list.swap(merged);
}

// Leaves the organisation's groups in place; RemoveOrgGroups takes those out.
void OrgTreeCache::RemoveOrg(int orgid)
{
    std::lock_guard<std::mutex> guard(mutex);
    orgs.remove_if([&](const CmsOrgInfo& org) { return org.orgid == static_cast<unsigned>(orgid); });
}

void OrgTreeCache::RemoveOrgGroups(int orgid)
{
    std::lock_guard<std::mutex> guard(mutex);
    groups.remove_if([&](const CmsGroupInfo& group) { return group.orgid == static_cast<unsigned>(orgid); });
    // Removing groups frees the elements the index points to, so it is rebuilt under the same
    // lock.
    ReindexGroupsLocked();
}
