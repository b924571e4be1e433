#include "engine/ChatConnection.h"

#include <cstdio>

#include "chat/IMLogic.h"
#include "engine/EngineLog.h"
#include "foundation/NetworkAdapters.h"

namespace {

void debugOutput(const std::string& text)
{
    std::fputs(text.c_str(), stderr);
}

}  // namespace

ChatConnection::ChatConnection(chatcore::IMLogic& imLogicRef, AccountData& accountRef,
                               EventBroadcaster& broadcasterRef)
    : imLogic(imLogicRef), account(accountRef), broadcaster(broadcasterRef)
{
}

void ChatConnection::SetSignedIn(bool value)
{
    std::lock_guard<std::mutex> guard(mutex);
    signedIn = value;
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

void ChatConnection::OnNetworkTimer()
{
    if (GetExitFlag())
        return;
    if (!IsNetworkUp()) {
        if (IsNetworkLost())
            return;
        // -1: no chat client or no account given to it yet.
        if (imLogic.Logout() == -1)
            return;
        const std::string caption = "enter-stop-enter-stop\r\n";
        engineLog(caption, "beiju", 3);
        debugOutput(caption);
        OnNetError(-1, "本地网络断开!");
        SetNetworkLost(true);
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

int ChatConnection::LockAccount(std::string mobile)
{
    (void)mobile;
    logNotBuilt("LockAccount");
    return -1;
}

void ChatConnection::UnlockAccount()
{
    logNotBuilt("UnlockAccount");
}

bool ChatConnection::BuildFullJid()
{
    logNotBuilt("BuildFullJid");
    return false;
}

bool ChatConnection::LoginIM()
{
    logNotBuilt("LoginIM");
    return false;
}

void ChatConnection::Logout(int type)
{
    (void)type;
    logNotBuilt("Logout");
}

void ChatConnection::OnRecvImEndStream()
{
    logNotBuilt("OnRecvImEndStream");
}

void ChatConnection::OnConnectImResult(int result)
{
    (void)result;
    logNotBuilt("OnConnectImResult");
}

void ChatConnection::SetAppearReady()
{
    logNotBuilt("SetAppearReady");
}

void ChatConnection::OnServerTime(std::string serverTime, int tick)
{
    (void)serverTime;
    (void)tick;
    logNotBuilt("OnServerTime");
}

void ChatConnection::OnAuthResult(bool ok)
{
    (void)ok;
    logNotBuilt("OnAuthResult");
}

void ChatConnection::OnTimeOut()
{
    logNotBuilt("OnTimeOut");
}

void ChatConnection::RemoteLogin()
{
    logNotBuilt("RemoteLogin");
}

void ChatConnection::OnNetError(int code, std::string text)
{
    (void)code;
    (void)text;
    logNotBuilt("OnNetError");
}

void ChatConnection::MultiDeviceUpdatePswd()
{
    logNotBuilt("MultiDeviceUpdatePswd");
}
