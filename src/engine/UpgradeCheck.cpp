/*
 * Asks the server for a newer version, puts staged update files in place, starts the updater, ends
 * other running clients and deletes old logs. CheckUpgrade sends the request and passes the answer
 * to ParseUpgradeInfo, which stores it in the app configuration and in the fields the getters
 * read. One mutex guards those fields and is not held during the request or the configuration
 * writes. Files are staged in the updatefile folder of the installation, and ApplyStagedUpdate
 * copies them from there to where StartUpgrade looks for the updater.
 */
#include "engine/UpgradeCheck.h"

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include <json/json.h>

#include "directory/CmsJson.h"
#include "engine/EngineLog.h"
#include "foundation/CSLogger.h"
#include "foundation/CSTime.h"
#include "foundation/OsDescription.h"
#include "foundation/PathUtil.h"
#include "foundation/StringUtil.h"
#include "store/AppConfigItem.h"
#include "store/CSAppDB.h"

extern char** environ;

namespace {

// One limit for all the processes together, not for each of them.
constexpr auto kTerminateWait = std::chrono::milliseconds(2000);
constexpr auto kPoll = std::chrono::milliseconds(20);

// Gives -1 for a missing or non-integer member. The caller must have made sure that root is an
// object, since looking up a key in another kind of value is an error in JsonCpp.
int intMember(const Json::Value& root, const char* key)
{
    const Json::Value& value = root[key];
    return value.isInt() ? value.asInt() : -1;
}

std::string textMember(const Json::Value& root, const char* key)
{
    const Json::Value& value = root[key];
    return value.isString() ? value.asString() : std::string();
}

// The numbers of a dotted version; a part that is no number counts as -1.
std::list<long> versionParts(const std::string& text)
{
    // 1.6.3 gives 1, 6, 3; 1.x gives 1, -1; an empty text gives a single -1.
    std::list<long> parts;
    size_t start = 0;
    while (true) {
        const size_t dot = text.find('.', start);
        const std::string part = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        char* end = nullptr;
        const long value = std::strtol(part.c_str(), &end, 10);
        // A number must fill its whole part: for 3b the conversion stops at the b, so the part
        // counts as -1 and not as 3.
        parts.push_back(part.empty() || *end != '\0' ? -1 : value);
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    return parts;
}

bool isDirectory(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Copies `from` beside `to` under a temporary name, then renames it over
// `to`: the target is the old file or the new one, never half of it.
bool copyIntoPlace(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    if (!in)
        return false;
    // The temporary file lies in the target's own folder, hence normally on the same file system,
    // which rename needs in order to replace the target in one step.
    const std::string temporary = to + ".staging";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out << in.rdbuf();
        // Pushes out what is still buffered, so that a full disk shows up in the test below and
        // not after the rename.
        out.flush();
        if (!out) {
            out.close();
            std::remove(temporary.c_str());
            return false;
        }
    }
    // A file made by a stream gets default permissions. Copying the source's bits keeps the
    // updater executable, which StartUpgrade tests for; the mask drops the file type bits.
    struct stat mode {};
    if (::stat(from.c_str(), &mode) == 0)
        ::chmod(temporary.c_str(), mode.st_mode & 07777);
    if (std::rename(temporary.c_str(), to.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool isRunning(pid_t pid)
{
    // A child of ours that has ended stays a zombie, which kill(0) still
    // finds: ask without reaping it, so its parent can.
    siginfo_t info{};
    // For a process that is not our child waitid fails, and for a child still running it leaves
    // si_pid at 0; both cases go on to the signal test.
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
        return false;
    // Signal 0 delivers nothing and only tests whether the process can be signalled.
    return ::kill(pid, 0) == 0;
}

}  // namespace

// The folder comes as a function and is asked for at each use, so it need not be known yet when
// this object is built.
UpgradeCheck::UpgradeCheck(CSCmsClient& cmsClientRef, std::function<std::string()> installDirFn,
                           const EngineStores& storesRef)
    : stores(storesRef), cmsClient(cmsClientRef), installDir(std::move(installDirFn))
{}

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

UpgradeInfo UpgradeCheck::GetUpgradeInfo()
{
    std::lock_guard<std::mutex> guard(mutex);
    return upgradeInfo;
}

// The shorter version is padded with zeros, so 1.6 equals 1.6.0. The lists are then compared from
// the left and the first difference decides: 1.6.3 is older than 1.6.10 because 3 is less than 10.
bool UpgradeCheck::IsOlderVersion(const std::string& a, const std::string& b)
{
    std::list<long> left = versionParts(a);
    std::list<long> right = versionParts(b);
    while (left.size() < right.size())
        left.push_back(0);
    while (right.size() < left.size())
        right.push_back(0);
    return left < right;
}

// Returns -1 when the request fails or the answer is not a JSON object, 2 when the offer is not
// newer, and otherwise the critical value of the answer.
int UpgradeCheck::CheckUpgrade()
{
    std::string edition;
    std::string osVersion;
    getOsDescription(&edition, &osVersion);
    CmsVersionCheck record;
    record.deviceinfo.hardwareindentifier = "pc";
    record.deviceinfo.osidentifier = "pc|" + osVersion;
    record.deviceinfo.deviceid = cmsClient.GetDeviceId();
    // Written out here and not taken from version, which ParseUpgradeInfo compares with the offer.
    record.appinfo.version_major = 1;
    record.appinfo.version_minor = 6;
    record.appinfo.version_patch = 3;
    record.appinfo.application = "Lumo";
    {
        // Cleared first because ParseUpgradeInfo appends. The inner block releases the lock before
        // the request, so the getters do not wait for the network. After a failed request the
        // feature list is empty, while the version and upgrade info keep their earlier values.
        std::lock_guard<std::mutex> guard(mutex);
        newFeatures.clear();
    }
    std::string errorText;
    if (!cmsClient.CheckAppVersion(&record, &errorText))
        return -1;
    const int result = ParseUpgradeInfo(record.upgrade);
    if (result == 0 || result == 1) {
        std::lock_guard<std::mutex> guard(mutex);
        upgradeInfo.critical = result;
    }
    return result;
}

int UpgradeCheck::ParseUpgradeInfo(const std::string& text)
{
    Json::Value root;
    if (!CmsJson::Parse(text, &root) || !root.isObject())
        return -1;
    UpgradeInfo info;
    info.critical = intMember(root, "critical");
    info.major = intMember(root, "major");
    info.minor = intMember(root, "minor");
    info.patch = intMember(root, "patch");
    info.update_url = textMember(root, "update_url");
    info.new_feature = textMember(root, "lm_new_feature");
    info.version = std::to_string(info.major) + "." + std::to_string(info.minor) + "." + std::to_string(info.patch);
    const std::string& offered = info.version;

    // Saved before the comparison, so the configuration holds the last offer even when it is not
    // newer than this program.
    if (stores.app) {
        AppConfigItem item;
        item.configname = "updateversion";
        item.configdata = offered;
        stores.app->SetConfig(item);
        item.configname = "updateurl";
        item.configdata = info.update_url;
        stores.app->SetConfig(item);
    }

    // Numbers compare as numbers: 1.6.10 is newer than 1.6.3.
    const int result = IsOlderVersion(version, offered) ? info.critical : 2;

    std::string features = info.new_feature;
    std::string cleaned;
    // Line breaks are dropped before the split and not turned into spaces, so a feature after a
    // bar does not begin with one.
    for (char c : features) {
        if (c != '\r' && c != '\n')
            cleaned += c;
    }
    std::list<std::string> pieces;
    splitString(cleaned, "|", &pieces);

    // Taken only now that parsing and saving are done; the info, version and features change under
    // one lock.
    std::lock_guard<std::mutex> guard(mutex);
    upgradeInfo = info;
    newVersion = offered;
    for (const std::string& piece : pieces)
        newFeatures.push_back(piece);
    return result;
}

// Adds the names of files and subfolders alike, without their path, and skips those that begin
// with a dot. A folder that cannot be opened adds nothing.
void UpgradeCheck::ListFolderFiles(const std::string& folder, std::list<std::string>& names)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!name.empty() && name[0] != '.')
            names.push_back(name);
    }
    ::closedir(dir);
}

// Collects the names and closes the folder before going into subfolders, so depth does not use up
// directory handles. Skipping names with a leading dot also skips the entries for the folder
// itself and its parent, which would otherwise recurse without end.
bool UpgradeCheck::ListFilesRecursive(const std::string& folder, std::map<std::string, FileEntry>& entries)
{
    std::list<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return false;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!name.empty() && name[0] != '.')
            names.push_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : names) {
        FileEntry entry;
        entry.path = folder + "/" + name;
        if (isDirectory(entry.path)) {
            entry.pathAfterDrive = entry.path + "/";
            entry.isFolder = 1;
            entries[entry.path] = entry;
            // The result is ignored: a subfolder that cannot be opened adds no contents, but the
            // listing goes on.
            ListFilesRecursive(entry.path, entries);
        } else {
            entry.name = name;
            entry.pathAfterDrive = entry.path;
            entries[entry.path] = entry;
        }
    }
    return true;
}

// A staged file is deleted only after its copy is in place, so one that fails stays staged for the
// next call. The result is 0 in every case and does not tell whether something was copied.
int UpgradeCheck::ApplyStagedUpdate()
{
    const std::string folder = installDir();
    if (folder.empty())
        return 0;
    // The staging folder is part of the installation, as what it holds is.
    const std::string staging = folder + "/updatefile";
    createDirectoryPath(staging, kProgramFolderMode);
    createDirectoryPath(staging + "/Rsc", kProgramFolderMode);

    const std::string stagedUpdater = staging + "/update";
    if (fileExists(stagedUpdater) && copyIntoPlace(stagedUpdater, folder + "/update"))
        deleteFile(stagedUpdater);

    std::list<std::string> names;
    ListFolderFiles(staging + "/Rsc", names);
    if (!names.empty())
        createDirectoryPath(folder + "/Rsc", kProgramFolderMode);
    for (const std::string& name : names) {
        const std::string staged = staging + "/Rsc/" + name;
        // Takes only the files directly in the staged folder; subfolders are left where they are.
        if (!isDirectory(staged) && copyIntoPlace(staged, folder + "/Rsc/" + name))
            deleteFile(staged);
    }
    return 0;
}

void UpgradeCheck::SetProcessLister(std::function<bool(std::list<uint32_t>&)> lister)
{
    processLister = std::move(lister);
}

bool UpgradeCheck::ListClients(std::list<uint32_t>& ids)
{
    if (processLister)
        return processLister(ids);
    return findProcessesByName(kClientExecutableName, ids);
}

void UpgradeCheck::PurgeOldLogs()
{
    std::string documents;
    if (!getMyDocumentsPath(&documents))
        return;
    std::string now;
    double oleDate = 0;
    CSTime::NowIso(now, oleDate);
    // The cuts below need 19 characters: ten for the date, one separator, which is replaced by a
    // space, and eight for the time.
    if (now.size() < 19)
        return;
    const std::string previousDay = CSTime::PreviousDayIso(now.substr(0, 10) + " " + now.substr(11, 8));
    if (previousDay.empty())
        return;
    const std::string logFolder = CSLogger::LogFolder();
    const std::string cutoff = logFolder + "/lumo" + previousDay;

    std::map<std::string, FileEntry> entries;
    if (!ListFilesRecursive(logFolder, entries))
        return;
    std::vector<std::string> old;
    for (const auto& entry : entries) {
        // Compares whole paths as text. A path that begins with the cutoff is not less than it, so
        // the logs named for the previous day stay.
        if (!entry.second.isFolder && entry.first < cutoff)
            old.push_back(entry.first);
    }
    // Reading the process table costs far more than listing the folder, and
    // most starts find nothing old: the other clients are looked for only
    // when there is something to delete.
    std::list<uint32_t> clients;
    // The one client allowed is this process; with a second one running, its logs might still be
    // in use.
    if (old.empty() || !ListClients(clients) || clients.size() != 1)
        return;
    for (const std::string& path : old)
        deleteFile(path);
}

// Asks the other clients to end with SIGTERM, waits for them together, and kills those still
// running at the deadline.
void UpgradeCheck::TerminateLumo()
{
    std::list<uint32_t> ids;
    if (!ListClients(ids))
        return;
    const pid_t self = ::getpid();
    std::list<pid_t> asked;
    for (uint32_t id : ids) {
        const pid_t pid = static_cast<pid_t>(id);
        // Leaves out this process, and ids of 0 or below, which kill would take for process
        // groups. Only those the signal reached are waited for.
        if (pid != self && pid > 0 && ::kill(pid, SIGTERM) == 0)
            asked.push_back(pid);
    }
    // The steady clock keeps the wait right when the system time is changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + kTerminateWait;
    while (!asked.empty() && std::chrono::steady_clock::now() < deadline) {
        asked.remove_if([](pid_t pid) { return !isRunning(pid); });
        if (!asked.empty())
            std::this_thread::sleep_for(kPoll);
    }
    for (pid_t pid : asked)
        ::kill(pid, SIGKILL);
}

// True means that the updater was started, not that it succeeded: nothing here waits for it.
bool UpgradeCheck::StartUpgrade()
{
    const std::string folder = installDir();
    const std::string program = folder + "/update";
    if (folder.empty() || ::access(program.c_str(), X_OK) != 0) {
        engineLog("StartUpgrade", "update not found: " + program, 3);
        return false;
    }
    // The list has to end with a null pointer. The cast is needed because posix_spawn takes
    // pointers to non-const characters.
    char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    // posix_spawn returns an error number and not -1, so anything other than 0 is a failure. The
    // updater inherits this process's environment.
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
        engineLog("StartUpgrade", "update did not start: " + program, 3);
        return false;
    }
    return true;
}
