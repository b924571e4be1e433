#pragma once

#include <functional>
#include <list>
#include <mutex>
#include <string>

#include "directory/CSCmsClient.h"

// Keeping the installation current and tidy: the directory server's upgrade
// check, the updater's staged files, the other client instances, the
// updater's start and the purge of old log files.
class UpgradeCheck {
public:
    // `installDir` gives the installation folder when asked.
    UpgradeCheck(CSCmsClient& cmsClient, std::function<std::string()> installDir);

    std::string GetVersion() const { return version; }
    void GetNewFeatures(std::list<std::string>& out);
    void GetNewVersion(std::string& out);

    // Not built yet.
    int CheckUpgrade();
    bool ApplyStagedUpdate();
    void PurgeOldLogs();
    void TerminateLumo();
    void StartUpgrade();

private:
    CSCmsClient& cmsClient;
    std::function<std::string()> installDir;
    const std::string version = "1.6.3";

    std::mutex mutex;
    std::string newVersion;
    std::list<std::string> newFeatures;
};
