#pragma once

#include <atomic>
#include <mutex>

#include <string>

#include "records/CmsGroupVersions.h"
#include "records/CmsPassport.h"
#include "engine/EngineThreads.h"
#include "engine/EventBroadcaster.h"
#include "engine/JobQueue.h"
#include "chat/OrgChangeNotice.h"

// Organisation-tree synchronisation: the group versions waiting for the
// SyncOrg thread, the structure request and the server's change notices.
class OrgSync {
public:
    OrgSync(ThreadPoster& poster, EventBroadcaster& broadcaster);

    // Queues a synchronisation for the SyncOrg thread.
    bool PostSyncOrg(const CmsGroupVersions& versions);
    // The oldest queued synchronisation; false when none waits.
    bool PopSyncOrg(CmsGroupVersions& out);

    // The synchronisation a sign-in starts with the answer's organisations
    // text, on the signing-in worker. Its work arrives with the contacts
    // model; until then it is counted.
    void SyncOnSignIn(const std::string& orgsText, const std::string& mobile);
    int SignInSyncCount() const { return signInSyncs; }
    std::string LastSignInOrgs();

    // Not built yet.
    void DealSyncOrg(CmsGroupVersions versions, std::string mobile);
    void GetStructGroupsBat(CmsPassport passport, CmsGroupVersions versions);
    void OnOrgChanged(OrgChangeNotice& notice);

private:
    ThreadPoster& poster;
    EventBroadcaster& broadcaster;
    JobQueue<CmsGroupVersions> pending;
    std::atomic<int> signInSyncs{0};
    std::mutex mutex;
    std::string lastSignInOrgs;
};
