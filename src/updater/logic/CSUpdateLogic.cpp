/*
 * Carries one update from the stored package address to the restarted client. StartDownFile reads
 * the address and version, checks them and fetches the package into the dl folder; StartUpgrade
 * then unpacks it over the installation folder, and StartLumo launches the client only if that
 * succeeded. The later steps rely on the address and folders the first one left in the object, so
 * the order matters. Download progress passes through OnProgress, which holds back the full-size
 * report until the package is closed and checked, since that report lets the window begin
 * installing.
 */
#include "updater/logic/CSUpdateLogic.h"

#include "foundation/DocumentsLayout.h"
#include "foundation/PathUtil.h"
#include "store/CSAppDB.h"
#include "updater/http/CSHttpClient.h"

#include <climits>
#include <cstdio>

namespace {

// Every record of the updater has this level ("DBG_NONE").
const int kLogLevel = 0;
const char kTestExeName[] = "updatetest";
const char kTestProduct[] = "LumoTest";
const char kProduct[] = "Lumo";

std::string formatSize(const char* label, double size)
{
    char text[128];
    // %f adds six decimals: a size of 1024 is logged as "label=1024.000000".
    std::snprintf(text, sizeof text, "%s=%f", label, size);
    return text;
}

bool isHttps(const std::string& url)
{
    static const std::string scheme = "https://";
    if (url.size() <= scheme.size())
        return false;
    for (size_t i = 0; i < scheme.size(); ++i) {
        char c = url[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != scheme[i])
            return false;
    }
    return true;
}

}  // namespace

CSUpdateLogic* updateLogic = nullptr;

UpdaterSite UpdaterSite::OfThisProcess()
{
    // Failures are not reported here: an empty exeFolder later makes CreateLogFolder,
    // CreateDownloadFolder and GetUpgradeInfo return false.
    UpdaterSite site;
    getExeDirectory(&site.exeFolder);
    getExeFileName(&site.exeFileName);
    return site;
}

CSUpdateLogic::CSUpdateLogic(UpdaterSite site, std::unique_ptr<ClientLauncher> launcher)
    : site(std::move(site)), launcher(std::move(launcher))
{}

CSUpdateLogic::~CSUpdateLogic()
{
    ClosePackage();
}

CSUpdateLogic* CSUpdateLogic::instance()
{
    static CSUpdateLogic* logic = nullptr;
    if (!logic) {
        logic = new CSUpdateLogic(UpdaterSite::OfThisProcess(), std::make_unique<DetachedLauncher>());
        logic->Init();
    }
    return logic;
}

bool CSUpdateLogic::Init()
{
    // CreateLogFolder must come first, for it fills in logFolder.
    return CreateLogFolder() && log.OpenInFolder(logFolder, "upgrade");
}

void CSUpdateLogic::SetTimeouts(long connectMs, long lowSpeedBytes, long lowSpeedSec)
{
    connectTimeoutMs = connectMs;
    lowSpeedBytesPerSec = lowSpeedBytes;
    lowSpeedTimeSec = lowSpeedSec;
}

void CSUpdateLogic::Log(std::string caption, std::string text, int level)
{
    log.Write(std::move(caption), std::move(text), level);
}

bool CSUpdateLogic::IsTestRun() const
{
    return site.exeFileName == kTestExeName;
}

bool CSUpdateLogic::RegisterFileDown(CSTellFileDown* listener)
{
    if (!listener)
        return false;
    // There is one listener, and a new one replaces it. As null is refused it cannot be taken
    // away, so it must outlive any download still to come.
    downloadListener = listener;
    Log("CSUpdateLogic::RegisterFileDown", "注册文件下载进度监听", kLogLevel);
    return true;
}

bool CSUpdateLogic::RegisterInstall(CSTellInstall* listener)
{
    if (!listener)
        return false;
    installListener = listener;
    Log("CSUpdateLogic::RegisterInstall", "注册文件安装进度监听", kLogLevel);
    return true;
}

// True means only that appset.db was found. A missing value shows up later, when GetUpgradeUrl or
// GetUpgradeVersion finds it empty.
bool CSUpdateLogic::GetUpgradeInfo()
{
    std::string documents;
    getMyDocumentsPath(&documents);
    if (site.exeFolder.empty())
        return false;
    installFolder = site.exeFolder;

    const char* product = IsTestRun() ? kTestProduct : kProduct;
    std::string dbPath = documents + DocumentsLayout::SysDbFolder(product) + "/appset.db";
    Log("GetUpgradeInfo-AppSet路径", dbPath, kLogLevel);
    if (documents.empty() || !fileExists(dbPath)) {
        Log("GetUpgradeInfo", "没有发现appset.db!", kLogLevel);
        return false;
    }
    // A store of our own for each read: it takes the same appset.db lock as
    // the client, only for the one read, and opens the file without ever
    // creating it.
    {
        CSAppDB store(product);
        store.GetConfig("updateurl", upgrade.update_url);
    }
    Log("GetUpgradeInfo升级url", upgrade.update_url, kLogLevel);
    {
        CSAppDB store(product);
        store.GetConfig("updateversion", upgrade.version);
    }
    Log("GetUpgradeInfo升级版本", upgrade.version, kLogLevel);
    return true;
}

bool CSUpdateLogic::GetUpgradeUrl(std::string& url)
{
    if (upgrade.update_url.empty())
        return false;
    url = upgrade.update_url;
    return true;
}

bool CSUpdateLogic::GetUpgradeVersion(std::string& version)
{
    if (upgrade.version.empty())
        return false;
    version = upgrade.version;
    return true;
}

std::string CSUpdateLogic::GetInstallFolder()
{
    return installFolder;
}

bool CSUpdateLogic::CreateDownloadFolder()
{
    if (site.exeFolder.empty())
        return false;
    std::string folder = site.exeFolder + "/dl";
    if (!createDirectoryPath(folder, kProgramFolderMode))
        return false;
    // Set only once the folder exists; until then GetPackagePath answers with an empty string.
    downloadFolder = folder;
    return true;
}

bool CSUpdateLogic::CreateLogFolder()
{
    if (site.exeFolder.empty())
        return false;
    std::string folder = site.exeFolder + "/ulog";
    if (!createDirectoryPath(folder, kProgramFolderMode))
        return false;
    logFolder = folder;
    return true;
}

std::string CSUpdateLogic::GetPackagePath(const std::string& url)
{
    size_t slash = url.rfind('/');
    if (url.empty() || slash == std::string::npos || downloadFolder.empty())
        return std::string();
    // "/pkg/Lumo.1.2.zip" gives "Lumo.1.2.zip". Cut after the last slash, the segment holds no
    // slash of its own, so only the two dot names below could point outside the dl folder.
    std::string segment = url.substr(slash + 1);
    // "." and ".." would name the dl folder or the installation folder.
    if (segment.empty() || segment == "." || segment == "..")
        return std::string();
    return downloadFolder + "/" + segment;
}

std::string CSUpdateLogic::GetPackageName(const std::string& url)
{
    std::string path = GetPackagePath(url);
    if (path.empty())
        return std::string();
    std::string segment = url.substr(url.rfind('/') + 1);
    // Only the last extension goes: "Lumo.1.2.zip" becomes "Lumo.1.2". A name without a dot, or
    // just ".zip", comes out empty, and StartDownFile then refuses the address.
    size_t dot = segment.rfind('.');
    if (dot == std::string::npos)
        return std::string();
    return segment.substr(0, dot);
}

bool CSUpdateLogic::StartDownFile()
{
    auto fail = [this](const char* text) {
        Log("StartDownFile", text, kLogLevel);
        return false;
    };
    if (!GetUpgradeInfo())
        return fail("GetUpgradeInfo()失败!");
    std::string url;
    if (!GetUpgradeUrl(url))
        return fail("升级地址为空!");
    std::string version;
    if (!GetUpgradeVersion(version))
        return fail("升级版本为空!");
    if (!CreateDownloadFolder())
        return fail("创建升级文件缓存目录失败!");
    // This check needs downloadFolder, so it has to follow CreateDownloadFolder.
    if (GetPackageName(url).empty())
        return fail("通过URL未获得升级文件名!");
    // The package is written over the installed program: it comes only over
    // verified TLS.
    if (!isHttps(url))
        return fail("升级地址不是https地址!");
    if (!CheckRemoteFile(url))
        return fail("url所指的网络资源不存在!");
    if (!DownLoadFile(url))
        return fail("DownLoadFile(szUrl)失败!");
    return true;
}

bool CSUpdateLogic::CheckRemoteFile(const std::string& url)
{
    if (url.empty())
        return false;
    updater::CSHttpClient http;
    http.SetCaFile(caFile);
    http.SetTimeouts(connectTimeoutMs, lowSpeedBytesPerSec, lowSpeedTimeSec);
    return http.RemoteFileExists(url.c_str());
}

bool CSUpdateLogic::DownLoadFile(const std::string& url)
{
    if (url.empty())
        return false;
    updater::CSHttpClient http;
    http.SetCaFile(caFile);
    http.SetTimeouts(connectTimeoutMs, lowSpeedBytesPerSec, lowSpeedTimeSec);
    http.SetProgressListener(this);

    double size = -1;
    if (!http.GetRemoteFileSize(url.c_str(), &size))
        return false;
    remoteSize = size;
    Log("升级文件总字节数", formatSize("升级文件总字节数", size), kLogLevel);
    // Without a length there is nothing to tell a whole package from a cut one.
    if (size <= 0 || size > INT_MAX) {
        // A length of 3000000000 ends here as well: progress is reported in int, which could not
        // hold it.
        Log("DownLoadFile", "未获得升级文件大小!", kLogLevel);
        return false;
    }

    std::string path = GetPackagePath(url);
    if (path.empty())
        return false;
    ClosePackage();
    deleteFile(path);

    localSize = 0;
    Log("文件本地字节数", formatSize("文件本地字节数", localSize), kLogLevel);
    package = std::fopen(path.c_str(), "wb");
    if (!package) {
        Log("DownLoadFile", "打开本地文件失败!", kLogLevel);
        return false;
    }

    // libcurl can report the last byte before the result is known; while this is set, OnProgress
    // drops a report of the full size.
    transferring = true;
    bool complete = http.DownloadToFile(url.c_str(), package, 0, static_cast<int64_t>(size));
    transferring = false;
    // fclose writes out what is still buffered, so a full disk may show only here and has to fail
    // the download.
    bool closed = std::fclose(package) == 0;
    package = nullptr;
    if (!complete || !closed) {
        std::string why;
        http.GetError(&why);
        Log("DownLoadFile", "下载未完成: " + why, kLogLevel);
        // A cut package must never be unpacked.
        deleteFile(path);
        return false;
    }
    localSize = size;
    // The whole package is on disk and its size checked: only now may the
    // window see 100, which starts the installation.
    OnProgress(static_cast<int>(size), static_cast<int>(size));
    return true;
}

void CSUpdateLogic::OnProgress(int /*total*/, int now)
{
    // The total passed in is ignored in favour of the HEAD size. With 1000 announced, 400 goes on
    // as (1000, 400), while 1000 is dropped during the transfer and passed on by the call at the
    // end of DownLoadFile.
    int total = static_cast<int>(remoteSize);
    if (!downloadListener)
        return;
    if (now != total) {
        downloadListener->OnProgress(total, now);
        return;
    }
    if (transferring || fullReported)
        return;
    // Set before the call: the listener may run StartUpgrade inside it, and a failure there clears
    // the flag again. Set afterwards, it would undo that and block the full report of a later
    // download.
    fullReported = true;
    downloadListener->OnProgress(total, now);
}

void CSUpdateLogic::ClosePackage()
{
    // Clearing the pointer lets DownLoadFile, StartUpgrade and the destructor all call this
    // without closing twice.
    if (package) {
        std::fclose(package);
        package = nullptr;
    }
}

bool CSUpdateLogic::StartUpgrade()
{
    auto fail = [this](const char* text) {
        Log("StartUpgrade", text, kLogLevel);
        return false;
    };
    // The address kept by GetUpgradeInfo is used, not read afresh, so the path matches the file
    // just downloaded.
    std::string url;
    if (!GetUpgradeUrl(url))
        return fail("升级地址为空!");
    std::string path = GetPackagePath(url);
    if (path.empty())
        return fail("获得升级文件缓存全路径失败!");
    ClosePackage();
    // UnzipPackage sets this again only at its successful end, so after a failure StartLumo
    // refuses, even if an earlier installation had succeeded.
    installed = false;
    // With the same folder given twice, UnzipPackage skips its removal of old copies.
    if (!UnzipPackage(path, installFolder, installFolder)) {
        // The old client stays as it was. A later download may be installed
        // again; the program's download window makes no further attempt.
        fullReported = false;
        installFailed = true;
        return fail("本地文件更新失败!");
    }
    return true;
}

void CSUpdateLogic::StartLumo()
{
    if (!installed) {
        Log("StartLumo", "升级未完成, 不启动客户端!", kLogLevel);
        return;
    }
    std::string path = installFolder + "/" + (IsTestRun() ? kTestProduct : kProduct);
    Log("StartLumo-路径", path, kLogLevel);
    // A null launcher counts as a failed start.
    clientStarted = launcher && launcher->Launch(path);
    if (!clientStarted)
        Log("StartLumo", "启动客户端失败!", kLogLevel);
}
