#pragma once

#include <functional>
#include <list>
#include <mutex>
#include <string>

#include "records/CmsAllocation.h"
#include "records/CmsPassport.h"
#include "records/CmsPswdLoginParams.h"
#include "records/UserInfoMask.h"
#include "engine/AccountSession.h"
#include "engine/EngineStores.h"
#include "engine/LoginPassport.h"
#include "store/HotKeyInfo.h"
#include "store/LastLoginInfo.h"
#include "store/RegCmsInfo.h"
#include "records/UserInfo.h"

class CSCmsClient;

// The signed-in account's data: its identity and passport, the server
// addresses sign-in hands out, the account's folders, the own profile and
// the own-profile changes waiting for the chat server. Sign-in workers write
// it while windows and engine threads read it; one lock guards all of it, so
// two sign-ins racing cannot mix their fields.
class AccountData {
public:
    explicit AccountData(const EngineStores& stores);

    // The session of the account signed in: sign-in begins it, sign-out
    // ends it, and the work it starts goes through it.
    AccountSession& Session() { return session; }

    void SetLoginPassport(const LoginPassport& passport);
    void GetLoginPassport(LoginPassport& out);
    // The directory requests' passport: uid and expires as integers.
    CmsPassport MakePassport();
    void GetToken(std::string& token, std::string& expires);

    // The chat domain that forms every user's bare JID.
    void SetImDomain(const std::string& domain);
    std::string GetImDomain();
    // Sign-in's identity: own uid text and bare JID (uid + "@" + domain).
    void SetOwnUid(int uid);
    std::string GetOwnUid();
    std::string GetOwnJid();
    // The chat resource; the full JID is the bare JID + "/" + resource and
    // also goes into the own profile.
    void SetChatIdentity(const std::string& resource);
    std::string GetChatResource();
    void SetAccountMobile(const std::string& mobile);
    std::string GetAccountMobile();
    // Remembers the current mobile, with the time, for the sign-in panel.
    bool SaveLoginHistory();
    void SetOwnInfo(const UserInfo& info);
    UserInfo GetOwnInfo();
    // Writes the own profile under the lock.
    template <typename Change>
    void ChangeOwnInfo(Change change)
    {
        std::lock_guard<std::mutex> guard(mutex);
        change(ownInfo);
    }
    void SetRegCmsInfo(const RegCmsInfo& info);
    RegCmsInfo GetRegCmsInfo();
    CmsAllocation GetFileServer();
    std::string GetUploadUrl();
    std::string GetAvatarUploadUrl();
    // The account's data folder: <Documents>/Lumo/<mobile>.
    std::string GetAccountFolder();

    // "https" unless the deployment says otherwise.
    void SetFileScheme(const std::string& scheme);

    void SetAppProvider(const std::string& channel);
    std::string GetAppProvider();
    void SetCmsUrl(const std::string& url);
    std::string GetCmsUrl();
    // Where organisations are created and administered (the organisation
    // web pages and the service terms), e.g. "https://org.example".
    void SetOrgSiteUrl(const std::string& url);
    std::string GetOrgSiteUrl();
    void SetChatServer(const CmsAllocation& server);
    CmsAllocation GetChatServer();
    CmsAllocation GetOfflineFileServer();
    // Whether an http(s) address is on the file server or the offline-file
    // server of the sign-in (host and port, the scheme's port when it names
    // none): the only hosts a received message's picture or voice is fetched
    // from without the user asking.
    bool IsFileServerUrl(const std::string& url);
    // `apply` hands an offline-file server to the file-transfer module.
    void SetOfflineFileHandler(std::function<void(const CmsAllocation&)> apply);

    // Keeps the mobile and opens the account's stores and folders, once the
    // last sign-out's writes to the previous account's files are done.
    bool SetPhone(std::string mobile);
    // Keeps the chat, file and offline-file servers of a sign-in answer.
    void SetServerResources(const std::list<CmsAllocation>& allocations);
    void GetFullJid(std::string& jid);
    // The cached device id, asked of `cmsClient` while it is empty.
    void GetDeviceId(std::string& out, CSCmsClient& cmsClient);

    // Remembered accounts of the sign-in panel and their saved options.
    bool GetLoginHistory(std::list<LastLoginInfo>& out);
    bool GetLastLoginMobile(std::string& mobile);
    bool DeleteLoginHistory(std::string mobile);
    // Reads the account's row into the cached RegCmsInfo (the remembered-hash
    // sign-in sends its hash) and gives its two flags.
    bool GetLoginOptions(std::string mobile, int* savePswd, int* autoLogin);
    // The stored hash of the account, never a typed password.
    bool GetSavedPassword(std::string mobile, std::string* password);
    int SetSavePassword(std::string mobile, int flag);
    int SetAutoLogin(std::string mobile, int flag);
    // The picture file of a remembered account (empty when the file is gone);
    // false when the account has no roster store on this machine.
    bool GetAccountPhoto(std::string mobile, std::string& path);
    bool SaveHotKeys(std::string name, int value);
    int LoadHotKeys(HotKeyInfo& info);

private:
    const EngineStores stores;
    AccountSession session;
    std::mutex mutex;

    // Identity of the signed-in account.
    std::string accountMobile;
    LoginPassport loginPassport;
    std::string ownUid;
    std::string ownFullJid;
    std::string ownJid;
    std::string chatResource;
    std::string deviceId;
    UserInfo ownInfo;
    RegCmsInfo regCmsInfo;
    CmsPswdLoginParams lastPswdLoginParams;
    std::string appProvider;  // distribution channel of AppProvider.json
    std::string imDomain;
    std::string fileScheme = "https";

    // Server addresses.
    std::string cmsUrl;
    std::string orgSiteUrl;
    CmsAllocation chatServer;
    CmsAllocation fileServer;
    CmsAllocation offlineFileServer;
    std::string uploadUrl;
    std::string avatarUploadUrl;

    // Account folders.
    std::string avatarFolder;
    std::string pictureFolder;
    std::string voiceFolder;
    std::string fileFolder;
    std::string screenshotFolder;

    std::function<void(const CmsAllocation&)> offlineFileHandler;
};
