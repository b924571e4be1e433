#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>

#include "directory/CSCmsClient.h"
#include "engine/EngineStores.h"
#include "records/UpgradeInfo.h"

// One entry of a recursive folder walk.
struct FileEntry {
    std::string path;
    std::string name;            // empty for a folder
    std::string pathAfterDrive;  // the path itself here; a folder's ends with '/'
    int isFolder = 0;
};

// Keeping the installation current and tidy: the directory server's upgrade
// check, the updater's staged files, the other client instances, the
// updater's start and the purge of old log files. Staging and purge run
// inside Init, before any engine thread; at the program's start Init and the
// check run on a thread of their own while the main window is built.
class UpgradeCheck {
public:
    // `installDir` gives the installation folder when asked.
    UpgradeCheck(CSCmsClient& cmsClient, std::function<std::string()> installDir, const EngineStores& stores);

    std::string GetVersion() const { return version; }
    void GetNewFeatures(std::list<std::string>& out);
    void GetNewVersion(std::string& out);
    UpgradeInfo GetUpgradeInfo();

    // 1 forced upgrade, 0 optional, 2 up to date, -1 the check failed; a
    // newer version's other critical value comes back as it came.
    int CheckUpgrade();
    // The same for an answer text; -1 when it does not parse.
    int ParseUpgradeInfo(const std::string& text);
    // Whether version a ("1.6.10") is older than b, number by number.
    static bool IsOlderVersion(const std::string& a, const std::string& b);

    // Moves the updater's staged files (updatefile/update, updatefile/Rsc/*)
    // into place: each is copied beside its target under a temporary name
    // and renamed over it, and deleted from the staging folder only then.
    // Returns 0.
    int ApplyStagedUpdate();
    static void ListFolderFiles(const std::string& folder, std::list<std::string>& names);
    static bool ListFilesRecursive(const std::string& folder, std::map<std::string, FileEntry>& entries);
    // Deletes the log files of earlier days, only while no other client runs.
    void PurgeOldLogs();
    // Ends the current user's other client processes: SIGTERM, then SIGKILL
    // for those still running after a short wait.
    void TerminateLumo();
    // Starts the updater of the installation folder as this user; false,
    // logged, when it is missing or cannot start.
    bool StartUpgrade();

    // The running client processes (the system's list unless set).
    void SetProcessLister(std::function<bool(std::list<uint32_t>&)> lister);

private:
    const EngineStores stores;
    bool ListClients(std::list<uint32_t>& ids);

    CSCmsClient& cmsClient;
    std::function<std::string()> installDir;
    std::function<bool(std::list<uint32_t>&)> processLister;
    const std::string version = "1.6.3";

    std::mutex mutex;
    UpgradeInfo upgradeInfo;
    std::string newVersion;
    std::list<std::string> newFeatures;
};
