#include "engine/UpgradeCheck.h"

#include "engine/EngineLog.h"

UpgradeCheck::UpgradeCheck(CSCmsClient& cmsClientRef, std::function<std::string()> installDirFn)
    : cmsClient(cmsClientRef), installDir(std::move(installDirFn))
{
}

void UpgradeCheck::GetNewFeatures(std::list<std::string>& out)
{
    std::lock_guard<std::mutex> guard(mutex);
    out = newFeatures;
}

void UpgradeCheck::GetNewVersion(std::string& out)
{
    std::lock_guard<std::mutex> guard(mutex);
    out = newVersion;
}

int UpgradeCheck::CheckUpgrade()
{
    logNotBuilt("CheckUpgrade");
    return -1;  // the query failed
}

bool UpgradeCheck::ApplyStagedUpdate()
{
    logNotBuilt("ApplyStagedUpdate");
    return false;
}

void UpgradeCheck::PurgeOldLogs()
{
}

void UpgradeCheck::TerminateLumo()
{
    logNotBuilt("TerminateLumo");
}

void UpgradeCheck::StartUpgrade()
{
    logNotBuilt("StartUpgrade");
}
