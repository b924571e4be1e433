#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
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

// The three kinds of sign-out (ChatConnection::Logout).
enum class LogoutKind {
    // The user switches to another account: the session ends, and the
    // network watch stays away.
    SwitchUser,
    // Offline, by the user's choice or because the account signed in
    // elsewhere: only the chat connection closes, and the network watch stays
    // away; the session and the account's lock stay.
    GoOffline,
    // The program quits: the session ends; the network watch is left as it is.
    Quit,
};

// The chat connection and sign-in state: the per-account sign-in lock, the
// chat sign-in with the directory's passport, signed-in flag with its
// keep-alive counter, chat-offline, exit, authentication and network-lost
// states, the local-network watch, the chat adapter's connection callbacks
// and the three kinds of sign-out.
//
// A connection the chat server lost by itself (closed or gone, unanswered,
// a stream no longer well-formed, a sign-in that timed out) is connected
// again, after pauses that grow from the first to the longest, each cut by
// up to a half at random so that a restarted server is not met by every
// client at once, until it is back or the user signs out. The first loss is
// told; the failed attempts after it are not told again. A sign-in elsewhere,
// a refused or revoked sign-in and a password changed elsewhere are not
// connected again, nor a loss the network watch made (it connects itself
// when the network returns).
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
    // A switch of user and a quit end the session: the account's
    // stored password goes with it unless the user chose to remember it,
    // and with `stopAutoLogin` its auto sign-in flag. Both are written once
    // the session's last write has let the account's files go, before the
    // account's lock goes, and never on the caller's thread.
    void Logout(LogoutKind kind, bool stopAutoLogin = false);
    // Runs `then` once the files of every ended session are free and what
    // its sign-out writes there is written: at once on the caller's thread
    // when they are, else on the thread that frees them.
    void WhenSignedOut(std::function<void()> then);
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

    // The pauses before the attempts to connect again (1 s and 60 s unless set).
    void SetReconnectPauses(std::chrono::milliseconds first, std::chrono::milliseconds longest);
    // No attempt is made any more, and the timer's thread has ended (before
    // the chat client goes).
    void StopReconnecting();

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
    // the account taken. A lock left behind by going offline
    // (LogoutKind::GoOffline) stays in heldLocks until the process ends, as
    // the sign-in after it must see it.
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

    // A loss the server made: plans the next attempt, and tells whether the
    // loss is still to be told (the first one after a working connection).
    bool PlanReconnect();
    void ReconnectLoop();
    void Reconnect(uint64_t seen);
    // Under `mutex`: no attempt waits any more, and the pauses start again.
    void ForgetReconnectLocked();

    // Guarded by `mutex`, the timer waiting on reconnectWake.
    std::chrono::milliseconds firstPause{1000};
    std::chrono::milliseconds longestPause{60000};
    std::thread reconnectThread;
    std::condition_variable reconnectWake;
    bool reconnectQuit = false;
    bool reconnectPending = false;
    std::chrono::steady_clock::time_point reconnectAt;
    // The sign-ins and sign-outs when the attempt was planned: one made
    // since leaves it nothing to do.
    uint64_t reconnectSeen = 0;
    int failedAttempts = 0;
    // The connection under way is one of our attempts and has not come up.
    bool reconnecting = false;
    // A sign-in elsewhere, a refused sign-in or a password changed
    // elsewhere: nothing is connected again until the next sign-in.
    bool reconnectBarred = false;
    // One of our attempts was refused and is tried once more: a credential
    // that signed in this session is refused for good only twice in a row.
    bool refusalRetried = false;
    std::minstd_rand jitter{std::random_device{}()};
};
