#include "engine/OrgSync.h"

#include <set>
#include <utility>
#include <vector>

#include "directory/CSGroupVersionsJson.h"
#include "engine/CMsgEvents.h"
#include "engine/Tasks.h"
#include "engine/ThreadMessages.h"
#include "foundation/Guid.h"
#include "records/RoomInfo.h"
#include "store/CSCmsDB.h"
#include "store/OrgGrpMembRow.h"
#include "store/CSImDB.h"

namespace {

std::list<std::string> distinctUids(const std::list<CmsMemberInfoEx>& members)
{
    std::list<std::string> uids;
    std::set<unsigned> seen;
    for (const CmsMemberInfoEx& member : members) {
        if (member.uid != 0 && seen.insert(member.uid).second)
            uids.push_back(std::to_string(member.uid));
    }
    return uids;
}

}  // namespace

OrgSync::OrgSync(ThreadPoster& posterRef, EventBroadcaster& broadcasterRef, CSCmsClient& cmsClientRef,
                 AccountData& accountRef, ContactCaches& cachesRef, CSSessionList& sessionsRef, Avatars& avatarsRef,
                 CSTaskPool& taskPoolRef, const EngineStores& storesRef)
    : stores(storesRef),
      poster(posterRef),
      broadcaster(broadcasterRef),
      cmsClient(cmsClientRef),
      account(accountRef),
      caches(cachesRef),
      sessions(sessionsRef),
      avatars(avatarsRef),
      taskPool(taskPoolRef)
{}

bool OrgSync::PostSyncOrg(const CmsGroupVersions& versions)
{
    CmsGroupVersions copy = versions;
    if (copy.mobile.empty())
        copy.mobile = account.GetAccountMobile();
    pending.Push(copy);
    return poster.PostToThread(ThreadPoster::SyncOrgThread, WM_SYNC_ORG);
}

bool OrgSync::PopSyncOrg(CmsGroupVersions& out)
{
    return pending.Pop(out);
}

void OrgSync::SyncOnSignIn(const std::string& orgsText, const std::string& mobile,
                           const AccountSession::Ticket& session)
{
    (void)mobile;
    {
        std::lock_guard<std::mutex> guard(mutex);
        lastSignInOrgs = orgsText;
    }
    ++signInSyncs;
    CheckOrgVersions(orgsText, session);
}

std::string OrgSync::LastSignInOrgs()
{
    std::lock_guard<std::mutex> guard(mutex);
    return lastSignInOrgs;
}

bool OrgSync::CheckOrgVersions(const std::string& orgsText)
{
    return CheckOrgVersions(orgsText, account.Session().Current());
}

bool OrgSync::CheckOrgVersions(const std::string& orgsText, const AccountSession::Ticket& session)
{
    std::list<GroupVersionInfo> server;
    CSGroupVersionsJson json(orgsText);
    if (!orgsText.empty() && json.Parse())
        json.GetList(&server);
    std::list<CmsOrgInfo> cached;
    caches.CopyOrgList(cached);
    const std::string mobile = account.GetAccountMobile();
    CmsGroupVersions request;
    request.mobile = mobile;
    for (const GroupVersionInfo& entry : server) {
        bool known = false;
        for (const CmsOrgInfo& org : cached) {
            if (org.root_grpid != static_cast<unsigned>(entry.grpid))
                continue;
            known = true;
            if (org.version != entry.version) {
                GroupVersionInfo ask;
                ask.mobile = mobile;
                ask.grpid = entry.grpid;
                request.versions.push_back(ask);
                break;
            }
        }
        if (!known) {
            GroupVersionInfo ask;
            ask.mobile = mobile;
            ask.grpid = entry.grpid;
            ask.isNew = 1;
            request.versions.push_back(ask);
        }
    }
    if (!request.versions.empty()) {
        FetchAndStore(account.MakePassport(), request, true, session);
    } else {
        // Read before the session's turn: a sign-out waits for that turn.
        std::list<std::string> uids = CachedMemberUids();
        account.Session().Run(session, [&] {
            caches.MarkOrgListSynced();
            HandOverMemberUids(std::move(uids), session);
            broadcaster.BroadcastMsg(new CMsgOrgChange);
        });
    }
    return true;
}

bool OrgSync::SyncChangedOrgs(CmsGroupVersions versions)
{
    return FetchAndStore(account.MakePassport(), versions, true, account.Session().Current());
}

bool OrgSync::GetStructGroupsBat(CmsPassport passport, CmsGroupVersions versions)
{
    return FetchAndStore(passport, versions, false, account.Session().Current());
}

bool OrgSync::FetchAndStore(const CmsPassport& passport, const CmsGroupVersions& versions, bool broadcast,
                            const AccountSession::Ticket& session)
{
    // After a sign-out the caches are empty, and every organisation would
    // be asked for whole.
    OrgTree tree;
    if (!FetchTree(passport, versions, session, tree))
        return false;
    return StoreMerged(tree, session, [&](std::list<std::string>& uids) {
        caches.MarkOrgListSynced();
        HandOverMemberUids(std::move(uids), session);
        if (broadcast)
            broadcaster.BroadcastMsg(new CMsgOrgChange);
    });
}

bool OrgSync::FetchTree(const CmsPassport& passport, const CmsGroupVersions& versions,
                        const AccountSession::Ticket& session, OrgTree& out)
{
    if (!session.Live())
        return false;
    std::list<CmsStructOrg> structOrgs;
    std::string errorText;
    return cmsClient.GetStructGroupsV2(passport, versions, &structOrgs, &out.orgs, &out.groups, &out.members,
                                       &errorText);
}

bool OrgSync::StoreMerged(OrgTree& tree, const AccountSession::Ticket& session,
                          const std::function<void(std::list<std::string>&)>& tell)
{
    std::list<CmsOrgInfo>& orgs = tree.orgs;
    std::list<CmsGroupInfo>& groups = tree.groups;
    std::list<CmsMemberInfoEx>& members = tree.members;
    // An answer that comes after the end would go into the caches and
    // stores of whoever is signed in by then: every write below goes in the
    // session's turn, and a sign-out waits for one such turn only. The
    // merge is made on copies, so the caches change once, at the end.
    AccountSession& gate = account.Session();
    caches.MergedLists(orgs, groups, members);
    if (stores.cms) {
        // Every step of the write, its commit included, writes only this
        // account's file and the lists above: a sign-out waits for none of
        // them, and lets the account's files go once the step under way is
        // over. A sign-out stops the write at its next step, and leaves the
        // rollback, which holds the store as long, to this thread too.
        bool stored = false;
        const CSCmsDB::WriteStep step = [&](const std::function<void()>& work) { return gate.RunLast(session, work); };
        gate.RunLast(session, [&] { stored = stores.cms->ReplaceOrgTree(orgs, groups, members, step); });
        // Ended under way: the file keeps its previous tree.
        if (!stored && !session.Live())
            return false;
        // Otherwise, on failure, the store leaves the lists as merged, or as
        // it read them.
    }
    std::list<std::string> uids = distinctUids(members);
    MemberCache::Prepared prepared = ContactCaches::PrepareMemberList(std::move(members));
    // The replaced members are freed after the session's turn.
    return gate.Run(session, [&] {
        caches.SetOrgList(orgs);
        caches.SetGroupList(groups);
        std::vector<MemberCache::NameChange> renamed;
        caches.InstallMemberList(prepared, named ? &renamed : nullptr);
        for (const MemberCache::NameChange& change : renamed) {
            if (change.uid != 0)
                named(std::to_string(change.uid), change.wasListed);
        }
        tell(uids);
    });
}

void OrgSync::TellFriendsNamed()
{
    if (!named)
        return;
    for (const std::string& uid : caches.FriendsNamedOtherwise())
        named(uid, false);
}

bool OrgSync::SyncOrgStruct(CmsGroupVersions versions)
{
    return SyncOrgStruct(std::move(versions), account.Session().Current());
}

bool OrgSync::SyncOrgStruct(CmsGroupVersions versions, const AccountSession::Ticket& session)
{
    if (versions.versions.empty())
        return false;
    const int orgid = versions.versions.front().orgid;
    // The passport first: while the session still lasts after it, it is the
    // session's own and not the next account's.
    const CmsPassport passport = account.MakePassport();
    OrgTree tree;
    if (!FetchTree(passport, versions, session, tree))
        return false;
    const bool renamed = account.Session().Run(session, [&] {
        for (const CmsOrgInfo& org : tree.orgs) {
            if (org.orgid == static_cast<unsigned>(orgid))
                RenameBulletinRoom(orgid, org.name);
        }
    });
    if (!renamed)
        return false;
    if (!tree.orgs.empty()) {
        return StoreMerged(tree, session, [this, &session](std::list<std::string>& uids) {
            UidListJob job;
            job.key = newGuidMd5Hex();
            job.uids = std::move(uids);
            job.session = session;
            avatars.PushUidListJob(job);
        });
    }
    // The user no longer belongs to the organisation.
    return account.Session().Run(session, [&] {
        if (stores.cms)
            stores.cms->DeleteOrg(orgid);
        ForgetCachedOrg(orgid);
    });
}

bool OrgSync::QuitOrg(int orgid, int uid)
{
    std::string errorText;
    if (!cmsClient.QuitOrg(account.MakePassport(), static_cast<unsigned>(orgid), static_cast<unsigned>(uid),
                           &errorText))
        return false;
    ForgetCachedOrg(orgid);
    return true;
}

void OrgSync::ForgetCachedOrg(int orgid)
{
    caches.RemoveCachedOrg(orgid);
    caches.RemoveCachedOrgGroups(orgid);
    caches.RemoveCachedOrgMembers(orgid);
}

bool OrgSync::GetOrgAdmins(int orgid, std::list<CmsMemberInfo>& out)
{
    std::string errorText;
    return cmsClient.GetAdmin(account.MakePassport(), static_cast<unsigned>(orgid), &out, &errorText);
}

bool OrgSync::SetMemberName(int orgid, int uid, const std::string& name, int* transportCode)
{
    CmsMemberInfo member;
    member.orgid = static_cast<unsigned>(orgid);
    member.uid = static_cast<unsigned>(uid);
    member.name = name;
    member.nameChanged = true;
    if (!SendMemberUpdate(member, transportCode))
        return false;
    caches.SetCachedMemberName(orgid, uid, name);
    StoreMemberName(orgid, uid, name);
    return true;
}

void OrgSync::StoreMemberName(int orgid, int uid, const std::string& name)
{
    if (stores.cms)
        stores.cms->UpdateOrgGrpMembName(orgid, uid, name);
}

bool OrgSync::UpdateMemberInfo(const CmsMemberInfo& info, int* transportCode)
{
    if (!SendMemberUpdate(info, transportCode))
        return false;
    caches.ApplyMemberChanges(info);
    return true;
}

bool OrgSync::GetMemberGroupPaths(const std::string& orgid, const std::string& uid, std::list<std::string>& out)
{
    std::list<OrgGrpRow> groups;
    std::list<OrgGrpMembRow> rows;
    if (!stores.cms || !stores.cms->SelectOrgGrpsAndMemb(orgid, uid, groups, rows))
        return false;
    for (const OrgGrpMembRow& row : rows)
        out.push_back(BuildGroupPath(groups, row.grpid));
    return true;
}

std::string OrgSync::BuildGroupPath(const std::list<OrgGrpRow>& groups, const std::string& grpid)
{
    std::list<std::string> names;
    std::string at = grpid;
    // The parents come from the server: a chain that loops stops after as
    // many steps as there are groups.
    for (size_t steps = 0; !at.empty() && at != "0" && steps < groups.size(); ++steps) {
        const OrgGrpRow* found = nullptr;
        for (const OrgGrpRow& group : groups) {
            if (group.grpid == at) {
                found = &group;
                break;
            }
        }
        if (!found)
            break;
        names.push_front(found->name);
        at = found->pgrpid;
    }
    std::string path;
    for (const std::string& name : names)
        path += (path.empty() ? "" : "/") + name;
    return path;
}

bool OrgSync::SendMemberUpdate(const CmsMemberInfo& member, int* transportCode)
{
    std::string errorText;
    int ignored = 0;
    return cmsClient.UpdateMember(account.MakePassport(), member, &errorText, transportCode ? transportCode : &ignored);
}

bool OrgSync::RenameBulletinRoom(int orgid, const std::string& name)
{
    const std::string roomid = BulletinRoomId(std::to_string(orgid));
    if (stores.im)
        stores.im->UpdateRoomName(roomid, name);
    sessions.UpdateRoomName(roomid, name);
    return true;
}

void OrgSync::PrepareMemberUids(const AccountSession::Ticket& session)
{
    HandOverMemberUids(CachedMemberUids(), session);
}

std::list<std::string> OrgSync::CachedMemberUids()
{
    // Read in place: a copy of tens of thousands of members would hold the
    // member lock, and with it the windows' queries, for a long while.
    std::list<std::string> uids;
    caches.ReadMemberList([&uids](const std::vector<SharedMemberInfo>& members) {
        std::set<unsigned> seen;
        for (const SharedMemberInfo& member : members)
            if (member->uid != 0 && seen.insert(member->uid).second)
                uids.push_back(std::to_string(member->uid));
    });
    return uids;
}

void OrgSync::HandOverMemberUids(std::list<std::string> uids, const AccountSession::Ticket& session)
{
    avatars.SetPendingUids(std::move(uids), session);
    avatars.SetOrgReady(true);
}

bool OrgSync::DealSyncOrg(CmsGroupVersions versions, std::string mobile)
{
    // Only a change notice fills the orgid: its organisation is synchronised
    // here, off the chat client's thread.
    if (!versions.versions.empty() && versions.versions.front().orgid != 0)
        return SyncOrgStruct(versions);
    if (mobile.empty() || !stores.cms)
        return false;
    RegCmsInfo row;
    if (!stores.cms->SelectOtherRegCmsInfo(mobile, row) || row.mobile.empty())
        return false;
    CmsPassport passport;
    passport.uid = row.uid;
    passport.expires = row.token_expires;
    passport.token = row.token;
    passport.mobile = mobile;
    auto* task = new TaskGetStructGroupsBat;
    task->SetPassport(passport);
    task->SetGroupVersions(versions);
    if (!taskPool.Push(task)) {
        delete task;
        return false;
    }
    return true;
}

void OrgSync::OnOrgChanged(OrgChangeNotice& notice)
{
    CmsGroupVersions versions;
    GroupVersionInfo entry;
    entry.mobile = account.GetAccountMobile();
    entry.orgid = notice.orgid;
    entry.grpid = notice.grpid;
    versions.versions.push_back(entry);
    PostSyncOrg(versions);
}
