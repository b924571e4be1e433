#include "engine/OrgSync.h"

#include "engine/EngineLog.h"
#include "engine/ThreadMessages.h"

OrgSync::OrgSync(ThreadPoster& posterRef, EventBroadcaster& broadcasterRef)
    : poster(posterRef), broadcaster(broadcasterRef)
{
}

bool OrgSync::PostSyncOrg(const CmsGroupVersions& versions)
{
    pending.Push(versions);
    return poster.PostToThread(ThreadPoster::SyncOrgThread, WM_SYNC_ORG);
}

bool OrgSync::PopSyncOrg(CmsGroupVersions& out)
{
    return pending.Pop(out);
}

void OrgSync::SyncOnSignIn(const std::string& orgsText, const std::string& mobile)
{
    (void)mobile;
    {
        std::lock_guard<std::mutex> guard(mutex);
        lastSignInOrgs = orgsText;
    }
    ++signInSyncs;
}

std::string OrgSync::LastSignInOrgs()
{
    std::lock_guard<std::mutex> guard(mutex);
    return lastSignInOrgs;
}

void OrgSync::DealSyncOrg(CmsGroupVersions versions, std::string mobile)
{
    (void)versions;
    (void)mobile;
    logNotBuilt("DealSyncOrg");
}

void OrgSync::GetStructGroupsBat(CmsPassport passport, CmsGroupVersions versions)
{
    (void)passport;
    (void)versions;
    logNotBuilt("GetStructGroupsBat");
}

void OrgSync::OnOrgChanged(OrgChangeNotice& notice)
{
    (void)notice;
    logNotBuilt("OnOrgChanged");
}
