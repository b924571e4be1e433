/*
 * Adapts engine objects to the interface the media senders use, so that they need not know the
 * account, the directory client or the broadcaster. It owns none of the objects it refers to, and
 * they must outlive it.
 */
#pragma once

#include <functional>

#include "messaging/MediaServices.h"

class AccountData;
class CSCmsClient;
class EventBroadcaster;

// The file servers, the account's credentials and the transfer events as
// the media senders see them.
class MediaBridge : public MediaServices {
public:
    MediaBridge(AccountData& account, CSCmsClient& cmsClient, EventBroadcaster& broadcaster, CSFTWork& sink,
                std::function<xfercore::FTModule*()> module);

    bool UploadFile(const std::string& path, std::string& answer) override;
    // Asked for at each call, so a module replaced meanwhile is picked up.
    xfercore::FTModule* FtModule() override { return module(); }
    void GetOfflineFileServer(std::string& host, int& port) override;
    void GetPassport(std::string& uid, std::string& token) override;
    CSFTWork* FtSink() override { return &sink; }
    void RaiseFtInfo(const FtInfo& info) override;

private:
    AccountData& account;
    CSCmsClient& cmsClient;
    EventBroadcaster& broadcaster;
    CSFTWork& sink;
    std::function<xfercore::FTModule*()> module;
};
