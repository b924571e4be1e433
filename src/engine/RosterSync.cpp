#include "engine/RosterSync.h"

#include <cstdlib>

#include "engine/EngineLog.h"
#include "store/CSRstDB.h"

RosterSync::RosterSync(CSCmsClient& cmsClientRef, AccountData& accountRef, EventBroadcaster& broadcasterRef,
                       CSRstDB*& rstRef)
    : cmsClient(cmsClientRef), account(accountRef), broadcaster(broadcasterRef), rst(rstRef)
{
}

void RosterSync::SetRosterCache(std::list<RosterInfo> roster)
{
    std::lock_guard<std::mutex> guard(mutex);
    rosterCache = std::move(roster);
}

std::list<RosterInfo> RosterSync::GetRosterCache()
{
    std::lock_guard<std::mutex> guard(mutex);
    return rosterCache;
}

void RosterSync::SetPendingUidBatch(std::list<std::string> uids)
{
    std::lock_guard<std::mutex> guard(mutex);
    pendingUidBatch = std::move(uids);
}

void RosterSync::RenameEntries(const std::string& uid, const std::string& name, const std::string& full,
                               const std::string& initials)
{
    std::lock_guard<std::mutex> guard(mutex);
    for (RosterInfo& entry : rosterCache) {
        if (entry.uid != uid)
            continue;
        entry.displayname = name;
        entry.zmpyq = full;
        entry.zmpyf = initials;
    }
}

void RosterSync::DealBatUserInfo()
{
    const CmsPassport passport = account.MakePassport();
    std::list<std::string> uids;
    {
        std::lock_guard<std::mutex> guard(mutex);
        uids = pendingUidBatch;
    }
    std::list<CmsMemberInfo> answer;
    std::string errorText;
    if (!cmsClient.GetUserInfoBat(passport, uids, &answer, &errorText))
        return;
    ApplyBatchMobiles(answer);
    StoreBatchMobiles(answer);
}

void RosterSync::ApplyBatchMobiles(const std::list<CmsMemberInfo>& answer)
{
    std::lock_guard<std::mutex> guard(mutex);
    for (RosterInfo& entry : rosterCache) {
        const unsigned uid = static_cast<unsigned>(std::strtoul(entry.uid.c_str(), nullptr, 10));
        for (const CmsMemberInfo& member : answer) {
            if (member.uid == uid)
                entry.mobile = member.mobile;
        }
    }
}

void RosterSync::StoreBatchMobiles(const std::list<CmsMemberInfo>& answer)
{
    if (rst)
        rst->UpdateRosterMobiles(answer);
}

bool RosterSync::QueryUserInfo(std::string uid, CmsMemberInfo& out)
{
    std::list<CmsMemberInfo> answer;
    std::string errorText;
    const bool ok = cmsClient.GetUserInfoBat(account.MakePassport(), {uid}, &answer, &errorText);
    if (ok && !answer.empty())
        out = answer.front();
    return ok;
}

void RosterSync::DealRosterCompare()
{
    logNotBuilt("DealRosterCompare");
}

void RosterSync::OnRecvRoster(std::list<RosterInfo> roster)
{
    (void)roster;
    logNotBuilt("OnRecvRoster");
}

bool RosterSync::OnRosterPush(RosterInfo item)
{
    (void)item;
    logNotBuilt("OnRosterPush");
    return false;
}

void RosterSync::SetRosterVersion(int value, std::string text, std::string version)
{
    (void)value;
    (void)text;
    (void)version;
    logNotBuilt("SetRosterVersion");
}
