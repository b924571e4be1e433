#include "engine/AccountData.h"

#include <cstdlib>

#include "engine/EngineLog.h"

namespace {

// The offline-file server until sign-in hands out its allocation.
const char* const kOfflineFileHost = "10.0.0.1";
constexpr int kOfflineFilePort = 8080;

}  // namespace

AccountData::AccountData()
{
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
    passport.uid = std::atoi(loginPassport.uid.c_str());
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

bool AccountData::SetPhone(std::string mobile)
{
    (void)mobile;
    logNotBuilt("SetPhone");
    return false;
}

void AccountData::SetServerResources(const std::list<CmsAllocation>& allocations)
{
    (void)allocations;
    logNotBuilt("SetServerResources");
}

void AccountData::GetFullJid(std::string& jid)
{
    (void)jid;
    logNotBuilt("GetFullJid");
}

bool AccountData::GetLoginHistory(std::list<LastLoginInfo>& out)
{
    (void)out;
    logNotBuilt("GetLoginHistory");
    return false;
}

bool AccountData::DeleteLoginHistory(std::string mobile)
{
    (void)mobile;
    logNotBuilt("DeleteLoginHistory");
    return false;
}

bool AccountData::GetLoginOptions(std::string mobile, int* savePswd, int* autoLogin)
{
    (void)mobile;
    (void)savePswd;
    (void)autoLogin;
    logNotBuilt("GetLoginOptions");
    return false;
}

bool AccountData::GetSavedPassword(std::string mobile, std::string* password)
{
    (void)mobile;
    (void)password;
    logNotBuilt("GetSavedPassword");
    return false;
}

int AccountData::SetSavePassword(std::string mobile, int flag)
{
    (void)mobile;
    (void)flag;
    logNotBuilt("SetSavePassword");
    return 0;
}

int AccountData::SetAutoLogin(std::string mobile, int flag)
{
    (void)mobile;
    (void)flag;
    logNotBuilt("SetAutoLogin");
    return 0;
}

bool AccountData::FindProfileChange(std::string packetId, ProfileChange* out)
{
    (void)packetId;
    (void)out;
    logNotBuilt("FindProfileChange");
    return false;
}

void AccountData::SetMySignature(std::string text)
{
    (void)text;
    logNotBuilt("SetMySignature");
}

bool AccountData::CommitFeedback(std::string text)
{
    (void)text;
    logNotBuilt("CommitFeedback");
    return false;
}

void AccountData::OnSetMyInfoResult(int result, std::string packetId)
{
    (void)result;
    (void)packetId;
    logNotBuilt("OnSetMyInfoResult");
}

bool AccountData::AsyncUpdateUserInfo(UserInfoMask flags, UserInfo info)
{
    (void)flags;
    (void)info;
    logNotBuilt("AsyncUpdateUserInfo");
    return false;
}

void AccountData::GetCmsUserInfo(CmsPassport passport, int uid, std::string key)
{
    (void)passport;
    (void)uid;
    (void)key;
    logNotBuilt("GetCmsUserInfo");
}

void AccountData::GetOguInfo(CmsPassport passport, int orgid, int grpid, int uid, std::string key)
{
    (void)passport;
    (void)orgid;
    (void)grpid;
    (void)uid;
    (void)key;
    logNotBuilt("GetOguInfo");
}

void AccountData::UpdateUserInfo(CmsPassport passport, UserInfoMask flags, UserInfo info)
{
    (void)passport;
    (void)flags;
    (void)info;
    logNotBuilt("UpdateUserInfo");
}
