/*
 * Serves the media senders from the account data and the directory client, and passes transfer
 * information on as broadcast events. Each request reads the account afresh, so a changed upload
 * address or token is used from the next call on.
 */
#include "engine/MediaBridge.h"

#include "directory/CSCmsClient.h"
#include "engine/AccountData.h"
#include "engine/CMsgEvents.h"
#include "engine/EventBroadcaster.h"
#include "engine/LoginPassport.h"

MediaBridge::MediaBridge(AccountData& accountRef, CSCmsClient& cms, EventBroadcaster& broadcasterRef, CSFTWork& sinkRef,
                         std::function<xfercore::FTModule*()> moduleSource)
    : account(accountRef), cmsClient(cms), broadcaster(broadcasterRef), sink(sinkRef), module(std::move(moduleSource))
{}

bool MediaBridge::UploadFile(const std::string& path, std::string& answer)
{
    // Cleared here and again after a failed upload, so `answer` holds text only if the call
    // returned true.
    answer.clear();
    const std::string url = account.GetUploadUrl();
    if (url.empty())
        return false;
    if (!cmsClient.UploadFile(url, account.GetOwnUid(), path, &answer)) {
        answer.clear();
        return false;
    }
    return true;
}

void MediaBridge::GetOfflineFileServer(std::string& host, int& port)
{
    const CmsAllocation server = account.GetOfflineFileServer();
    host = server.host;
    port = server.port;
}

void MediaBridge::GetPassport(std::string& uid, std::string& token)
{
    LoginPassport passport;
    account.GetLoginPassport(passport);
    // Only the uid has a fallback; the token may come back empty.
    uid = passport.uid.empty() ? account.GetOwnUid() : passport.uid;
    token = passport.token;
}

void MediaBridge::RaiseFtInfo(const FtInfo& info)
{
    auto* event = new CMsgFtInfo;
    event->info = info;
    broadcaster.BroadcastMsg(event);
}
