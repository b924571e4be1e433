#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <string>

#include "chat/CSFTWork.h"
#include "chat/CSIMExt.h"
#include "chat/IMLogic.h"
#include "directory/CSAppCfgJson.h"
#include "directory/CSAppProviderJson.h"
#include "directory/CSCmsClient.h"
#include "directory/CSCmsRpcTable.h"
#include "directory/CSWorkEx.h"
#include "records/CmsAllocation.h"
#include "records/CmsMemberInfo.h"
#include "records/CmsPswdLoginParams.h"
#include "engine/CLMLogic.h"
#include "engine/CSBaseUserData.h"
#include "engine/CSDispatcher.h"
#include "engine/CSLogext.h"
#include "engine/CSPtrQueue.h"
#include "engine/CSSessionList.h"
#include "engine/CSSoundListener.h"
#include "engine/CSTaskPool.h"
#include "engine/LoginPassport.h"
#include "engine/ProfileChange.h"
#include "foundation/CSCriticalSection.h"
#include "foundation/CSMutex.h"
#include "foundation/CSServerClock.h"
#include "platform/LoopClock.h"
#include "platform/MessageThread.h"
#include "store/LastLoginInfo.h"
#include "records/MsgInfo.h"
#include "store/RegCmsInfo.h"
#include "records/UserInfo.h"

class CIMEventListener;
class CMsgBase;

namespace modhub {
class ModuleManager;
}
namespace xfercore {
class FTModule;
}

// The process's module manager and file-transfer module, filled at start-up.
extern modhub::ModuleManager* moduleManager;
extern xfercore::FTModule* ftModule;

// Fills the module-manager holder when empty: 0 when it is filled, else -1.
int AcquireModuleManager();

// The work engine: one object per process that owns the client's background
// machinery (directory-server client, chat adapter, task pool, the eleven
// engine threads with their queues, caches, account and connection state,
// event listeners) and implements the interfaces through which the other
// layers call it. The windows reach it through GetInstance; the first
// engine-aware window object runs Init once.
class CSLMWork : public CLMLogic,
                 public CSLogext,
                 public CSIMExt,
                 public CSWorkEx,
                 public CSSoundListener,
                 public CSFTWork {
public:
    // The eleven engine threads, in the order Init starts them.
    enum EngineThread {
        RecvPeerReadThread,
        MsgTimeOutThread,
        SyncOrgThread,
        BatInsertThread,
        UidAppearThread,
        PingThread,
        SendMsgThread,
        RecvMsgThread,
        RosterCompareThread,
        WeatherThread,
        LocalNetThread,
        kEngineThreadCount
    };

    static CSLMWork* GetInstance();

    // `clock` drives the thread timers (tests pass a manual one).
    explicit CSLMWork(LoopClock& clock = LoopClock::system());
    // Ends and joins the threads and the pool. The process never destroys
    // its engine, so only tests get here.
    ~CSLMWork() override;
    CSLMWork(const CSLMWork&) = delete;
    CSLMWork& operator=(const CSLMWork&) = delete;

    // ---- Start-up
    bool Init();
    xfercore::FTModule* InitFTModule();
    void GetVersion(std::string& version);
    std::string GetVersion() const { return version; }
    // Posts the end to every thread and stops the pool; waits for nothing.
    void StopThreads();
    // The installation folder (the executable's folder unless set, which
    // tests do to use their own configuration files).
    void SetInstallDir(const std::string& folder) { installDir = folder; }
    std::string GetInstallDir();
    bool IsInitialised() const { return initialised; }
    // Whether the network is up; the system's interfaces unless set.
    void SetNetworkProbe(std::function<bool()> probe) { networkProbe = std::move(probe); }

    // ---- Threads
    bool CreateRecvPeerReadThread();
    bool CreateMsgTimeOutThread();
    bool CreateSyncOrgThread();
    bool CreateBatInsertThread();
    bool CreateUidAppearThread();
    bool CreatePingThread();
    bool CreateSendMsgThread();
    bool CreateRecvMsgThread();
    bool CreateRosterCompareThread();
    bool CreateWeatherThread();
    bool CreateLocalNet();
    // False when the thread has ended (a message posted before the thread
    // starts waits for it).
    bool PostToThread(EngineThread thread, unsigned code, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);
    MessageThread& Thread(EngineThread thread) { return *threads[thread]; }

    // Handlers, each run only on its own thread.
    virtual void ProcessPeerRead();
    virtual void DealSendPeerRead();
    virtual void DealMsgTimeOut();
    virtual void DealSyncOrg(CmsGroupVersions versions, std::string mobile);
    virtual void DealBatInsert(std::string key);
    virtual void DealBatUserInfo();
    virtual void DealUidAppear();
    virtual void OnPingTimer();
    virtual void DealSendMsg();
    virtual void DealRecvMsg();
    virtual void DealRosterCompare();
    virtual void RefreshWeather();
    virtual void SendWeatherWeek();
    virtual void SendWeatherSk();
    virtual void SendWeatherGs();
    virtual void OnNetworkTimer();

    void ApplyBatchMobiles(const std::list<CmsMemberInfo>& answer);
    void StoreBatchMobiles(const std::list<CmsMemberInfo>& answer);
    bool QueryUserInfo(std::string uid, CmsMemberInfo& out);

    // ---- Events
    void AddEventListener(CIMEventListener* listener);
    void RemoveEventListener(CIMEventListener* listener);
    // Delivers the event to every listener on this thread and frees it when
    // nobody keeps it; the producer does not touch it afterwards.
    void BroadcastMsg(CMsgBase* msg);

    // ---- Account state and chat connection
    void SetSignedIn(bool value);
    // Advances the keep-alive counter and tells whether chat is signed in.
    bool IsSignedIn();
    void SetExitFlag(bool value);
    bool GetExitFlag();
    bool IsNetworkLost();
    int LockAccount(std::string mobile);
    void UnlockAccount();
    bool BuildFullJid();
    bool LoginIM();
    void Logout(int type);
    void ClearCaches();
    bool IsOffline();
    bool IsAuthenticated();
    bool PopPeerRead(MsgInfo& out);
    void ClearPeerReadQueue();

    // ---- Account data, server resources and own profile
    bool SetPhone(std::string mobile);
    void SetServerResources(const std::list<CmsAllocation>& allocations);
    void GetLoginPassport(LoginPassport& out);
    CmsPassport MakePassport();
    static std::string MakeUniqueId();
    bool GetLoginHistory(std::list<LastLoginInfo>& out);
    bool DeleteLoginHistory(std::string mobile);
    bool GetLoginOptions(std::string mobile, int* savePswd, int* autoLogin);
    bool GetSavedPassword(std::string mobile, std::string* password);
    int SetSavePassword(std::string mobile, int flag);
    int SetAutoLogin(std::string mobile, int flag);
    void SetRegisterLogin(int flag) { (void)flag; }
    bool FindProfileChange(std::string packetId, ProfileChange* out);
    void SetMySignature(std::string text);
    bool CommitFeedback(std::string text);

    // ---- Upgrade check, staged files, instance control and log purge
    int CheckUpgrade();
    bool ApplyStagedUpdate();
    void PurgeOldLogs();
    void TerminateLumo();
    void StartUpgrade();
    void GetNewFeatures(std::list<std::string>& out);
    void GetNewVersion(std::string& out);

    // ---- Directory-server entries (queue a task; true when queued)
    bool AsyncCheckMobile(std::string mobile, int purpose);
    bool AsyncLoginPswd(std::string mobile, std::string password);
    bool AsyncUpdateUserInfo(UserInfoMask flags, UserInfo info);
    bool PushTask(TaskBase* task);

    // ---- CLMLogic: the task-pool halves of the directory operations
    void CheckMobile(std::string mobile, int purpose) override;
    void ApplyDynamicAccess(std::string deviceId, std::string mobile, std::string country,
                            std::string type) override;
    void Signup(CmsLoginParams params) override;
    void Login(CmsCodeLoginParams params) override;
    void LoginPswd(CmsPswdLoginParams params) override;
    void LoginDynamic(CmsCodeLoginParams params) override;
    void ResetPswd(CmsPassport passport, std::string cmsPassword, std::string userPassword) override;
    void GetStructGroupsBat(CmsPassport passport, CmsGroupVersions versions) override;
    void GetRosterAppear(RosterInfo roster) override;
    void GetSelfAppear(UserInfo info) override;
    void GetCmsUserInfo(CmsPassport passport, int uid, std::string key) override;
    void GetOguInfo(CmsPassport passport, int orgid, int grpid, int uid, std::string key) override;
    void UpdateUserInfo(CmsPassport passport, UserInfoMask flags, UserInfo info) override;

    // ---- CSLogext (also CSIMExt::Log): writes nothing
    bool Log(const std::string& tag, const std::string& text, int level, bool convert) override;

    // ---- CSWorkEx, CSSoundListener, CSFTWork
    void OnCmsEvent(std::string caption, std::string text) override;
    void OnSoundEvent(std::uintptr_t owner, std::string first, std::string second, int value1,
                      int value2) override;
    void OnFileTransferEvent(FtInfo& info) override;
    void OnFileTransferLog(const std::string& tag, const std::string& text, int level) override;

    // ---- CSIMExt: the chat adapter's sink
    void OnRecvImEndStream() override;
    void OnConnectImResult(int result) override;
    void SetAppearReady() override;
    void GetFullJid(std::string& jid) override;
    void GetToken(std::string& token, std::string& expires) override;
    void SetOffline(bool offline) override;
    void OnServerTime(std::string serverTime, int tick) override;
    void OnAuthResult(bool ok) override;
    void OnTimeOut() override;
    void OnRecvSubscribe(std::string from, std::string to, std::string nick, std::string text) override;
    void OnRecvSubscribed(std::string from, std::string to) override;
    void OnRecvUnsubscribe(std::string from, std::string to) override;
    void OnRecvUnsubscribed(std::string from, std::string to) override;
    void OnRecvSingleChat(const MsgInfo& msg) override;
    void OnRecvSingleChatBack(std::string peerJid, std::string peerUid, std::string ackId) override;
    void OnRecvRoomChatBack(std::string roomJid, std::string ackId) override;
    void OnRecvRoomChat(const MsgInfo& msg) override;
    void OnRecvPubsub(PubsubItem& item) override;
    void OnOrgChanged(OrgChangeNotice& notice) override;
    void OnRecvBulletin(MsgInfo& msg) override;
    void OnRecvOrgInvite(MsgInfo& msg) override;
    void Reserved22(int value) override;
    void OnReservedText(std::string text) override;
    void OnRecvRoster(std::list<RosterInfo> roster) override;
    void OnRecvSelfVcard(std::list<std::pair<std::string, std::string>> fields) override;
    bool OnRosterPush(RosterInfo item) override;
    void Reserved27(int value) override;
    void OnRecvRoomMembers(RoomUserList* members) override;
    void OnRoomJid(RoomInfo* room) override;
    void Reserved30(std::string first, std::string second) override;
    void OnSomeoneEnterRoom(RoomInfo* room) override;
    void Reserved32(std::string text) override;
    void OnRecvUidAppearBatch(std::string key, std::list<UidAppearInfo> items) override;
    void OnRecvRosterAppear(std::list<UidAppearInfo> items) override;
    void OnAppearNotify(int code, std::string key) override;
    void SetRosterVersion(int value, std::string text, std::string version) override;
    void OnSetMyInfoResult(int result, std::string packetId) override;
    void AddSentMsg(MsgInfo* msg) override;
    void GetSentMsg(std::string msgid, MsgInfo* out) override;
    void OnRoomDesc(MsgInfo* msg) override;
    void OnSomeoneSetRoomName(std::string roomJid, std::string newName, std::string setterJid) override;
    void OnSomeoneLeaveRoom(std::string eventId, std::string roomJid, std::string roomId, std::string ownJid,
                            std::string actorJid, std::string memberJid) override;
    void Reserved43(std::string first, std::string second, int value) override;
    void Reserved44(std::string first, std::string second) override;
    void Reserved45(std::string text) override;
    void RemoteLogin() override;
    void OnNetError(int code, std::string text) override;
    void MultiDeviceUpdatePswd() override;
    void OnRecvPeerRead(MsgInfo* receipt) override;
    void OnSendFailed(std::string toJid, std::string msgid) override;

    // ---- Members the engine's topics share (written at sign-in unless said)
    // Identity of the signed-in account.
    std::string accountMobile;
    LoginPassport loginPassport;
    std::string ownUid;
    std::string ownFullJid;
    std::string ownJid;
    std::string chatResource;
    std::string deviceId;
    UserInfo ownInfo;
    CSMutex ownInfoMutex;
    RegCmsInfo regCmsInfo;
    CmsPswdLoginParams lastPswdLoginParams;
    std::string appProvider;  // distribution channel of AppProvider.json

    // Server addresses.
    std::string cmsUrl;
    CmsAllocation chatServer;
    CmsAllocation fileServer;
    CmsAllocation offlineFileServer;
    std::string uploadUrl;
    std::string avatarUploadUrl;
    std::string bulletinHead;  // nothing sets it

    // Components.
    CSCmsRpcTable rpcTable;
    CSCmsClient cmsClient;
    chatcore::IMLogic imLogic;
    CSTaskPool taskPool;
    CSServerClock serverClock;
    CSSessionList sessionList;
    CSBaseUserData baseUserData;
    CSPtrQueue ptrQueue;
    CSDispatcher dispatcher;
    CSAppCfgJson appCfgJson;
    CSAppProviderJson appProviderJson;

    // Conversations shown by an open chat window.
    std::set<std::string> activeRooms;
    CSCriticalSection activeRoomsLock;

    // Queues of the account state.
    std::list<MsgInfo> peerReadQueue;
    CSCriticalSection peerReadLock;
    std::list<ProfileChange> profileChanges;
    CSMutex profileChangeMutex;

    // The roster cache and the pending uids of the batch profile fetch,
    // both under the roster lock.
    std::list<RosterInfo> rosterCache;
    std::list<std::string> pendingUidBatch;
    CSMutex rosterMutex;

    // Account folders.
    std::string avatarFolder;
    std::string pictureFolder;
    std::string voiceFolder;
    std::string fileFolder;
    std::string screenshotFolder;

    // Upgrade.
    std::string newVersion;
    std::list<std::string> newFeatures;

private:
    bool CreateLoop(EngineThread thread, const char* caption, int periodMs);
    void Dispatch(EngineThread thread, const ThreadMessage& message);
    void SetNetworkLost(bool lost);
    bool IsNetworkUp();
    void NotBuilt(const char* operation);

    LoopClock& clock;
    std::unique_ptr<MessageThread> threads[kEngineThreadCount];
    std::string installDir;
    std::function<bool()> networkProbe;
    const std::string version = "1.6.3";

    bool initialised = false;
    bool stopped = false;

    CSCriticalSection listenerLock;
    std::list<CIMEventListener*> listeners;

    CSCriticalSection networkLock;
    bool networkLost = false;

    CSMutex signedInMutex;
    bool signedIn = false;
    int keepAliveCounter = 0;
    CSMutex offlineMutex;
    bool chatOffline = false;
    CSCriticalSection exitLock;
    bool exitFlag = false;
    CSCriticalSection authLock;
    bool authenticated = false;
    bool alreadySignedIn = false;
};
