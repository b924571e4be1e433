#pragma once

#include <list>
#include <mutex>
#include <string>

#include "directory/CSCmsClient.h"
#include "records/CmsMemberInfo.h"
#include "engine/AccountData.h"
#include "engine/EventBroadcaster.h"
#include "records/RosterInfo.h"

class CSRstDB;

// The roster: its cache, the chat server's roster and pushes, the roster
// comparison and the batch profile fetch of the uids it leaves pending.
class RosterSync {
public:
    // `rst` is the account's roster store (null in tests without one).
    RosterSync(CSCmsClient& cmsClient, AccountData& account, EventBroadcaster& broadcaster, CSRstDB*& rst);

    void SetRosterCache(std::list<RosterInfo> roster);
    std::list<RosterInfo> GetRosterCache();
    void SetPendingUidBatch(std::list<std::string> uids);
    // A renamed user: display name and its two pinyin search keys, in the
    // cache only.
    void RenameEntries(const std::string& uid, const std::string& name, const std::string& full,
                       const std::string& initials);

    // The batch profile fetch of the pending uids: their mobiles reach the
    // roster cache and the roster store; a failed request changes nothing.
    void DealBatUserInfo();
    void ApplyBatchMobiles(const std::list<CmsMemberInfo>& answer);
    void StoreBatchMobiles(const std::list<CmsMemberInfo>& answer);
    bool QueryUserInfo(std::string uid, CmsMemberInfo& out);

    // Not built yet.
    void DealRosterCompare();
    void OnRecvRoster(std::list<RosterInfo> roster);
    bool OnRosterPush(RosterInfo item);
    void SetRosterVersion(int value, std::string text, std::string version);

private:
    CSCmsClient& cmsClient;
    AccountData& account;
    EventBroadcaster& broadcaster;
    CSRstDB*& rst;

    // The cache and the pending uids of the batch fetch share this lock.
    std::mutex mutex;
    std::list<RosterInfo> rosterCache;
    std::list<std::string> pendingUidBatch;
};
