#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/AccountData.h"
#include "engine/EngineStores.h"
#include "engine/EngineThreads.h"
#include "engine/EventBroadcaster.h"

class CSCmsClient;
class CSServerClock;
namespace chatcore {
class IMLogic;
}

// The chat connection and sign-in state: the per-account sign-in lock, the
// chat sign-in with the directory's passport, signed-in flag with its
// keep-alive counter, chat-offline, exit, authentication and network-lost
// states, the local-network watch, the chat adapter's connection callbacks
// and the three kinds of sign-out.
class ChatConnection {
public:
    // `clearCaches` empties every cache of the signed-in account.
    ChatConnection(chatcore::IMLogic& imLogic, AccountData& account, EventBroadcaster& broadcaster,
                   ThreadPoster& poster, CSServerClock& serverClock, CSCmsClient& cmsClient,
                   std::function<void()> clearCaches, const EngineStores& stores);
    ~ChatConnection();
    ChatConnection(const ChatConnection&) = delete;
    ChatConnection& operator=(const ChatConnection&) = delete;

    // The token document the chat server checks: uid, token and expires of
    // the passport, in the directory's styled JSON layout.
    static std::string MakeTokenDocument(const LoginPassport& passport);
    // Where the per-account lock files live (the client's own folder unless
    // set; tests set their own).
    void SetLockFolder(const std::string& folder);

    void SetSignedIn(bool value);
    // Advances the keep-alive counter and tells whether chat is signed in.
    bool IsSignedIn();
    int KeepAliveCounter();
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

    // 0 when this process now holds the account's lock, 1 when another
    // sign-in (of any process on this machine) holds it; -1 when the lock
    // file cannot be made, which lets the sign-in go on.
    int LockAccount(std::string mobile);
    void UnlockAccount();
    bool BuildFullJid();
    bool LoginIM();
    // Types 1 (switch user) and 3 (quit) end the session: the account's
    // stored password goes with it unless the user chose to remember it.
    void Logout(int type);
    // The stored password of the current account, which the session's
    // re-sign-in needed, is cleared unless it is remembered.
    void ForgetUnrememberedPassword();
    void ForgetUnrememberedPassword(const std::string& mobile);
    // A sign-out came after the last chat sign-in: whatever its connection
    // still reports belongs to the session that ended.
    bool ClosedBySignOut();
    void OnRecvImEndStream();
    void OnConnectImResult(int result);
    void OnServerTime(std::string serverTime, int tick);
    void OnAuthResult(bool ok);
    void OnTimeOut();
    void RemoteLogin();
    void OnNetError(int code, std::string text);
    void MultiDeviceUpdatePswd();

private:
    const EngineStores stores;
    bool IsNetworkUp();
    std::string LockPath(const std::string& mobile);
    // The held lock's descriptor, no longer held here; -1 for none. Closing
    // it lets the account go.
    int TakeAccountLock();

    chatcore::IMLogic& imLogic;
    AccountData& account;
    EventBroadcaster& broadcaster;
    ThreadPoster& poster;
    CSServerClock& serverClock;
    CSCmsClient& cmsClient;
    std::function<void()> clearCaches;

    // GUI thread only: the held lock file and whether the last attempt found
    // the account taken. A lock left behind by a sign-out of type 2 stays in
    // heldLocks until the process ends, as the sign-in after it must see it.
    std::string lockFolder;
    int lockFd = -1;
    std::vector<int> heldLocks;

    std::mutex mutex;
    bool signedIn = false;
    int keepAliveCounter = 0;
    bool chatOffline = false;
    bool exitFlag = false;
    bool authenticated = false;
    bool alreadySignedIn = false;
    bool networkLost = false;
    std::function<bool()> networkProbe;
    // Sign-ins and sign-outs so far. The network watch acts only when none
    // came between its look at the state and its own request, which it
    // makes holding chatRequests, as LoginIM and Logout make theirs.
    uint64_t signInsAndOuts = 0;
    // A sign-out came after the last sign-in: what the connection it closed
    // still reports (connected, signed in, refused) is told to nobody.
    bool closedBySignOut = false;
    std::mutex chatRequests;
    uint64_t SignInsAndOuts();
};
