/*
 * Holds the signed-in account's identity, server addresses and folders, and passes sign-in
 * history, saved options and hot keys to the local stores. Getters hand out copies made under the
 * one mutex, so a caller's value stays as it was when another thread signs in. The mutex is not
 * recursive, so code that holds it must not call a method that locks it; calls to the stores, the
 * session and the offline-file handler run outside it. Derived values need an order: SetImDomain
 * before SetOwnUid, that before SetChatIdentity, and SetFileScheme before SetServerResources.
 */
#include "engine/AccountData.h"

#include <cstdlib>

#include "chatcore/Jid.h"
#include "directory/CSCmsClient.h"
#include "engine/EngineLog.h"
#include "foundation/CSTime.h"
#include "foundation/DocumentsLayout.h"
#include "foundation/PathUtil.h"
#include "foundation/StringUtil.h"
#include "store/CSAppDB.h"
#include "store/CSCmsDB.h"
#include "store/CSHkDB.h"
#include "store/CSImDB.h"
#include "store/CSRstDB.h"
#include "store/CSUhaDB.h"

namespace {

// The offline-file server until sign-in hands out its allocation.
const char* const kOfflineFileHost = "10.0.0.1";
constexpr int kOfflineFilePort = 8080;

}  // namespace

AccountData::AccountData(const EngineStores& storesRef) : stores(storesRef)
{
    // These values count as an offline-file server for GetOfflineFileServer and IsFileServerUrl
    // until SetServerResources replaces them.
    offlineFileServer.host = kOfflineFileHost;
    offlineFileServer.port = kOfflineFilePort;
}

void AccountData::SetLoginPassport(const LoginPassport& passport)
{
    std::lock_guard<std::mutex> guard(mutex);
    loginPassport = passport;
}

void AccountData::GetLoginPassport(LoginPassport& out)
{
    std::lock_guard<std::mutex> guard(mutex);
    out = loginPassport;
}

CmsPassport AccountData::MakePassport()
{
    std::lock_guard<std::mutex> guard(mutex);
    CmsPassport passport;
    passport.uid = static_cast<int>(chatcore::jid::uidNumber(loginPassport.uid));
    // The passport keeps expires as text; atoi turns "3600" into 3600 and an empty text into 0.
    passport.expires = std::atoi(loginPassport.expires.c_str());
    passport.token = loginPassport.token;
    passport.mobile = loginPassport.mobile;
    return passport;
}

void AccountData::GetToken(std::string& token, std::string& expires)
{
    std::lock_guard<std::mutex> guard(mutex);
    token = loginPassport.token;
    expires = loginPassport.expires;
}

void AccountData::SetAppProvider(const std::string& channel)
{
    std::lock_guard<std::mutex> guard(mutex);
    appProvider = channel;
}

std::string AccountData::GetAppProvider()
{
    std::lock_guard<std::mutex> guard(mutex);
    return appProvider;
}

void AccountData::SetCmsUrl(const std::string& url)
{
    std::lock_guard<std::mutex> guard(mutex);
    cmsUrl = url;
}

std::string AccountData::GetCmsUrl()
{
    std::lock_guard<std::mutex> guard(mutex);
    return cmsUrl;
}

void AccountData::SetOrgSiteUrl(const std::string& url)
{
    std::lock_guard<std::mutex> guard(mutex);
    orgSiteUrl = url;
    while (!orgSiteUrl.empty() && orgSiteUrl.back() == '/')
        orgSiteUrl.pop_back();
}

std::string AccountData::GetOrgSiteUrl()
{
    std::lock_guard<std::mutex> guard(mutex);
    return orgSiteUrl;
}

void AccountData::SetChatServer(const CmsAllocation& server)
{
    std::lock_guard<std::mutex> guard(mutex);
    chatServer = server;
}

CmsAllocation AccountData::GetChatServer()
{
    std::lock_guard<std::mutex> guard(mutex);
    return chatServer;
}

CmsAllocation AccountData::GetOfflineFileServer()
{
    std::lock_guard<std::mutex> guard(mutex);
    return offlineFileServer;
}

void AccountData::SetImDomain(const std::string& domain)
{
    std::lock_guard<std::mutex> guard(mutex);
    imDomain = domain;
}

std::string AccountData::GetImDomain()
{
    std::lock_guard<std::mutex> guard(mutex);
    return imDomain;
}

void AccountData::SetFileScheme(const std::string& scheme)
{
    std::lock_guard<std::mutex> guard(mutex);
    fileScheme = scheme;
}

void AccountData::SetOwnUid(int uid)
{
    std::lock_guard<std::mutex> guard(mutex);
    ownUid = std::to_string(uid);
    // Joined from the domain held at this moment; a later SetImDomain does not rebuild it.
    ownJid = chatcore::jid::completed(ownUid, "@" + imDomain);
}

std::string AccountData::GetOwnUid()
{
    std::lock_guard<std::mutex> guard(mutex);
    return ownUid;
}

std::string AccountData::GetOwnJid()
{
    std::lock_guard<std::mutex> guard(mutex);
    return ownJid;
}

void AccountData::SetChatIdentity(const std::string& resource)
{
    std::lock_guard<std::mutex> guard(mutex);
    chatResource = resource;
    ownFullJid = ownJid + "/" + resource;
    ownInfo.jidFull = ownFullJid;
}

std::string AccountData::GetChatResource()
{
    std::lock_guard<std::mutex> guard(mutex);
    return chatResource;
}

void AccountData::SetAccountMobile(const std::string& mobile)
{
    std::lock_guard<std::mutex> guard(mutex);
    accountMobile = mobile;
}

bool AccountData::SaveLoginHistory()
{
    LastLoginInfo info;
    // Goes through the locking getter, so the mutex is free again before the store writes.
    info.mobile = GetAccountMobile();
    double now = 0;
    CSTime::NowIso(info.logindate, now);
    return stores.app && stores.app->SaveLastLogin(info);
}

std::string AccountData::GetAccountMobile()
{
    std::lock_guard<std::mutex> guard(mutex);
    return accountMobile;
}

void AccountData::SetOwnInfo(const UserInfo& info)
{
    std::lock_guard<std::mutex> guard(mutex);
    ownInfo = info;
}

UserInfo AccountData::GetOwnInfo()
{
    std::lock_guard<std::mutex> guard(mutex);
    return ownInfo;
}

void AccountData::SetRegCmsInfo(const RegCmsInfo& info)
{
    std::lock_guard<std::mutex> guard(mutex);
    regCmsInfo = info;
}

RegCmsInfo AccountData::GetRegCmsInfo()
{
    std::lock_guard<std::mutex> guard(mutex);
    return regCmsInfo;
}

bool AccountData::IsFileServerUrl(const std::string& url)
{
    std::string host;
    int port = 0;
    if (!webHostAndPort(url, host, port))
        return false;
    std::lock_guard<std::mutex> guard(mutex);
    for (const CmsAllocation* server : {&fileServer, &offlineFileServer}) {
        // Lowers a copy, leaving the stored address as sign-in gave it. The match is exact, so it
        // relies on webHostAndPort giving its host in lower case.
        std::string serverHost = server->host;
        toLowerAscii(serverHost);
        // A server without a host never matches, and the port must agree too: "files.example" on
        // 8443 does not cover the same host on 443.
        if (!serverHost.empty() && serverHost == host && server->port == port)
            return true;
    }
    return false;
}

CmsAllocation AccountData::GetFileServer()
{
    std::lock_guard<std::mutex> guard(mutex);
    return fileServer;
}

std::string AccountData::GetUploadUrl()
{
    std::lock_guard<std::mutex> guard(mutex);
    return uploadUrl;
}

std::string AccountData::GetAvatarUploadUrl()
{
    std::lock_guard<std::mutex> guard(mutex);
    return avatarUploadUrl;
}

std::string AccountData::GetAccountFolder()
{
    std::string documents;
    if (!getMyDocumentsPath(&documents))
        return std::string();
    // GetAccountMobile takes the mutex itself, so this method must be called without it.
    return documents + DocumentsLayout::AccountFolder(GetAccountMobile());
}

void AccountData::SetOfflineFileHandler(std::function<void(const CmsAllocation&)> apply)
{
    std::lock_guard<std::mutex> guard(mutex);
    offlineFileHandler = std::move(apply);
}

bool AccountData::SetPhone(std::string mobile)
{
    if (mobile.empty()) {
        engineLog("SetPhone", "手机号为空", 2);
        return false;
    }
    // The number names the account's folder: a separator or a dot name in it
    // would move the stores elsewhere.
    if (mobile.find('/') != std::string::npos || mobile.find('\\') != std::string::npos || mobile == "." ||
        mobile == "..") {
        engineLog("SetPhone", "手机号为空", 2);
        return false;
    }
    // Those writes find the account's row by its number in the bound
    // stores: after the stores below are bound again they would miss it.
    Session().AwaitFilesFree();
    {
        // The lock ends with this block: the store openings below run without it, and
        // GetAccountFolder needs to take it again.
        std::lock_guard<std::mutex> guard(mutex);
        accountMobile = mobile;
    }
    struct Store {
        std::function<bool()> init;
        const char* caption;
    };
    // The lambdas refer to the local mobile and are called before this method returns. A null
    // store counts as a failed opening.
    const Store opens[] = {
        {[&] { return stores.im && stores.im->Init(mobile); }, "本地IM数据库创建"},
        {[&] { return stores.hk && stores.hk->Init(mobile); }, "本地HK数据库创建"},
        {[&] { return stores.uha && stores.uha->Init(mobile); }, "本地UHA数据库创建"},
        {[&] { return stores.rst && stores.rst->Init(mobile); }, "本地RST数据库创建"},
        {[&] { return stores.cms && stores.cms->Init(mobile); }, "本地CMS数据库创建"},
    };
    // Opens in list order and stops at the first failure; by then accountMobile already holds the
    // new number and the earlier stores have been initialised with it.
    for (const Store& store : opens) {
        if (!store.init()) {
            engineLog(store.caption, "失败", 2);
            return false;
        }
    }
    const std::string folder = GetAccountFolder();
    if (folder.empty())
        return false;
    // Taken only after GetAccountFolder has returned, because that call locks the same mutex. The
    // folder paths are then set and created as one step for other threads.
    std::lock_guard<std::mutex> guard(mutex);
    avatarFolder = folder + DocumentsLayout::kAppearFolder;
    pictureFolder = folder + DocumentsLayout::kPictFolder;
    voiceFolder = folder + DocumentsLayout::kVoiceFolder;
    fileFolder = folder + DocumentsLayout::kFileFolder;
    screenshotFolder = folder + DocumentsLayout::kCutPictFolder;
    for (const std::string* path : {&avatarFolder, &pictureFolder, &voiceFolder, &fileFolder, &screenshotFolder}) {
        if (!createDirectoryPath(*path))
            return false;
    }
    return true;
}

void AccountData::SetServerResources(const std::list<CmsAllocation>& allocations)
{
    // What the handler needs is copied out under the lock and used after it is released.
    std::function<void(const CmsAllocation&)> apply;
    CmsAllocation offline;
    bool offlineGiven = false;
    bool fileGiven = false;
    bool chatGiven = false;
    {
        std::lock_guard<std::mutex> guard(mutex);
        // When a type appears twice, the later entry wins. Entries of other types are passed over.
        for (const CmsAllocation& allocation : allocations) {
            if (allocation.resource_type == "com.lumo.resource.im") {
                chatServer = allocation;
                chatGiven = true;
            } else if (allocation.resource_type == "com.lumo.resource.file") {
                fileServer = allocation;
                const std::string base = fileScheme + "://" + allocation.host + ":" + std::to_string(allocation.port);
                uploadUrl = base + "/upload/upload.do?uid=";
                avatarUploadUrl = base + "/upload/upload.do?type=avatar&uid=";
                fileGiven = true;
            } else if (allocation.resource_type == "com.lumo.resource.offlinefile") {
                offlineFileServer = allocation;
                offline = allocation;
                offlineGiven = true;
            }
        }
        apply = offlineFileHandler;
    }
    // A missing server is only logged; the address kept from before stays in place.
    if (!chatGiven)
        engineLog("IM服务器地址为空", "IM服务器地址为空", 3);
    if (!fileGiven)
        engineLog("文件服务器地址为空", "文件服务器地址为空", 3);
    if (!offlineGiven)
        engineLog("离线文件服务器地址为空", "离线文件服务器地址为空", 3);
    // Called without the mutex, so the handler may use this object's getters. It gets only a
    // server from this answer, not the one set in the constructor.
    if (offlineGiven && apply)
        apply(offline);
}

void AccountData::GetDeviceId(std::string& out, CSCmsClient& cmsClient)
{
    {
        // The lock covers only the look at the cache, so other threads need not wait while the
        // client works out the id.
        std::lock_guard<std::mutex> guard(mutex);
        if (!deviceId.empty()) {
            out = deviceId;
            return;
        }
    }
    const std::string id = cmsClient.GetDeviceId();
    std::lock_guard<std::mutex> guard(mutex);
    // Two threads that both found the cache empty each ask, and the later answer is kept. An empty
    // answer leaves the cache empty, so the next call asks again.
    deviceId = id;
    out = deviceId;
}

void AccountData::GetFullJid(std::string& jid)
{
    std::lock_guard<std::mutex> guard(mutex);
    jid = ownFullJid;
}

bool AccountData::GetLoginHistory(std::list<LastLoginInfo>& out)
{
    // Without an application store this is false and the list is left untouched.
    return stores.app && stores.app->GetLastLogins(out);
}

bool AccountData::GetLastLoginMobile(std::string& mobile)
{
    std::list<LastLoginInfo> logins;
    if (!GetLoginHistory(logins) || logins.empty())
        return false;
    // Takes the first entry, so the result rests on the order in which the store fills the list.
    mobile = logins.front().mobile;
    return true;
}

bool AccountData::DeleteLoginHistory(std::string mobile)
{
    if (stores.app)
        stores.app->DeleteLastLogin(mobile);
    // True even when there is no store, so the result does not tell whether a row was removed.
    return true;
}

bool AccountData::GetLoginOptions(std::string mobile, int* savePswd, int* autoLogin)
{
    RegCmsInfo row;
    // The store is read into a local row before the lock is taken, so a slow query does not hold
    // up the getters.
    const bool found = stores.cms && stores.cms->SelectOtherRegCmsInfo(mobile, row);
    {
        std::lock_guard<std::mutex> guard(mutex);
        // Without a row the cache keeps its earlier contents and the flags below come from those;
        // the return value tells the two cases apart. Either pointer may be null when the caller
        // wants one flag only.
        if (found)
            regCmsInfo = row;
        if (savePswd)
            *savePswd = regCmsInfo.savepswd;
        if (autoLogin)
            *autoLogin = regCmsInfo.autologin;
    }
    return found;
}

bool AccountData::GetSavedPassword(std::string mobile, std::string* password)
{
    RegCmsInfo row;
    // The row stays local: unlike GetLoginOptions, this does not touch the cached RegCmsInfo.
    if (mobile.empty() || !stores.cms || !stores.cms->SelectOtherRegCmsInfo(mobile, row))
        return false;
    if (password)
        *password = row.user_pswd;
    return true;
}

int AccountData::SetSavePassword(std::string mobile, int flag)
{
    // The && binds before the ?:, so a missing store gives 0 just as a failed write does.
    return stores.cms && stores.cms->SetSavePswd(mobile, flag) ? 1 : 0;
}

int AccountData::SetAutoLogin(std::string mobile, int flag)
{
    return stores.cms && stores.cms->SetAutoLogin(mobile, flag) ? 1 : 0;
}

bool AccountData::GetAccountPhoto(std::string mobile, std::string& path)
{
    path.clear();
    // False means the account has no store here; true with an empty path means it has one but no
    // usable picture.
    if (mobile.empty() || !stores.rst || !stores.rst->DbFileExists(mobile))
        return false;
    // Read from that account's own store, which need not be the bound one.
    stores.rst->GetAccountPhoto(mobile, &path);
    // The stored path can outlive its file, so it is checked on disk before it is handed out.
    if (!path.empty() && !fileExists(path))
        path.clear();
    return true;
}

bool AccountData::SaveHotKeys(std::string name, int value)
{
    if (name.empty() || !stores.hk)
        return false;
    HotKeyInfo info;
    info.hkname = name;
    info.hkval = value;
    return stores.hk->SaveHotKeys(&info);
}

int AccountData::LoadHotKeys(HotKeyInfo& info)
{
    // The caller fills in hkname as the key. -1 stands for a missing name or store; otherwise the
    // result is the store's own.
    if (info.hkname.empty() || !stores.hk)
        return -1;
    return stores.hk->LoadHotKeys(&info);
}
