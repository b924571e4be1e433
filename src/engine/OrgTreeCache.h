#pragma once

#include <list>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "records/CmsGroupInfo.h"
#include "records/CmsOrgInfo.h"
#include "records/GroupVersionInfo.h"

// The cached organisations, their groups and the group versions the
// synchronisation holds, under one lock. The groups keep an index of the
// child groups of each (orgid, parent grpid), in cache order, rebuilt on
// every change of the list or of its ids.
class OrgTreeCache {
public:
    void ClearOrgList();
    void ClearGroupList();
    void ClearGroupVersionList();
    // What the cache held, taken out at once; the cache is left empty.
    struct Contents {
        std::list<CmsOrgInfo> orgs;
        std::list<CmsGroupInfo> groups;
        std::list<GroupVersionInfo> groupVersions;
        std::map<std::pair<unsigned, unsigned>, std::vector<const CmsGroupInfo*>> groupsByParent;
    };
    Contents TakeAll();

    void SetOrgList(const std::list<CmsOrgInfo>& list);
    void SetGroupList(const std::list<CmsGroupInfo>& list);
    void SetGroupVersionList(const std::list<GroupVersionInfo>& list);
    // Clears the first mark of the entry of that orgid.
    void ResetOrgEntryFlag(int orgid);
    void CopyGroupVersionList(std::list<GroupVersionInfo>& out);
    void CopyOrgList(std::list<CmsOrgInfo>& out);
    void CopyGroupList(std::list<CmsGroupInfo>& out);

    bool FindGroup(int orgid, int grpid, CmsGroupInfo& out);
    bool GetOrgInfo(int orgid, CmsOrgInfo& out);
    // Marks the list as the directory's own for this sign-in; a cleared list
    // is no longer.
    void MarkOrgListSynced();
    // Whether the user may belong to the organisation (its id in decimal):
    // false only when the list is the directory's and does not hold it.
    bool MayBelongToOrg(const std::string& orgid);
    // Appends the child groups of (orgid, grpid) in cache order.
    void AppendChildGroups(unsigned orgid, unsigned grpid, std::list<CmsGroupInfo>& out);
    // The group and all its descendants depth first, each group after all
    // of its descendants, children in cache order; a group listed as its own
    // ancestor is visited once.
    std::vector<unsigned> SubtreeDescendantsFirst(unsigned orgid, unsigned grpid);

    // Each leaves the whole merged cache in its list argument.
    void MergeOrgList(std::list<CmsOrgInfo>& list);
    void MergeGroupList(const std::list<CmsOrgInfo>& fresh, std::list<CmsGroupInfo>& list);
    // The lists the two merges would leave, the cache unchanged.
    void MergedOrgList(std::list<CmsOrgInfo>& list);
    void MergedGroupList(const std::list<CmsOrgInfo>& fresh, std::list<CmsGroupInfo>& list);
    void RemoveOrg(int orgid);
    void RemoveOrgGroups(int orgid);

private:
    using GroupKey = std::pair<unsigned, unsigned>;

    void ReindexGroupsLocked();

    std::mutex mutex;
    std::list<CmsOrgInfo> orgs;
    bool orgsSynced = false;
    std::list<CmsGroupInfo> groups;
    std::list<GroupVersionInfo> groupVersions;
    std::map<GroupKey, std::vector<const CmsGroupInfo*>> groupsByParent;
};
