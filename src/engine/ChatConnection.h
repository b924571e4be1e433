#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "engine/AccountData.h"
#include "engine/EventBroadcaster.h"

namespace chatcore {
class IMLogic;
}

// The chat connection and sign-in state: signed-in flag with its keep-alive
// counter, chat-offline, exit, authentication and network-lost states, the
// local-network watch, and the chat adapter's connection callbacks.
class ChatConnection {
public:
    ChatConnection(chatcore::IMLogic& imLogic, AccountData& account, EventBroadcaster& broadcaster);

    void SetSignedIn(bool value);
    // Advances the keep-alive counter and tells whether chat is signed in.
    bool IsSignedIn();
    void SetExitFlag(bool value);
    bool GetExitFlag();
    void SetOffline(bool offline);
    bool IsOffline();
    bool IsAuthenticated();

    // Whether the network is up; the system's interfaces unless set.
    void SetNetworkProbe(std::function<bool()> probe);
    void SetNetworkLost(bool lost);
    bool IsNetworkLost();
    // One tick of the local-network watch: signs chat out once when the
    // network goes and connects once when it returns.
    void OnNetworkTimer();

    // Not built yet.
    int LockAccount(std::string mobile);
    void UnlockAccount();
    bool BuildFullJid();
    bool LoginIM();
    void Logout(int type);
    void OnRecvImEndStream();
    void OnConnectImResult(int result);
    void SetAppearReady();
    void OnServerTime(std::string serverTime, int tick);
    void OnAuthResult(bool ok);
    void OnTimeOut();
    void RemoteLogin();
    void OnNetError(int code, std::string text);
    void MultiDeviceUpdatePswd();

private:
    bool IsNetworkUp();

    chatcore::IMLogic& imLogic;
    AccountData& account;
    EventBroadcaster& broadcaster;

    std::mutex mutex;
    bool signedIn = false;
    int keepAliveCounter = 0;
    bool chatOffline = false;
    bool exitFlag = false;
    bool authenticated = false;
    bool alreadySignedIn = false;
    bool networkLost = false;
    std::function<bool()> networkProbe;
};
