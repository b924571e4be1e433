#pragma once

#include <string>

#include "directory/records/CmsGroupVersions.h"
#include "directory/records/CmsPassport.h"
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

    // Not built yet.
    void DealSyncOrg(CmsGroupVersions versions, std::string mobile);
    void GetStructGroupsBat(CmsPassport passport, CmsGroupVersions versions);
    void OnOrgChanged(OrgChangeNotice& notice);

private:
    ThreadPoster& poster;
    EventBroadcaster& broadcaster;
    JobQueue<CmsGroupVersions> pending;
};
