#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <string>

#include "chat/OrgChangeNotice.h"
#include "directory/CSCmsClient.h"
#include "engine/AccountData.h"
#include "engine/Avatars.h"
#include "engine/CSSessionList.h"
#include "engine/CSTaskPool.h"
#include "engine/ContactCaches.h"
#include "engine/EngineStores.h"
#include "engine/EngineThreads.h"
#include "engine/EventBroadcaster.h"
#include "engine/JobQueue.h"
#include "records/CmsGroupVersions.h"
#include "records/CmsPassport.h"
#include "store/OrgGrpRow.h"

// Organisation-tree synchronisation: after each directory sign-in only the
// organisations whose version changed or that are new are asked for; a
// change notice asks for its one organisation. Answers are merged into the
// caches by orgid, the stored tree is rewritten (local pins kept), and the
// members' uids go to the avatar worker.
class OrgSync {
public:
    OrgSync(ThreadPoster& poster, EventBroadcaster& broadcaster, CSCmsClient& cmsClient, AccountData& account,
            ContactCaches& caches, CSSessionList& sessions, Avatars& avatars, CSTaskPool& taskPool,
            const EngineStores& stores);

    // Queues a synchronisation for the SyncOrg thread.
    bool PostSyncOrg(const CmsGroupVersions& versions);
    // The oldest queued synchronisation; false when none waits.
    bool PopSyncOrg(CmsGroupVersions& out);

    // The sign-in check with the answer's organisations text, on the
    // signing-in worker, for the session that sign-in began.
    void SyncOnSignIn(const std::string& orgsText, const std::string& mobile, const AccountSession::Ticket& session);
    int SignInSyncCount() const { return signInSyncs; }
    std::string LastSignInOrgs();

    // These, the change notice and the batch run in the session under way
    // when they start: once it ends they send, store and tell nothing more.
    bool CheckOrgVersions(const std::string& orgsText);
    bool SyncChangedOrgs(CmsGroupVersions versions);
    bool SyncOrgStruct(CmsGroupVersions versions);
    // A change notice's synchronisation, for the session it came in.
    bool SyncOrgStruct(CmsGroupVersions versions, const AccountSession::Ticket& session);
    bool QuitOrg(int orgid, int uid);
    bool RenameBulletinRoom(int orgid, const std::string& name);
    // The organisation's administrators as the directory server lists them.
    bool GetOrgAdmins(int orgid, std::list<CmsMemberInfo>& out);
    // A member's name in the organisation: on the server first, then in the
    // member cache and the member's cms.db rows.
    bool SetMemberName(int orgid, int uid, const std::string& name, int* transportCode);
    void StoreMemberName(int orgid, int uid, const std::string& name);
    // The flagged name, email and telephone: on the server, then in the
    // cached members of the record's orgid and uid.
    bool UpdateMemberInfo(const CmsMemberInfo& info, int* transportCode);
    // One "top/.../group" path per stored group of the member in the
    // organisation, from cms.db.
    bool GetMemberGroupPaths(const std::string& orgid, const std::string& uid, std::list<std::string>& out);
    // The names of the group and its ancestors, top first, joined with "/".
    static std::string BuildGroupPath(const std::list<OrgGrpRow>& groups, const std::string& grpid);
    // Within a Run of the session: the avatar worker's uids are its own.
    void PrepareMemberUids(const AccountSession::Ticket& session);

    bool DealSyncOrg(CmsGroupVersions versions, std::string mobile);
    bool GetStructGroupsBat(CmsPassport passport, CmsGroupVersions versions);
    // A change notice: its organisation is synchronised on the SyncOrg
    // thread, never on the chat client's.
    void OnOrgChanged(OrgChangeNotice& notice);
    // Told, once an answer's members are in the caches, of each person the
    // organisation names otherwise than it did: what was drawn before then
    // carries his old name. `wasListed`: the organisation named him before;
    // else he went under his roster item's name, the directory's or his number.
    void OnNamed(std::function<void(const std::string& uid, bool wasListed)> told) { named = std::move(told); }
    // Once the sign-in's members are read: tells each friend the
    // organisation names otherwise than his roster item, as OnNamed does
    // (not listed before: the friend rows drawn meanwhile took the roster's
    // name).
    void TellFriendsNamed();

private:
    const EngineStores stores;
    bool SendMemberUpdate(const CmsMemberInfo& member, int* transportCode);
    bool CheckOrgVersions(const std::string& orgsText, const AccountSession::Ticket& session);
    // The directory's answer about the organisations of the versions given.
    struct OrgTree {
        std::list<CmsOrgInfo> orgs;
        std::list<CmsGroupInfo> groups;
        std::list<CmsMemberInfoEx> members;
    };
    // Asks for the tree while the session lasts; false once it has ended or
    // when the directory gives no answer.
    bool FetchTree(const CmsPassport& passport, const CmsGroupVersions& versions, const AccountSession::Ticket& session,
                   OrgTree& out);
    bool FetchAndStore(const CmsPassport& passport, const CmsGroupVersions& versions, bool broadcast,
                       const AccountSession::Ticket& session);
    // Merges the answer with the caches, stores the tree, puts it in the
    // caches and calls `tell` with the members' uids (each once, in list
    // order), all in the session's turns; false, with nothing more stored
    // or told, once the session has ended.
    bool StoreMerged(OrgTree& tree, const AccountSession::Ticket& session,
                     const std::function<void(std::list<std::string>&)>& tell);
    // An organisation the user left, out of the caches.
    void ForgetCachedOrg(int orgid);
    std::list<std::string> CachedMemberUids();
    void HandOverMemberUids(std::list<std::string> uids, const AccountSession::Ticket& session);

    std::function<void(const std::string& uid, bool wasListed)> named;
    ThreadPoster& poster;
    EventBroadcaster& broadcaster;
    CSCmsClient& cmsClient;
    AccountData& account;
    ContactCaches& caches;
    CSSessionList& sessions;
    Avatars& avatars;
    CSTaskPool& taskPool;
    JobQueue<CmsGroupVersions> pending;
    std::atomic<int> signInSyncs{0};
    std::mutex mutex;
    std::string lastSignInOrgs;
};
