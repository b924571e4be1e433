#include "engine/ChatConnection.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <json/json.h>

#include "chat/IMLogic.h"
#include "chatcore/Jid.h"
#include "directory/CSCmsClient.h"
#include "directory/CmsJson.h"
#include "engine/CMsgEvents.h"
#include "engine/EngineLog.h"
#include "engine/ThreadMessages.h"
#include "foundation/CSMd5.h"
#include "foundation/CSServerClock.h"
#include "foundation/Guid.h"
#include "foundation/DocumentsLayout.h"
#include "foundation/NetworkAdapters.h"
#include "foundation/PathUtil.h"
#include "store/CSCmsDB.h"

namespace {

void debugOutput(const std::string& text)
{
    std::fputs(text.c_str(), stderr);
}

// How long LockAccount waits for a lock another sign-in holds.
constexpr auto kLockWait = std::chrono::milliseconds(1000);
constexpr auto kLockPoll = std::chrono::milliseconds(20);

}  // namespace

ChatConnection::ChatConnection(chatcore::IMLogic& imLogicRef, AccountData& accountRef, EventBroadcaster& broadcasterRef,
                               ThreadPoster& posterRef, CSServerClock& serverClockRef, CSCmsClient& cmsClientRef,
                               std::function<void()> clearCachesFn, const EngineStores& storesRef)
    : stores(storesRef),
      imLogic(imLogicRef),
      account(accountRef),
      broadcaster(broadcasterRef),
      poster(posterRef),
      serverClock(serverClockRef),
      cmsClient(cmsClientRef),
      clearCaches(std::move(clearCachesFn))
{}

ChatConnection::~ChatConnection()
{
    // The sign-outs' writes use this object.
    account.Session().AwaitFilesFree();
    StopReconnecting();
    if (lockFd >= 0)
        ::close(lockFd);
    for (int fd : heldLocks)
        ::close(fd);
}

void ChatConnection::SetSignedIn(bool value)
{
    std::lock_guard<std::mutex> guard(mutex);
    signedIn = value;
    if (!value)
        keepAliveCounter = 0;
}

bool ChatConnection::IsSignedIn()
{
    std::lock_guard<std::mutex> guard(mutex);
    if (keepAliveCounter <= 1000)
        ++keepAliveCounter;
    else
        keepAliveCounter = 3;
    return signedIn;
}

void ChatConnection::SetExitFlag(bool value)
{
    std::lock_guard<std::mutex> guard(mutex);
    exitFlag = value;
}

int ChatConnection::KeepAliveCounter()
{
    std::lock_guard<std::mutex> guard(mutex);
    return keepAliveCounter;
}

bool ChatConnection::GetExitFlag()
{
    std::lock_guard<std::mutex> guard(mutex);
    return exitFlag;
}

void ChatConnection::SetOffline(bool offline)
{
    std::lock_guard<std::mutex> guard(mutex);
    chatOffline = offline;
}

bool ChatConnection::IsOffline()
{
    std::lock_guard<std::mutex> guard(mutex);
    return chatOffline;
}

bool ChatConnection::IsAuthenticated()
{
    std::lock_guard<std::mutex> guard(mutex);
    return authenticated;
}

void ChatConnection::SetNetworkProbe(std::function<bool()> probe)
{
    std::lock_guard<std::mutex> guard(mutex);
    networkProbe = std::move(probe);
}

void ChatConnection::SetNetworkLost(bool lost)
{
    std::lock_guard<std::mutex> guard(mutex);
    networkLost = lost;
}

bool ChatConnection::IsNetworkLost()
{
    std::lock_guard<std::mutex> guard(mutex);
    return networkLost;
}

bool ChatConnection::IsNetworkUp()
{
    std::function<bool()> probe;
    {
        std::lock_guard<std::mutex> guard(mutex);
        probe = networkProbe;
    }
    if (probe)
        return probe();
    return IsNetworkAlive(nullptr);
}

uint64_t ChatConnection::SignInsAndOuts()
{
    std::lock_guard<std::mutex> guard(mutex);
    return signInsAndOuts;
}

bool ChatConnection::ClosedBySignOut()
{
    std::lock_guard<std::mutex> guard(mutex);
    return closedBySignOut;
}

void ChatConnection::OnNetworkTimer()
{
    const uint64_t seen = SignInsAndOuts();
    if (GetExitFlag())
        return;
    const bool up = IsNetworkUp();
    std::unique_lock<std::mutex> requests(chatRequests);
    // A sign-out or sign-in while the network was looked at: what was seen
    // belongs to a connection that is no longer the one to act on.
    if (SignInsAndOuts() != seen || GetExitFlag())
        return;
    if (!up) {
        if (IsNetworkLost())
            return;
        // -1: no chat client or no account given to it yet.
        if (imLogic.Logout() == -1)
            return;
        SetNetworkLost(true);
        requests.unlock();
        const std::string caption = "enter-stop-enter-stop\r\n";
        engineLog(caption, "beiju", 3);
        debugOutput(caption);
        OnNetError(-1, "本地网络断开!");
        return;
    }
    if (IsNetworkLost()) {
        const std::string caption = "enter-start-enter-start\r\n";
        engineLog(caption, "beiju", 3);
        debugOutput(caption);
        const CmsAllocation server = account.GetChatServer();
        imLogic.Connect(server.host.c_str(), server.port);
        SetNetworkLost(false);
    }
}

std::string ChatConnection::MakeTokenDocument(const LoginPassport& passport)
{
    Json::Value document(Json::objectValue);
    document["uid"] = static_cast<int>(chatcore::jid::uidNumber(passport.uid));
    document["token"] = passport.token;
    document["expires"] = std::atoi(passport.expires.c_str());
    return CmsJson::Styled(document);
}

void ChatConnection::SetLockFolder(const std::string& folder)
{
    lockFolder = folder;
}

std::string ChatConnection::LockPath(const std::string& mobile)
{
    std::string folder = lockFolder;
    if (folder.empty()) {
        if (!getMyDocumentsPath(&folder))
            return std::string();
        folder += DocumentsLayout::LockFolder();
    }
    if (!createDirectoryPath(folder))
        return std::string();
    // The typed number never becomes part of a path as it is.
    std::string name = mobile;
    md5HexLower(name);
    return folder + "/" + name + ".lock";
}

int ChatConnection::LockAccount(std::string mobile)
{
    const std::string path = LockPath(mobile);
    const int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    // flock belongs to the open file: a second open in this process
    // conflicts like another process, and a killed client releases it.
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            ::close(fd);
            return -1;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            alreadySignedIn = true;
            return 1;
        }
        std::this_thread::sleep_for(kLockPoll);
    }
    if (lockFd >= 0)
        heldLocks.push_back(lockFd);  // an earlier account's lock stays taken
    lockFd = fd;
    alreadySignedIn = false;
    return 0;
}

void ChatConnection::UnlockAccount()
{
    const int fd = TakeAccountLock();
    if (fd >= 0)
        ::close(fd);
}

int ChatConnection::TakeAccountLock()
{
    if (lockFd < 0 || alreadySignedIn)
        return -1;
    const int fd = lockFd;
    lockFd = -1;
    return fd;
}

bool ChatConnection::BuildFullJid()
{
    std::string id = cmsClient.GetDeviceId();
    if (id.empty()) {
        id = newGuidMd5Hex();
    }
    account.SetChatIdentity("pc_" + id);
    return true;
}

bool ChatConnection::LoginIM()
{
    LoginPassport passport;
    account.GetLoginPassport(passport);
    const std::string document = MakeTokenDocument(passport);
    const std::string bareJid = account.GetOwnJid();
    const std::string resource = account.GetChatResource();
    const CmsAllocation server = account.GetChatServer();
    std::lock_guard<std::mutex> requests(chatRequests);
    {
        std::lock_guard<std::mutex> guard(mutex);
        ++signInsAndOuts;
        closedBySignOut = false;
        reconnectBarred = false;
        ForgetReconnectLocked();
    }
    imLogic.SetAccount(bareJid.c_str(), document.c_str(), resource.c_str());
    imLogic.Connect(server.host.c_str(), server.port);
    return true;
}

void ChatConnection::Logout(LogoutKind kind, bool stopAutoLogin)
{
    {
        std::lock_guard<std::mutex> requests(chatRequests);
        {
            std::lock_guard<std::mutex> guard(mutex);
            ++signInsAndOuts;
            closedBySignOut = true;
            ForgetReconnectLocked();
            // The watch stays away from now on, not only once the caches are empty.
            if (kind != LogoutKind::Quit)
                exitFlag = true;
        }
        imLogic.Logout();
    }
    if (kind != LogoutKind::GoOffline) {
        // The session's work stops before its caches empty, so none of it
        // fills them again or reaches the next account's stores. The stored
        // password and the flag are written after any commit of the
        // account's own file still finishing, and the account's lock goes
        // after them, so the same account cannot sign in again while its
        // files are written; the caller waits for none of it.
        const std::string mobile = account.GetAccountMobile();
        const int lock = TakeAccountLock();
        account.Session().End([this, mobile, lock, stopAutoLogin] {
            if (stopAutoLogin && !mobile.empty())
                account.SetAutoLogin(mobile, 0);
            ForgetUnrememberedPassword(mobile);
            if (lock >= 0)
                ::close(lock);
        });
        if (clearCaches)
            clearCaches();
    }
    SetSignedIn(false);
}

void ChatConnection::WhenSignedOut(std::function<void()> then)
{
    account.Session().WhenFilesFree(std::move(then));
}

void ChatConnection::ForgetUnrememberedPassword()
{
    ForgetUnrememberedPassword(account.GetAccountMobile());
}

void ChatConnection::ForgetUnrememberedPassword(const std::string& mobile)
{
    std::list<RegCmsInfo> rows;
    if (mobile.empty() || !stores.cms || !stores.cms->SelectRegCmsInfo(1, mobile, rows))
        return;
    for (const RegCmsInfo& row : rows) {
        // Both columns hold the hash the directory server takes as the
        // password.
        if (row.savepswd != 1 && (!row.user_pswd.empty() || !row.cms_make_pswd.empty()))
            stores.cms->ClearPassword(row.uid);
    }
}

void ChatConnection::OnRecvImEndStream()
{
    broadcaster.BroadcastMsg(new CMsgRecvImEndStream);
}

void ChatConnection::OnConnectImResult(int result)
{
    if (ClosedBySignOut())
        return;
    if (result == 0) {
        {
            std::lock_guard<std::mutex> guard(mutex);
            ForgetReconnectLocked();
        }
        SetOffline(false);
        SetSignedIn(true);
        poster.PostToThread(ThreadPoster::WeatherThread, WM_WEATHER_REFRESH);
        engineLog("登录手机号", account.GetAccountMobile(), 1);
    } else {
        SetOffline(true);
        engineLog("登录IM服务器", "失败", 2);
    }
    auto* event = new CMsgConnectImResult;
    event->result = result;
    broadcaster.BroadcastMsg(event);
}

void ChatConnection::OnServerTime(std::string serverTime, int tick)
{
    serverClock.SetServerTime(serverTime, static_cast<uint32_t>(tick));
}

void ChatConnection::OnAuthResult(bool ok)
{
    bool tryAgain = false;
    {
        std::lock_guard<std::mutex> guard(mutex);
        // Signed in or refused, a connection the user signed out of does
        // not wake the network watch again nor tell the windows.
        if (closedBySignOut)
            return;
        authenticated = ok;
        if (ok) {
            exitFlag = false;
        } else if (reconnecting && !refusalRetried) {
            // The credential signed in before this loss. A server coming
            // back has been seen to refuse one attempt of it; a refusal
            // that stands comes again on the next.
            refusalRetried = true;
            tryAgain = true;
        } else {
            reconnectBarred = true;  // the same credential would be refused again
        }
    }
    if (tryAgain) {
        engineLog("reconnect-refused-once", "retry", 2);
        PlanReconnect();
        return;
    }
    if (!ok) {
        auto* event = new CMsgNetErr;
        event->code = -6;
        event->text = "认证失败!";
        broadcaster.BroadcastMsg(event);
    }
}

void ChatConnection::OnTimeOut()
{
    debugOutput("time-out-time-out-time-out\r\n");
}

void ChatConnection::RemoteLogin()
{
    {
        std::lock_guard<std::mutex> guard(mutex);
        reconnectBarred = true;
        ForgetReconnectLocked();
    }
    SetSignedIn(false);
    engineLog("异地登陆-RemoteLogin-setauth-false", "return", 2);
    broadcaster.BroadcastMsg(new CMsgRemoteLogin);
}

void ChatConnection::OnNetError(int code, std::string text)
{
    if (code < 0) {
        SetSignedIn(false);
        engineLog("net-error-setauth-false", "return", 2);
        SetOffline(true);
        // A lost connection or a server shutdown; an attempt of ours that
        // failed again is not told again.
        if ((code == -1 || code == -4) && !PlanReconnect())
            return;
    }
    struct Row {
        int code;
        const char* caption;
        const char* text;  // null: the given text, as a room error
    };
    static const Row rows[] = {
        {1, "网络正常", "网络正常"},
        {-1, "网络异常s", "网络异常"},
        {-2, "网络异常r", "网络异常"},
        {-3, "网络异常e", "网络异常"},
        {-4, "IM服务器系统关闭", "IM服务器系统关闭"},
        {2404, "该聊天室已不存在", nullptr},
        {2406, "你已被请出该聊天室", nullptr},
    };
    for (const Row& row : rows) {
        if (row.code != code)
            continue;
        engineLog(row.caption, "return", 2);
        if (row.text) {
            auto* event = new CMsgNetErr;
            event->code = code;
            event->text = row.text;
            broadcaster.BroadcastMsg(event);
        } else {
            auto* event = new CMsgRoomErr;
            event->code = code;
            event->text = text;
            broadcaster.BroadcastMsg(event);
        }
        return;
    }
}

void ChatConnection::MultiDeviceUpdatePswd()
{
    {
        std::lock_guard<std::mutex> guard(mutex);
        reconnectBarred = true;
        ForgetReconnectLocked();
    }
    engineLog("MultiDeviceUpdatePswd()", "return", 2);
    LoginPassport passport;
    account.GetLoginPassport(passport);
    if (stores.cms)
        stores.cms->ClearPassword(static_cast<int>(chatcore::jid::uidNumber(passport.uid)));
    broadcaster.BroadcastMsg(new CMsgMultiDeviceUpdatePswd);
}

void ChatConnection::SetReconnectPauses(std::chrono::milliseconds first, std::chrono::milliseconds longest)
{
    std::lock_guard<std::mutex> guard(mutex);
    firstPause = std::max(first, std::chrono::milliseconds(1));
    longestPause = std::max(longest, firstPause);
}

void ChatConnection::ForgetReconnectLocked()
{
    reconnectPending = false;
    reconnecting = false;
    refusalRetried = false;
    failedAttempts = 0;
}

bool ChatConnection::PlanReconnect()
{
    std::lock_guard<std::mutex> guard(mutex);
    // The network watch's own loss, a sign-out, or a sign-in that must not
    // be repeated: told as before, and left to the watch or the user.
    if (networkLost || closedBySignOut || reconnectBarred || reconnectQuit)
        return true;
    const bool told = reconnecting;
    reconnecting = false;
    std::chrono::milliseconds pause = firstPause;
    for (int i = 0; i < failedAttempts && pause < longestPause; ++i)
        pause *= 2;
    pause = std::min(pause, longestPause);
    ++failedAttempts;
    // Between a half and the whole pause.
    std::uniform_int_distribution<long long> share(pause.count() / 2, pause.count());
    reconnectAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(share(jitter));
    reconnectPending = true;
    reconnectSeen = signInsAndOuts;
    if (!reconnectThread.joinable())
        reconnectThread = std::thread(&ChatConnection::ReconnectLoop, this);
    reconnectWake.notify_all();
    engineLog("reconnect-planned", std::to_string(failedAttempts), 2);
    return !told;
}

void ChatConnection::ReconnectLoop()
{
    std::unique_lock<std::mutex> guard(mutex);
    while (!reconnectQuit) {
        if (!reconnectPending) {
            reconnectWake.wait(guard);
            continue;
        }
        if (std::chrono::steady_clock::now() < reconnectAt) {
            reconnectWake.wait_until(guard, reconnectAt);
            continue;
        }
        reconnectPending = false;
        const uint64_t seen = reconnectSeen;
        guard.unlock();
        Reconnect(seen);
        guard.lock();
    }
}

void ChatConnection::Reconnect(uint64_t seen)
{
    // Taken as the sign-in, the sign-out and the network watch take it, so
    // none of them comes between this look and the request.
    std::lock_guard<std::mutex> requests(chatRequests);
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (signInsAndOuts != seen || closedBySignOut || reconnectBarred || networkLost || signedIn || reconnectQuit)
            return;
        reconnecting = true;
    }
    const std::string caption = "reconnect-reconnect\r\n";
    engineLog(caption, "start", 2);
    debugOutput(caption);
    imLogic.Reconnect();
}

void ChatConnection::StopReconnecting()
{
    {
        std::lock_guard<std::mutex> guard(mutex);
        reconnectQuit = true;
        reconnectPending = false;
        reconnectWake.notify_all();
    }
    if (reconnectThread.joinable() && reconnectThread.get_id() != std::this_thread::get_id())
        reconnectThread.join();
}
