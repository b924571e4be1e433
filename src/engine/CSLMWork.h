/*
 * Holds the client engine as one object whose members are the services and topics, wired together
 * by references and by lambdas that capture the engine. Calls from the windows enter through
 * inline forwards; answers from the chat client, the task pool and the file transfers enter
 * through the overridden interface methods and end in the same topics. The constructor wires the
 * parts and registers jobs and handlers, Init opens files and stores and starts the threads, and
 * Stop ends them. Member order matters: a member given by reference to another's initialiser is
 * declared before it and destroyed after it.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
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
#include "engine/AccountData.h"
#include "engine/AccountFolders.h"
#include "engine/BigPictures.h"
#include "engine/SessionMarks.h"
#include "engine/ContactDetails.h"
#include "engine/CardIcons.h"
#include "engine/MessageFiles.h"
#include "engine/PictureDownloads.h"
#include "engine/Avatars.h"
#include "engine/CLMLogic.h"
#include "engine/CSBaseUserData.h"
#include "engine/CSDispatcher.h"
#include "engine/CSLogext.h"
#include "engine/CSPtrQueue.h"
#include "engine/CSSessionList.h"
#include "messaging/CSSoundListener.h"
#include "engine/CSTaskPool.h"
#include "engine/CSWeather.h"
#include "engine/ChatConnection.h"
#include "engine/ContactCaches.h"
#include "engine/EngineSettings.h"
#include "engine/EngineStores.h"
#include "engine/EngineThreads.h"
#include "engine/EventBroadcaster.h"
#include "engine/MediaBridge.h"
#include "engine/Friends.h"
#include "engine/OrgSync.h"
#include "engine/OwnProfile.h"
#include "engine/ProfilePictures.h"
#include "engine/PublishedPictures.h"
#include "engine/ReadState.h"
#include "engine/ReceivePath.h"
#include "engine/RosterSync.h"
#include "engine/MessagingBridge.h"
#include "engine/GroupBridge.h"
#include "engine/SignInFlow.h"
#include "engine/UpgradeCheck.h"
#include "foundation/CSServerClock.h"
#include "foundation/PathUtil.h"
#include "foundation/WorkerQueue.h"
#include "messaging/DirectoryQueries.h"
#include "messaging/BulletinSends.h"
#include "messaging/CSSoundPlayer.h"
#include "messaging/FileTransferJobs.h"
#include "messaging/HistoryQueries.h"
#include "messaging/IncomingBulletins.h"
#include "messaging/IncomingChat.h"
#include "messaging/IncomingRooms.h"
#include "messaging/JobHandlers.h"
#include "messaging/MediaFolders.h"
#include "messaging/MessageQueues.h"
#include "messaging/OrgNotices.h"
#include "messaging/OutgoingMedia.h"
#include "messaging/OutgoingText.h"
#include "messaging/OwnMessages.h"
#include "messaging/ProfileUpdates.h"
#include "messaging/ReadReceipts.h"
#include "messaging/RoomCreation.h"
#include "messaging/RoomMembership.h"
#include "messaging/RoomOperations.h"
#include "messaging/SentMessages.h"
#include "messaging/QtAudio.h"
#include "messaging/VoiceFiles.h"
#include "messaging/VoicePlayback.h"
#include "messaging/VoiceRecorders.h"
#include "platform/LoopClock.h"
#include "platform/MessageThread.h"
#include "platform/ThreadHandlers.h"
#include "store/CSImDB.h"
#include "store/CSRstDB.h"
#include "store/LastLoginInfo.h"
#include "records/MsgInfo.h"
#include "records/UserInfo.h"

// Declarations are enough here: listeners and events pass through this header as pointers and go
// on to the broadcaster without being looked into.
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
// Null until InitFTModule has succeeded. The offline-file handler set in the constructor tests it
// for null, since it may be called before the module exists; Init later hands the account's
// offline file server to the module, so an address that came early is not lost.
extern xfercore::FTModule* ftModule;

// Fills the module-manager holder when empty: 0 when it is filled, else -1.
int AcquireModuleManager();

// The work engine: one object per process that owns the client's background
// machinery (directory-server client, chat adapter, task pool, the eleven
// engine threads) and implements the interfaces through which the other
// layers call it. It is a front: every operation keeps its name here and
// forwards to the topic object that owns the work, its state and its lock.
// The windows reach it through GetInstance; the first engine-aware window
// object runs Init once.
class CSLMWork : public CLMLogic,
                 public CSLogext,
                 public CSIMExt,
                 public CSWorkEx,
                 public CSSoundListener,
                 public CSFTWork,
                 public ThreadPoster {
public:
    // A function-local static holds the pointer: the first call builds the engine on the process's
    // stores and the system loop clock, and later calls return the same one. Make the first call
    // before any engine thread exists.
    static CSLMWork* GetInstance();

    // `clock` drives the thread timers (tests pass a manual one).
    explicit CSLMWork(LoopClock& clock = LoopClock::system());
    // `stores` are the ones the topics read and write: the process's for the
    // client, each account's own where tests run several engines.
    explicit CSLMWork(const EngineStores& stores, LoopClock& clock = LoopClock::system());
    // Ends and joins the threads and the pool. The process never destroys
    // its engine, so only tests get here.
    ~CSLMWork() override;
    // Not copyable: the topics are built with references to sibling members and with lambdas that
    // hold this, so the parts of a copy would work on the original engine's queues, caches and
    // connection.
    CSLMWork(const CSLMWork&) = delete;
    CSLMWork& operator=(const CSLMWork&) = delete;

    // ---- Start-up
    bool Init();
    // Returns the process-wide module at once when there is one, else fills the module manager and
    // asks for the module. A null result is not remembered, so a later call tries again. Init
    // fails on null, while the media bridge holds this method in a lambda and can ask again later.
    xfercore::FTModule* InitFTModule();
    void GetVersion(std::string& out) { out = upgrade.GetVersion(); }
    std::string GetVersion() const { return upgrade.GetVersion(); }
    // Posts the end to every thread and stops the pool; waits for nothing.
    void StopThreads();
    // Ends every thread the engine started and waits for them: its own
    // threads and task pool, then the file transfers still running
    // (cancelled) and the chat client's thread. At the program's end none of
    // them is then left inside OpenSSL or libcurl while the process's exit
    // frees what those keep. Later calls do nothing more.
    void Stop();
    // The installation folder (the executable's folder unless set, which
    // tests do to use their own configuration files).
    void SetInstallDir(const std::string& folder) { installDir = folder; }
    // With no folder set, the executable's folder is looked up on each call and not stored, so a
    // folder set later still takes effect. If the look-up fails the result is empty, and Init then
    // fails at AppProvider.json, which it reads only from a non-empty folder.
    std::string GetInstallDir();
    // Becomes true at the last step of a successful Init and stays so after Stop; the destructor
    // resets it. After a failed Init it is still false, so the next Init runs its steps again,
    // beginning with the staged update.
    bool IsInitialised() const { return initialised; }
    void SetNetworkProbe(std::function<bool()> probe) { connection.SetNetworkProbe(std::move(probe)); }

    // ---- Services and topics
    CSCmsRpcTable& RpcTable() { return rpcTable; }
    // The getters of this group hand out references to members, good for as long as the engine
    // lives. The caller then works on the object itself: the engine holds no lock around such a
    // call, and guarding is the object's own affair.
    CSCmsClient& CmsClient() { return cmsClient; }
    chatcore::IMLogic& ImLogic() { return imLogic; }
    CSTaskPool& TaskPool() { return taskPool; }
    CSServerClock& ServerClock() { return serverClock; }
    CSSessionList& SessionList() { return sessionList; }
    CSBaseUserData& BaseUserData() { return baseUserData; }
    CSDispatcher& Dispatcher() { return dispatcher; }
    EventBroadcaster& Broadcaster() { return broadcaster; }
    AccountData& Account() { return account; }
    OwnProfile& Profile() { return ownProfile; }
    ChatConnection& Connection() { return connection; }
    SignInFlow& SignIn() { return signIn; }
    OrgSync& Organisations() { return orgSync; }
    ContactCaches& Caches() { return caches; }
    ContactDetails& Details() { return details; }
    AccountFolders& Folders() { return folders; }
    PictureDownloads& Downloads() { return downloads; }
    CardIcons& CardIconFetches() { return cardIcons; }
    MessageFiles& MessageFileFetches() { return messageFiles; }
    Avatars& Appearances() { return avatars; }
    Friends& FriendRequests() { return friends; }
    RosterSync& Roster() { return roster; }
    UpgradeCheck& Upgrade() { return upgrade; }
    CSWeather& Weather() { return weather; }
    ReceivePath& Receiving() { return receivePath; }
    ReadState& Reads() { return readState; }
    MessagingBridge& MessagingServices() { return messagingHost; }
    GroupBridge& GroupServices() { return groupHost; }
    RoomMembership& Membership() { return roomMembership; }
    EngineContacts& Contacts() { return engineContacts; }
    MessageQueues& Queues() { return messageQueues; }
    SentMessages& Sent() { return sentMessages; }
    OutgoingMedia& Media() { return outgoingMedia; }
    // The uploads are part of ownMessages rather than a member of the engine, so they share its
    // lifetime, and StopThreads ends them through it.
    OutgoingUploads& Uploads() { return ownMessages.uploads; }
    BulletinSends& BulletinPosts() { return bulletinSends; }
    FileTransferJobs& Files() { return fileTransferJobs; }

    // ---- Threads
    bool CreateRecvPeerReadThread();
    // Init calls the eleven Create methods in one condition joined by ||: the first that returns
    // false makes Init fail and the later ones are not called. Init does not end the threads
    // started before that; Stop or the destructor does.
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
    bool PostToThread(EngineThread thread, unsigned code) override;
    // The constructor fills the slots before Init starts any loop, so the reference is valid even
    // for a thread that does not run yet. The index is not checked: pass a value below
    // kEngineThreadCount.
    MessageThread& Thread(EngineThread thread) { return *threads[thread]; }
    // Hand-overs with a job: the job goes on the topic's queue, the thread
    // gets the code.
    bool PostSyncOrg(const CmsGroupVersions& versions) { return orgSync.PostSyncOrg(versions); }
    // The key names a batch whose items must already be with avatars, because DealBatInsert gets
    // nothing but the key on its thread. OnRecvUidAppearBatch keeps that order.
    bool PostBatInsert(const std::string& key) { return receivePath.PostBatInsert(key); }

    // Handlers, each run only on its own thread.
    virtual void ProcessPeerRead() { readState.ProcessPeerRead(); }
    // Works on the ids queued by PostPeerRead in readReceipts. ProcessPeerRead above belongs to
    // the other direction: it goes to readState, which takes the receipts the chat client delivers
    // through OnRecvPeerRead.
    virtual void DealSendPeerRead() { readReceipts.DealSendPeerRead(); }
    virtual void DealMsgTimeOut() { sentMessages.DealMsgTimeOut(); }
    virtual void DealSyncOrg(CmsGroupVersions versions, std::string mobile) { orgSync.DealSyncOrg(versions, mobile); }
    virtual void DealBatInsert(std::string key) { avatars.DealBatInsert(key); }
    virtual void DealBatUserInfo() { roster.DealBatUserInfo(); }
    virtual void DealUidAppear() { avatars.DealUidAppear(); }
    virtual void OnPingTimer() { connection.IsSignedIn(); }
    // What the SendMsg and RecvMsg threads do with one code: the friend
    // jobs, the room notices and the messages each take it from the queue
    // they registered for it (RegisterThreadHandlers).
    void DealSendMsg();
    void DealRecvMsg();
    virtual void DealRosterCompare() { roster.DealRosterCompare(); }
    virtual void RefreshWeather() { weather.RefreshWeather(); }
    virtual void SendWeatherWeek() { weather.SendWeatherWeek(); }
    virtual void SendWeatherSk() { weather.SendWeatherSk(); }
    virtual void SendWeatherGs() { weather.SendWeatherGs(); }
    virtual void OnNetworkTimer() { connection.OnNetworkTimer(); }

    void ApplyBatchMobiles(const std::list<CmsMemberInfo>& answer) { roster.ApplyBatchMobiles(answer); }
    void StoreBatchMobiles(const std::list<CmsMemberInfo>& answer) { roster.StoreBatchMobiles(answer); }
    bool QueryUserInfo(std::string uid, CmsMemberInfo& out) { return roster.QueryUserInfo(uid, out); }

    // ---- Message queues and their workers
    void PushRecvJob(const MsgInfo& job) { messageQueues.PushRecvJob(job); }
    bool PopRecvJob(MsgInfo& out) { return messageQueues.PopRecvJob(out); }
    void PushSendJob(const MsgInfo& job) { messageQueues.PushSendJob(job); }
    bool PopSendJob(MsgInfo& out) { return messageQueues.PopSendJob(out); }
    // Each topic registered the workers of its own job kinds (RegisterJobs).
    JobHandlers& Jobs() { return jobHandlers; }
    void RunSendJob(SendWorker worker, MsgInfo& job) { jobHandlers.RunSendJob(worker, job); }
    // A receive worker reports back with a bool, a send worker with nothing. Both get the job by
    // non-const reference, so a worker can change the caller's copy.
    bool RunRecvJob(RecvWorker worker, MsgInfo& job) { return jobHandlers.RunRecvJob(worker, job); }
    bool DealSingleChatMsg(MsgInfo& msg) { return incomingChat.DealSingleChatMsg(msg); }
    void DealSingleChatBack(std::string tojid, std::string touid, std::string msgid)
    {
        incomingChat.DealSingleChatBack(tojid, touid, msgid);
    }
    void DealRoomChatBack(std::string roomJid, std::string msgid) { incomingChat.DealRoomChatBack(roomJid, msgid); }
    bool DealRoomChatMsg(MsgInfo& msg) { return incomingRooms.DealRoomChatMsg(msg); }
    int CheckMention(const MsgInfo& msg) { return incomingRooms.CheckMention(msg); }
    bool DealBulletinMsg(MsgInfo& msg) { return incomingBulletins.DealBulletinMsg(msg); }
    void DealVcard(PubsubItem& item) { profileUpdates.DealVcard(item); }
    void ScanRoomMembers(std::string uid) { profileUpdates.ScanRoomMembers(uid); }
    void DealOrgChanged(OrgChangeNotice& notice) { orgNotices.DealOrgChanged(notice); }
    void DealOrgInvited(MsgInfo& job) { orgNotices.DealOrgInvited(job); }
    // Goes to a static method of OrgNotices, so no topic object is used: the person's JSON goes in
    // and out is filled from it.
    void ParseInviteUser(const Json::Value& person, OrgInviteUser& out) { OrgNotices::ParseInviteUser(person, out); }
    void DealLeaveRoom(MsgInfo* job) { roomMembership.DealLeaveRoom(job); }

    // ---- Rooms: creation, temporary addresses, operations
    void CreateRoom(RoomInfo* room, std::list<std::string> friendUids, std::list<std::string> groupUids,
                    std::list<std::pair<std::string, std::string>> orgMembers)
    {
        roomCreation.CreateRoom(room, friendUids, groupUids, orgMembers);
    }
    void UpdateRoomJid(RoomInfo* room, const std::string& roomJid) { roomCreation.UpdateRoomJid(room, roomJid); }
    void DealRoomCachedMsgs(MsgInfo* job) { roomCreation.DealRoomCachedMsgs(job); }
    void InviteRosterToRoom(const std::string& roomJid, const std::string& memberJid, const std::string& text)
    {
        roomOperations.InviteRosterToRoom(roomJid, memberJid, text);
    }
    void InviteGroupToRoom(const std::string& roomJid, const std::string& memberJid, const std::string& text)
    {
        roomOperations.InviteGroupToRoom(roomJid, memberJid, text);
    }
    void ModifyRoomSubject(std::string roomJid, std::string newName)
    {
        roomOperations.ModifyRoomSubject(roomJid, newName);
    }
    void ExitRoom(std::string roomJid, std::string ownJid) { roomOperations.ExitRoom(roomJid, ownJid); }
    void RemoveRoomMember(std::string roomJid, std::string memberJid)
    {
        roomOperations.RemoveRoomMember(roomJid, memberJid);
    }
    // The one room call of this group that goes straight to the chat client instead of through a
    // topic or the database.
    void GetRoomInfo(std::string roomJid) { imLogic.GetRoomInfo(roomJid); }
    bool SaveRoomUsers(RoomUserList& list, RoomInfo& room, RoomUsersSynced& synced)
    {
        // The database is asked for at each call and can be null. The answer is then false, and
        // list, room and synced stay as the caller passed them, so synced must not be read as a
        // result after false.
        CSImDB* db = messagingHost.ImDB();
        return db && db->SyncRoomUsers(list, room, synced);
    }
    void RefreshRoomNameFromMembers(std::string roomid, bool strict)
    {
        roomCreation.RefreshRoomNameFromMembers(roomid, strict);
    }
    void RequestRoomMembers(std::string roomJid) { roomCreation.RequestRoomMembers(roomJid); }
    bool LoadActiveRooms() { return roomCreation.LoadActiveRooms(); }
    bool ClearRoomHistory(std::string roomid) { return roomCreation.ClearRoomHistory(roomid); }
    void GetOrgRootGroup(int orgid, int* out) { roomCreation.GetOrgRootGroup(orgid, out); }
    bool GetRoomWithHeadImage(std::string roomid, RoomInfo* out)
    {
        return roomCreation.GetRoomWithHeadImage(roomid, out);
    }
    static bool IsInCommaList(std::string needle, std::string list)
    {
        return RoomCreation::IsInCommaList(needle, list);
    }

    // ---- Sending text
    SendAnswer SendSingleText(std::string& msgid, double& oleTime, const std::string& to, const std::string& body)
    {
        return outgoingText.SendSingleText(msgid, oleTime, to, body);
    }
    // A room is named twice, by its roomid and by its chat address roomJid, and the two are passed
    // on as given, with no check here that they belong together. msgid and oleTime are the
    // caller's own variables, taken by reference; the returned SendAnswer says how the send went.
    SendAnswer SendRoomText(std::string& msgid, double& oleTime, const std::string& roomid, const std::string& roomJid,
                            const std::string& body)
    {
        return outgoingText.SendRoomText(msgid, oleTime, roomid, roomJid, body);
    }

    // ---- Pictures, custom emoticons, cards and voice files
    SendAnswer SendSinglePictData(std::string& msgid, double& oleTime, std::string peerJid, const char* bytes,
                                  int length)
    {
        return outgoingMedia.SendSinglePictData(msgid, oleTime, peerJid, bytes, length);
    }
    SendAnswer SendSinglePict(std::string& msgid, double& oleTime, std::string peerJid, std::string path)
    {
        return outgoingMedia.SendSinglePict(msgid, oleTime, peerJid, path);
    }
    SendAnswer SendRoomPictData(std::string& msgid, double& oleTime, std::string roomid, std::string roomJid,
                                const char* bytes, int length)
    {
        return outgoingMedia.SendRoomPictData(msgid, oleTime, roomid, roomJid, bytes, length);
    }
    SendAnswer SendRoomPict(std::string& msgid, double& oleTime, std::string roomid, std::string roomJid,
                            std::string path)
    {
        return outgoingMedia.SendRoomPict(msgid, oleTime, roomid, roomJid, path);
    }
    static std::string GetLocalPictFormat(std::string path) { return OutgoingMedia::GetLocalPictFormat(path); }
    void GetNewCutPictPath(const char* bytes, int length, std::string& path)
    {
        outgoingMedia.GetNewCutPictPath(bytes, length, path);
    }
    SendAnswer SendSingleEmotion(std::string& msgid, double& oleTime, std::string peerJid, std::string text)
    {
        return outgoingMedia.SendSingleEmotion(msgid, oleTime, peerJid, text);
    }
    SendAnswer SendRoomEmotion(std::string& msgid, double& oleTime, std::string roomid, std::string roomJid,
                               std::string text)
    {
        return outgoingMedia.SendRoomEmotion(msgid, oleTime, roomid, roomJid, text);
    }
    SendAnswer SendSingleCard(std::string& msgid, double& oleTime, std::string peerJid, CardInfo card)
    {
        return outgoingMedia.SendSingleCard(msgid, oleTime, peerJid, card);
    }
    // Takes the room's chat address alone, where the text, picture, emoticon and voice sends to a
    // room take its roomid as well. A caller that holds just the roomid has to find the address
    // first.
    SendAnswer SendRoomCard(std::string& msgid, double& oleTime, std::string roomJid, CardInfo card)
    {
        return outgoingMedia.SendRoomCard(msgid, oleTime, roomJid, card);
    }
    // The voice sends answer with a plain bool and have no msgid or oleTime to give back. A caller
    // therefore cannot learn from the call which message was made, as it can with the text,
    // picture, emoticon and card sends.
    bool SendSingleVoiceFile(std::string peerJid, std::string wavPath)
    {
        return outgoingMedia.SendSingleVoiceFile(peerJid, wavPath);
    }
    bool SendRoomVoiceFile(std::string roomid, std::string roomJid, std::string wavPath)
    {
        return outgoingMedia.SendRoomVoiceFile(roomid, roomJid, wavPath);
    }
    // Works from the path through a free function, so neither a recorder nor the player is touched
    // and a clip can be measured while another one plays.
    int GetVoiceDuration(std::string amrPath) { return getVoiceDuration(amrPath); }
    int StartRecord(std::string* name, std::string* path) { return voiceRecorders.StartRecord(name, path); }
    int StopRecord(std::string name) { return voiceRecorders.StopRecord(name); }
    void RemoveRecorder(std::string name) { voiceRecorders.RemoveRecorder(name); }
    // ClearCaches empties these recorders too. It also calls ClearRecorders on the contact caches,
    // which is a separate object, so the two calls there are not one step done twice.
    void ClearRecorders() { voiceRecorders.ClearRecorders(); }
    VoiceRecorders& Recorders() { return voiceRecorders; }
    // Plays the file at the path and asks for nothing to be fetched. For a stored message use
    // PlayVoiceMsg, which finds the path from the msgid and has a missing file fetched again.
    bool PlayVoice(std::string amrPath) { return voicePlayback.PlayVoice(amrPath); }
    // The state a window shows for a stored message's file (none for a
    // message without one of ours); a file not asked for yet, or a failed
    // picture, is asked for again. The user's own picture is there while his
    // own file is, and never asked for.
    std::optional<MsgFileState> ShownMsgFile(const MsgInfo& msg);
    // The user double-clicks a received voice clip: its file asked for
    // again while it is missing (CMsgMsgFile tells when it is there).
    void FetchVoiceMsg(const std::string& msgid) { messageFiles.VoiceToPlay(msgid); }
    // Plays a stored voice message; false, its file asked for again, while
    // the file is missing (CMsgMsgFile tells when it is there).
    bool PlayVoiceMsg(const std::string& msgid)
    {
        // VoiceToPlay does two things: it gives the clip's path, and for a missing file it asks
        // for a new fetch and gives an empty path. The && below then skips the player, so no empty
        // path reaches it. False can therefore mean a missing file or a player that did not start.
        const std::string path = messageFiles.VoiceToPlay(msgid);
        return !path.empty() && voicePlayback.PlayVoice(path);
    }
    bool StopVoice(std::string amrPath) { return voicePlayback.StopVoice(amrPath); }
    // Readies the sound player, starts its two threads and makes the engine
    // its listener; false when a thread does not start.
    bool StartSoundPlayer();
    CSSoundPlayer& SoundPlayer() { return soundPlayer; }

    // ---- Bulletin posts
    bool MakeBulletinRoomId(std::string orgid, std::string& roomid)
    {
        return BulletinSends::MakeBulletinRoomId(orgid, roomid);
    }
    SendAnswer ClearBulletinUnread(std::string orgid, std::string displayName)
    {
        return bulletinSends.ClearBulletinUnread(orgid, displayName);
    }
    SendAnswer SendBulletinText(std::string& msgid, double& oleTime, std::string orgid, std::string orgName,
                                std::string text)
    {
        return bulletinSends.SendBulletinText(msgid, oleTime, orgid, orgName, text);
    }
    SendAnswer SendBulletinEmotion(std::string& msgid, double& oleTime, std::string orgid, std::string orgName,
                                   std::string text)
    {
        return bulletinSends.SendBulletinEmotion(msgid, oleTime, orgid, orgName, text);
    }
    SendAnswer SendBulletinPict(std::string& msgid, double& oleTime, std::string orgid, std::string orgName,
                                std::string path)
    {
        return bulletinSends.SendBulletinPict(msgid, oleTime, orgid, orgName, path);
    }
    // The length goes by address here, where SendSinglePictData and SendRoomPictData take it by
    // value. Both bytes and the int behind length have to stay valid until the call returns.
    SendAnswer SendBulletinPictData(std::string& msgid, double& oleTime, std::string orgid, std::string orgName,
                                    const char* bytes, const int* length)
    {
        return bulletinSends.SendBulletinPictData(msgid, oleTime, orgid, orgName, bytes, length);
    }
    bool SendBulletinVoiceFile(std::string orgid, std::string orgName, std::string wavPath)
    {
        return bulletinSends.SendBulletinVoiceFile(orgid, orgName, wavPath);
    }

    // ---- File transfer
    SendAnswer SendFile(int chatType, std::string id, std::string& msgid, std::string path, std::string roomJid,
                        std::string& msgDate, double& oleDate)
    {
        return fileTransferJobs.SendFile(chatType, id, msgid, path, roomJid, msgDate, oleDate);
    }
    // The caller names the organisation by number, and roomid is a reference beside msgid, msgDate
    // and oleDate. SendFile differs: there the chat's id is an input by value, read together with
    // chatType.
    SendAnswer SendBulletinFile(std::string& roomid, std::string& msgid, std::string path, int orgid,
                                std::string orgName, std::string& msgDate, double& oleDate)
    {
        return fileTransferJobs.SendBulletinFile(roomid, msgid, path, orgid, orgName, msgDate, oleDate);
    }
    // The three receive forms differ in where the file goes: RecvFile names no place,
    // RecvFileToFolder adds a folder to the file name, and RecvFileAs takes one path instead of a
    // name. The message, the host and the file id are passed alike in all three.
    OperationAnswer RecvFile(int chatType, std::string roomid, std::string msgid, std::string hostPort,
                             std::string fileId, std::string fileName)
    {
        return fileTransferJobs.RecvFile(chatType, roomid, msgid, hostPort, fileId, fileName);
    }
    OperationAnswer RecvFileToFolder(int chatType, std::string roomid, std::string msgid, std::string hostPort,
                                     std::string fileId, std::string fileName, std::string folder)
    {
        return fileTransferJobs.RecvFileToFolder(chatType, roomid, msgid, hostPort, fileId, fileName, folder);
    }
    OperationAnswer RecvFileAs(int chatType, std::string roomid, std::string msgid, std::string hostPort,
                               std::string fileId, std::string path)
    {
        return fileTransferJobs.RecvFileAs(chatType, roomid, msgid, hostPort, fileId, path);
    }
    void CancelSendFile(std::string key) { fileTransferJobs.CancelSendFile(key); }
    void CancelRecvFile(std::string key) { fileTransferJobs.CancelRecvFile(key); }
    bool RemoveFileTransfer(std::string key) { return fileTransferJobs.RemoveFileTransfer(key); }

    // ---- Read receipts, conversation state, send time-out
    void PostPeerRead(std::string id) { readReceipts.PostPeerRead(id); }
    void RemovePeerRead(std::string id) { readReceipts.RemovePeerRead(id); }
    // Serves more than the windows: messageFiles asks it about a room and about a sender's number
    // to decide how early a received file is fetched.
    bool IsRoomActive(std::string id) { return readReceipts.IsRoomActive(id); }
    // Pops from readReceipts, the ids for which this side sends receipts. The overload further
    // down that takes a MsgInfo pops from readState, the receipts that peers sent. The argument's
    // type alone picks the queue, so keep it in mind when changing a variable's type.
    bool PopPeerRead(std::string& id) { return readReceipts.PopPeerRead(id); }
    void ClearPeerRead() { readReceipts.ClearPeerRead(); }
    bool MarkSessionRead(std::string roomid) { return readReceipts.MarkSessionRead(roomid); }
    void DealMarkSessionRead(MsgInfo& job) { readReceipts.DealMarkSessionRead(job); }
    bool SetSessionTop(std::string roomid, int top) { return readReceipts.SetSessionTop(roomid, top); }
    bool RemovePendingSent(std::string msgid) { return sentMessages.RemovePendingSent(msgid); }

    // ---- Queries of the windows
    bool GetRoomMsgPage(std::string roomid, int pageSize, int page, std::list<MsgInfo>& msgs, int& total)
    {
        return historyQueries.GetRoomMsgPage(roomid, pageSize, page, msgs, total);
    }
    bool GetSelfInfo(UserInfo& out) { return historyQueries.GetSelfInfo(out); }
    bool DeleteRoom(std::string roomid) { return historyQueries.DeleteRoom(roomid); }
    bool DeleteRoomById(std::string roomid) { return historyQueries.DeleteRoomById(roomid); }
    bool RemoveRoomRecord(std::string roomid) { return historyQueries.RemoveRoomRecord(roomid); }
    void NotifySomeoneEnterRoom(std::string roomid, std::string uid, std::string name)
    {
        historyQueries.NotifySomeoneEnterRoom(roomid, uid, name);
    }
    bool GetRecentRooms(std::list<RoomInfo>& out, int roomtype, int pageSize, int page, int days)
    {
        return historyQueries.GetRecentRooms(out, roomtype, pageSize, page, days);
    }
    // Needs no query object, as FormatOleTime, IsSameDay and IsSameYear do not either: they work
    // from their argument through static methods. GetDisplayTime and FormatSessionTime go to the
    // historyQueries object, which was built with the server clock.
    std::string NormalizeTime(std::string text) { return HistoryQueries::NormalizeTime(text); }
    std::string GetDisplayTime(std::string stamp) { return historyQueries.GetDisplayTime(stamp); }
    std::string FormatSessionTime(std::string time) { return historyQueries.FormatSessionTime(time); }
    std::string FormatOleTime(const double& oleDate) { return HistoryQueries::FormatOleTime(oleDate); }
    int IsSameDay(std::string text) { return HistoryQueries::IsSameDay(text); }
    int IsSameYear(std::string text) { return HistoryQueries::IsSameYear(text); }
    bool GetOrgInviteList(std::list<OrgInvitedInfo>& out) { return directoryQueries.GetOrgInviteList(out); }
    bool GetMsgCardDetail(std::string msgid, MsgInfo& out) { return directoryQueries.GetMsgCardDetail(msgid, out); }
    bool SetOrgMembTop(int orgid, int uid, int top) { return directoryQueries.SetOrgMembTop(orgid, uid, top); }
    bool SetGroupMembTop(int orgid, int grpid, int uid, int top)
    {
        return directoryQueries.SetGroupMembTop(orgid, grpid, uid, top);
    }

    // ---- Picture names
    std::string GetCardIconPath(std::string address) { return mediaFolders.GetCardIconPath(address); }

    // ---- Events
    void AddEventListener(CIMEventListener* listener) { broadcaster.AddEventListener(listener); }
    // The broadcaster is given a bare pointer, so take a listener off here before it is destroyed.
    void RemoveEventListener(CIMEventListener* listener) { broadcaster.RemoveEventListener(listener); }
    // The event is made with new and left to the broadcaster: FollowPersonNamed, for one, neither
    // deletes nor touches it after this call. Do not pass the address of a local object, and read
    // nothing from the event afterwards.
    void BroadcastMsg(CMsgBase* msg) { broadcaster.BroadcastMsg(msg); }

    // ---- Account state and chat connection
    void SetSignedIn(bool value) { connection.SetSignedIn(value); }
    bool IsSignedIn() { return connection.IsSignedIn(); }
    void SetExitFlag(bool value) { connection.SetExitFlag(value); }
    bool GetExitFlag() { return connection.GetExitFlag(); }
    bool IsNetworkLost() { return connection.IsNetworkLost(); }
    int LockAccount(std::string mobile) { return connection.LockAccount(mobile); }
    void UnlockAccount() { connection.UnlockAccount(); }
    bool BuildFullJid() { return connection.BuildFullJid(); }
    bool LoginIM() { return connection.LoginIM(); }
    // A sign-out or a quit first settles the session's own messages not sent
    // yet, in its own history (OwnMessages::EndSession).
    void Logout(LogoutKind kind, bool stopAutoLogin = false);
    void WhenSignedOut(std::function<void()> then) { connection.WhenSignedOut(std::move(then)); }
    // OnConnectImResult asks the same question of the connection: a result of 0 that arrives after
    // a sign-out closed the chat starts none of the work that follows a connection.
    bool SignedOutOfChat() { return connection.ClosedBySignOut(); }
    void ForgetUnrememberedPassword() { connection.ForgetUnrememberedPassword(); }
    // Empties every cache of the signed-in account (weather log counter,
    // contact caches, voice recorders, profile changes, peer receipts).
    void ClearCaches();
    bool IsOffline() { return connection.IsOffline(); }
    bool IsAuthenticated() { return connection.IsAuthenticated(); }
    bool PopPeerRead(MsgInfo& out) { return readState.PopPeerRead(out); }
    // ClearCaches empties this queue but makes no call to ClearPeerRead, which empties the ids
    // waiting in readReceipts. Code that needs both queues empty has to call both.
    void ClearPeerReadQueue() { readState.ClearPeerReadQueue(); }

    // ---- Account data, server resources and own profile
    bool SetPhone(std::string mobile) { return account.SetPhone(mobile); }
    // SetPhone beside the caller (the sign-in panel's window thread): it
    // waits for a sign-out's writes to the account's files and opens every
    // store. `done` gets its result on the binding thread; nothing is run
    // once the engine has stopped.
    void SetPhoneAside(std::string mobile, std::function<void(bool)> done);
    void SetServerResources(const std::list<CmsAllocation>& allocations) { account.SetServerResources(allocations); }
    void GetLoginPassport(LoginPassport& out) { account.GetLoginPassport(out); }
    // The organisation web site's address from the deployment settings; the
    // organisation web pages and the service terms lie below it.
    std::string GetOrgSiteUrl() { return account.GetOrgSiteUrl(); }
    CmsPassport MakePassport() { return account.MakePassport(); }
    static std::string MakeUniqueId();
    // The directory client is lent for the length of the call, because account was built with the
    // stores alone and holds no client of its own from construction.
    void GetDeviceId(std::string& out) { account.GetDeviceId(out, cmsClient); }
    // Gives the address back unchanged, an empty one included, so putting an address through here
    // twice makes no difference.
    std::string ToDownloadUrl(const std::string& url) { return url; }
    // The registry holds bare pointers, so an object that is about to go must be taken out first.
    // One call erases one entry: an object added twice under the same key is still found by that
    // key until a second call.
    void RemoveUserData(const std::string& key) { baseUserData.Remove(key); }
    // The directory URL of the application configuration file; false when it
    // names none.
    bool UseConfiguredCmsUrl();
    bool GetLoginHistory(std::list<LastLoginInfo>& out) { return account.GetLoginHistory(out); }
    bool DeleteLoginHistory(std::string mobile) { return account.DeleteLoginHistory(mobile); }
    bool GetLoginOptions(std::string mobile, int* savePswd, int* autoLogin)
    {
        return account.GetLoginOptions(mobile, savePswd, autoLogin);
    }
    bool GetSavedPassword(std::string mobile, std::string* password)
    {
        return account.GetSavedPassword(mobile, password);
    }
    int SetSavePassword(std::string mobile, int flag) { return account.SetSavePassword(mobile, flag); }
    int SetAutoLogin(std::string mobile, int flag) { return account.SetAutoLogin(mobile, flag); }
    void SetRegisterLogin(int flag) { (void)flag; }
    bool GetLastLoginMobile(std::string& mobile) { return account.GetLastLoginMobile(mobile); }
    bool SaveHotKeys(std::string name, int value) { return account.SaveHotKeys(name, value); }
    bool GetAccountPhoto(std::string mobile, std::string& path) { return account.GetAccountPhoto(mobile, path); }
    int LoadHotKeys(HotKeyInfo& info) { return account.LoadHotKeys(info); }
    // The packet id pairs a change with the chat server's answer, which OnSetMyInfoResult brings
    // to the same topic. ClearCaches clears the noted changes, so be ready for false when an
    // answer comes late.
    bool FindProfileChange(std::string packetId, ProfileChange* out)
    {
        return ownProfile.FindProfileChange(packetId, out);
    }
    void AddProfileChange(const ProfileChange& change) { ownProfile.AddProfileChange(change); }
    void ClearProfileChanges() { ownProfile.ClearProfileChanges(); }
    void SetMySignature(std::string text) { ownProfile.SetMySignature(text); }
    bool SetMyAvatar(std::string path) { return ownProfile.SetMyAvatar(path); }
    bool PublishSignature(std::string text) { return ownProfile.PublishSignature(text); }
    bool PublishAvatar(std::string text) { return ownProfile.PublishAvatar(text); }
    bool CommitFeedback(std::string text) { return ownProfile.CommitFeedback(text); }

    // ---- Account folders and pictures
    std::string GetAppearDir() { return folders.GetAppearDir(); }
    std::string GetPictDir() { return folders.GetPictDir(); }
    std::string GetCutPictDir() { return folders.GetCutPictDir(); }
    std::string GetVoiceDir() { return folders.GetVoiceDir(); }
    std::string GetFileDir() { return folders.GetFileDir(); }
    void SetFileDir(std::string path) { folders.SetFileDir(path); }
    bool CreateAppearDir() { return folders.CreateAppearDir(); }
    bool CreatePictDir() { return folders.CreatePictDir(); }
    bool CreateCutPictDir() { return folders.CreateCutPictDir(); }
    bool CreateVoiceDir() { return folders.CreateVoiceDir(); }
    bool CreateFileDir() { return folders.CreateFileDir(); }
    static std::string GetPictFormat(const std::string& url) { return MediaFolders::GetPictFormat(url); }
    std::string DownloadMsgPict(std::string url, std::string roomid, std::string name)
    {
        return downloads.DownloadMsgPict(url, roomid, name);
    }
    std::string DownloadAppearPict(std::string url) { return downloads.DownloadAppearPict(url); }
    std::string GetMsgPictUrl(std::string msgid, std::string& roomid)
    {
        return bigPictures.GetMsgPictUrl(msgid, roomid);
    }
    void ViewBigPict(std::string msgid) { bigPictures.ViewBigPict(msgid); }
    // The session mark is taken at this moment, so a direct call counts as made by the session in
    // force now. Work that was asked for earlier should go to bigPictures with the mark of its own
    // time.
    void DealViewBigPict(std::string msgid) { bigPictures.DealViewBigPict(msgid, sessionMarks.Mark()); }
    void DeleteLocalFile(std::string path) { deleteFile(path); }
    void UpdateUidAppear(std::string uid, PubsubItem item, std::string localPath)
    {
        (void)uid;
        // The person is taken from item.pubsubUid and the uid argument is ignored. With uid 7 and
        // an item for 9 the appearance of 9 is updated, and an item without a number does not get
        // uid in its place.
        avatars.UpdateUidAppear(item.pubsubUid, item.pubsubType, item.pubsubValue, localPath);
    }
    bool MergeAndSaveUidAppears(std::list<UidAppearInfo>& changed, std::list<UidAppearInfo>& added)
    {
        return caches.MergeAndSaveUidAppears(changed, added);
    }

    // ---- Organisation and roster caches and queries
    void LoadCaches() { caches.LoadCaches(); }
    bool MembersLoaded() { return caches.MembersLoaded(); }
    void SetOrgList(const std::list<CmsOrgInfo>& list) { caches.SetOrgList(list); }
    void SetGroupList(const std::list<CmsGroupInfo>& list) { caches.SetGroupList(list); }
    void SetMemberList(const std::list<CmsMemberInfoEx>& list) { caches.SetMemberList(list); }
    void SetRosterList(const std::list<RosterInfo>& list) { caches.SetRosterList(list); }
    void SetUidAppearMap(const std::map<int, UidAppearInfo>& map) { caches.SetUidAppearMap(map); }
    void SetSubAskList(const std::list<SubAskData>& list) { caches.SetSubAskList(list); }
    void CopyOrgList(std::list<CmsOrgInfo>& out) { caches.CopyOrgList(out); }
    void CopyGroupList(std::list<CmsGroupInfo>& out) { caches.CopyGroupList(out); }
    void CopyRosterList(std::list<RosterInfo>& out) { caches.CopyRosterList(out); }
    void GetUidAppearMap(std::map<int, UidAppearInfo>& out) { caches.GetUidAppearMap(out); }
    bool GetOrgList(std::list<CmsOrgInfo>& out) { return caches.GetOrgList(out); }
    bool CopyMemberList(std::list<CmsMemberInfoEx>& out) { return caches.CopyMemberList(out); }
    void GetMemberList(std::list<CmsMemberInfoEx>& out) { caches.GetMemberList(out); }
    void GetFriendItems(std::list<RosterInfo>& out) { caches.GetFriendItems(out); }
    bool GetOrgContent(int orgid, int grpid, OrgContent& out, int skipInvited)
    {
        return caches.GetOrgContent(orgid, grpid, out, skipInvited);
    }
    bool GetGroupMembers(int orgid, int grpid, std::list<CmsMemberInfoEx>& out, std::set<int>& taken, int skipInvited)
    {
        return caches.GetGroupMembers(orgid, grpid, out, taken, skipInvited);
    }
    bool GetOrgMembers(int orgid, std::list<CmsMemberInfoEx>& out, int skipInvited)
    {
        return caches.GetOrgMembers(orgid, out, skipInvited);
    }
    bool FindGroup(int orgid, int grpid, CmsGroupInfo& out) { return caches.FindGroup(orgid, grpid, out); }
    bool GetMemberInfo(int orgid, int uid, CmsMemberInfoEx& out) { return caches.GetMemberInfo(orgid, uid, out); }
    bool IsOrgAdmin(int orgid, int uid) { return caches.IsOrgAdmin(orgid, uid); }
    bool SetOrgTop(int orgid, int pin) { return caches.SetOrgTop(orgid, pin); }
    bool SetGroupTop(int orgid, int grpid, int pin) { return caches.SetGroupTop(orgid, grpid, pin); }
    bool SetFriendStar(std::string jid, int star) { return caches.SetFriendStar(jid, star); }
    void GetFriendList(std::list<RosterInfo>& out) { caches.GetFriendList(out); }
    bool GetRoomMembers(std::string roomid, std::list<RoomUserInfo>& out) { return caches.GetRoomMembers(roomid, out); }
    bool GetSessionList(std::list<RoomInfo>& out) { return caches.GetSessionList(out); }
    void UpdateRosterAvatar(std::string jid, std::string path) { caches.UpdateRosterAvatar(jid, path); }
    void UpdateRosterSignature(std::string jid, std::string text) { caches.UpdateRosterSignature(jid, text); }
    void ApplyMemberInfoToCache(CmsMemberInfo info) { caches.ApplyMemberInfoToCache(info); }
    void StoreMemberInfo(CmsMemberInfo info) { caches.StoreMemberInfo(info); }
    // ShownMsgFile and bigPictures both take the user's own number from here. The first passes it
    // to IsOwnPicture, where it separates the user's own pictures, whose files lie with him, from
    // received ones that have to be fetched.
    std::string GetUid() { return account.GetOwnUid(); }
    std::string GetJid() { return account.GetOwnJid(); }
    std::string GetMobile() { return account.GetAccountMobile(); }
    void SetRosterStar(std::string jid, int star) { caches.SetRosterStar(jid, star); }
    void RemoveRosterItem(std::string jid) { caches.RemoveRosterItem(jid); }

    // ---- Contact details and friend state
    int GetFriendState(std::string uid) { return details.GetFriendState(uid); }
    bool FillContactInfo(std::string uid, RoomUserInfo& out) { return details.FillContactInfo(uid, out); }
    std::string KnownName(const std::string& uid) { return details.KnownName(uid); }
    // Can give an empty string or the number itself when there is no better name.
    // FollowPersonNamed takes both as no name and stops. For person 1234 the answer 1234 thus
    // changes no title, while an answer such as Ann goes to the rooms, his conversation and the
    // windows.
    std::string ShownName(const std::string& uid) { return details.ShownName(uid); }
    bool GetFriendInfo(int uid, RosterInfo& out) { return details.GetFriendInfo(uid, out); }
    void GetStarredFriendList(std::list<RosterInfo>& out) { caches.GetStarredFriendList(out); }
    bool GetOrgMembersWithMember(int orgid, int uid, std::list<CmsMemberInfoEx>& out, CmsMemberInfoEx& member)
    {
        return caches.GetOrgMembersWithMember(orgid, uid, out, member);
    }
    void AddOrReplaceRosterItem(RosterInfo item) { caches.AddOrReplaceRosterItem(item); }
    void CopySubAskList(std::list<SubAskData>& out) { caches.CopySubAskList(out); }
    bool GetOrgInfo(int orgid, CmsOrgInfo& out) { return caches.GetOrgInfo(orgid, out); }
    bool GetOrgMemberDetail(int orgid, int grpid, int uid, CmsOrgInfo& org, CmsGroupInfo& group,
                            std::list<std::string>& adminNames, CmsMemberInfoEx& member)
    {
        return caches.GetOrgMemberDetail(orgid, grpid, uid, org, group, adminNames, member);
    }
    bool FindRosterItem(std::string uid, RosterInfo& out) { return caches.FindRosterItem(uid, out); }
    bool FindGroupMember(int orgid, int grpid, int uid, CmsMemberInfoEx& out)
    {
        return caches.FindGroupMember(orgid, grpid, uid, out);
    }
    bool GetOrgWithAdmins(int orgid, CmsOrgInfo& org, std::list<std::string>& adminNames)
    {
        return details.GetOrgWithAdmins(orgid, org, adminNames);
    }
    bool GetOrgGroupWithAdmins(int orgid, int grpid, CmsOrgInfo& org, CmsGroupInfo& group,
                               std::list<std::string>& adminNames)
    {
        return details.GetOrgGroupWithAdmins(orgid, grpid, org, group, adminNames);
    }
    bool GetOrgMemberCard(int orgid, int grpid, int uid, CmsOrgInfo& org, CmsGroupInfo& group,
                          std::list<CmsMemberInfoEx>& orgMembers, CmsMemberInfoEx& member,
                          std::list<std::string>& adminNames)
    {
        return details.GetOrgMemberCard(orgid, grpid, uid, org, group, orgMembers, member, adminNames);
    }
    bool GetFriendCard(int uid, CardInfo& card) { return details.GetFriendCard(uid, card); }
    bool GetMemberCard(int orgid, int grpid, int uid, CardInfo& card, std::string& orgName,
                       std::list<std::string>& adminNames)
    {
        return details.GetMemberCard(orgid, grpid, uid, card, orgName, adminNames);
    }
    bool GetInvitationCard(int orgid, int grpid, int uid, CardInfo& card)
    {
        return details.GetInvitationCard(orgid, grpid, uid, card);
    }

    // ---- Organisation-tree synchronisation
    bool CheckOrgVersions(std::string orgsText) { return orgSync.CheckOrgVersions(orgsText); }
    bool SyncChangedOrgs(CmsGroupVersions versions) { return orgSync.SyncChangedOrgs(versions); }
    bool SyncOrgStruct(CmsGroupVersions versions) { return orgSync.SyncOrgStruct(versions); }
    bool QuitOrg(int orgid, int uid) { return orgSync.QuitOrg(orgid, uid); }
    bool GetOrgAdmins(int orgid, std::list<CmsMemberInfo>& out) { return orgSync.GetOrgAdmins(orgid, out); }
    bool SetMemberName(int orgid, int uid, std::string name, int* transportCode)
    {
        return orgSync.SetMemberName(orgid, uid, name, transportCode);
    }
    // Goes to the caches directly, past orgSync, which SetMemberName and StoreMemberName go
    // through. It is orgSync whose OnNamed reports lead to FollowPersonNamed, so do not count on
    // this call to rename the person's conversation or rows in open windows.
    void SetCachedMemberName(int orgid, int uid, std::string name) { caches.SetCachedMemberName(orgid, uid, name); }
    void StoreMemberName(int orgid, int uid, std::string name) { orgSync.StoreMemberName(orgid, uid, name); }
    bool UpdateMemberInfo(CmsMemberInfo info, int* transportCode)
    {
        return orgSync.UpdateMemberInfo(info, transportCode);
    }
    void ResetOrgEntryFlag(int orgid) { caches.ResetOrgEntryFlag(orgid); }
    void SetGroupVersionList(const std::list<GroupVersionInfo>& list) { caches.SetGroupVersionList(list); }

    // ---- Roster, avatars and own profile
    void CompareRoster(std::list<RosterInfo> received) { roster.CompareRoster(received); }
    std::string GetAvatarPathByUid(std::string uid) { return avatars.GetAvatarPathByUid(uid); }
    bool RequestUidAppear(int uid) { return avatars.RequestUidAppear(uid); }
    bool LookupUidAppear(int uid, UidAppearInfo& out) { return avatars.LookupUidAppear(uid, out); }
    bool FetchUidAppear(std::string uid) { return avatars.FetchUidAppear(uid); }
    bool FindUidAppear(int uid, UidAppearInfo& out) { return avatars.FindUidAppear(uid, out); }
    bool AsyncGetRosterAppear(RosterInfo item) { return profilePictures.AsyncGetRosterAppear(item); }
    bool AsyncGetSelfAppear(UserInfo info) { return profilePictures.AsyncGetSelfAppear(info); }
    bool QueryMemberRealName(CmsMemberInfoEx& member) { return details.QueryMemberRealName(member); }
    bool GetMemberGroupPaths(std::string orgid, std::string uid, std::list<std::string>& out)
    {
        return orgSync.GetMemberGroupPaths(orgid, uid, out);
    }
    bool ParseUserInfoJson(std::string text, OrgInviteUser& out) { return avatars.ParseUserInfoJson(text, out); }
    bool ConfirmOrgInvite(std::string orgid, std::string grpid, std::string name, bool agree, int* result)
    {
        return avatars.ConfirmOrgInvite(orgid, grpid, name, agree, result);
    }
    // The answer is true whatever becomes of the job in avatars, so it says that the job was
    // handed over and not that it was done.
    bool PushUidListJob(const UidListJob& job)
    {
        avatars.PushUidListJob(job);
        return true;
    }
    // The key ties the steps of a job together: the items of an answer are put to the job with
    // that key, and PopUidListJob asks for the job by the same key. TakeNextUidListJob names no
    // key and takes whichever is next.
    void SetUidListJobItems(std::string key, std::list<UidAppearInfo> items) { avatars.SetUidListJobItems(key, items); }
    void PopUidListJob(std::string key, UidListJob& out) { avatars.PopUidListJob(key, out); }
    bool TakeNextUidListJob(UidListJob& out) { return avatars.TakeNextUidListJob(out); }
    bool RegisterAppearCallback(CSBaseUserData* object, std::string uid, std::string key)
    {
        return avatars.RegisterAppearCallback(object, uid, key);
    }

    // ---- Friend requests
    int AddFriend(std::string contact, std::string greeting) { return friends.AddFriend(contact, greeting); }
    int AgreeFriend(std::string contact) { return friends.AgreeFriend(contact); }
    int RejectFriend(std::string contact) { return friends.RejectFriend(contact); }
    int DelFriend(std::string contact) { return friends.DelFriend(contact); }
    int AddFriendByMobile(std::string mobile, std::string name, std::string greeting, std::string* errorText)
    {
        return friends.AddFriendByMobile(mobile, name, greeting, errorText);
    }
    bool GetSubAskList(std::list<SubAskData>& out) { return friends.GetSubAskList(out); }

    // ---- Upgrade check, staged files, instance control and log purge
    int CheckUpgrade() { return upgrade.CheckUpgrade(); }
    // Init runs this before it creates the file-transfer module and before it reads settings,
    // provider and RPC files, so the later steps meet the folder after the update. The result is
    // not looked at there: a failed update does not keep the engine from starting.
    int ApplyStagedUpdate() { return upgrade.ApplyStagedUpdate(); }
    int ParseUpgradeInfo(const std::string& text) { return upgrade.ParseUpgradeInfo(text); }
    // Init calls this just before it opens the log of the current run, so the old files are dealt
    // with while that one is not yet open.
    void PurgeOldLogs() { upgrade.PurgeOldLogs(); }
    void TerminateLumo() { upgrade.TerminateLumo(); }
    // Whether the updater started (the start-up hand-over quits only then).
    bool StartUpgrade() { return upgrade.StartUpgrade(); }
    void GetNewFeatures(std::list<std::string>& out) { upgrade.GetNewFeatures(out); }
    void GetNewVersion(std::string& out) { upgrade.GetNewVersion(out); }

    // ---- Directory-server entries (queue a task; true when queued)
    bool AsyncCheckMobile(std::string mobile, int purpose) { return signIn.AsyncCheckMobile(mobile, purpose); }
    bool AsyncLoginPswd(std::string mobile, std::string password) { return signIn.AsyncLoginPswd(mobile, password); }
    // Here the caller supplies device, application, origin, language and country, which the form
    // with two arguments leaves to signIn. AsyncLoginSavedPswd takes the same list without an
    // origin. The number of arguments picks the overload, so leaving out the last five still
    // builds and calls the short form.
    bool AsyncLoginPswd(std::string mobile, std::string password, CmsDeviceInfo device, CmsAppInfo app, int origin,
                        std::string language, std::string country)
    {
        return signIn.AsyncLoginPswd(mobile, password, device, app, origin, language, country);
    }
    bool AsyncLoginSavedPswd(std::string mobile, std::string password, CmsDeviceInfo device, CmsAppInfo app,
                             std::string language, std::string country)
    {
        return signIn.AsyncLoginSavedPswd(mobile, password, device, app, language, country);
    }
    bool AsyncLogin(std::string mobile, std::string password, CmsDeviceInfo device, CmsAppInfo app, int origin)
    {
        return signIn.AsyncLogin(mobile, password, device, app, origin);
    }
    bool AsyncLoginDynamic(std::string mobile, std::string code, int validid, CmsDeviceInfo device, CmsAppInfo app,
                           std::string language, std::string country)
    {
        return signIn.AsyncLoginDynamic(mobile, code, validid, device, app, language, country);
    }
    bool GetRegCmsInfo(std::string mobile, RegCmsInfo& out) { return signIn.GetRegCmsInfo(mobile, out); }
    bool AsyncApplyDynamicAccess(std::string mobile, std::string country, std::string type)
    {
        return signIn.AsyncApplyDynamicAccess(mobile, country, type);
    }
    bool AsyncSignup(CmsLoginParams params) { return signIn.AsyncSignup(params); }
    bool AsyncResetPswd(std::string mobile, std::string password) { return signIn.AsyncResetPswd(mobile, password); }
    // Not a queued task like the Async calls around it: it goes to account directly, and the bool
    // is the result of saving rather than of queuing.
    bool SaveLoginHistory() { return account.SaveLoginHistory(); }
    bool AsyncUpdateUserInfo(UserInfoMask flags, UserInfo info) { return ownProfile.AsyncUpdateUserInfo(flags, info); }
    // The key is how the answer finds its receiver: ownProfile was given baseUserData, where
    // callback objects stand under their keys. Register the object before asking, since a look-up
    // for a key without an entry gives null.
    bool AsyncGetCmsUserInfo(int uid, std::string key) { return ownProfile.AsyncGetCmsUserInfo(uid, key); }
    bool AsyncGetOguInfo(int orgid, int grpid, int uid, std::string key)
    {
        return ownProfile.AsyncGetOguInfo(orgid, grpid, uid, key);
    }
    bool PushTask(TaskBase* task) { return taskPool.Push(task); }

    // ---- CLMLogic: the task-pool halves of the directory operations
    void CheckMobile(std::string mobile, int purpose) override { signIn.CheckMobile(mobile, purpose); }
    // The device id is an argument here but not in AsyncApplyDynamicAccess, so it has to be found
    // between the window's request and this call. The same split runs through the sign-in
    // operations: the Async form queues, and this form does the work for the pool.
    void ApplyDynamicAccess(std::string deviceId, std::string mobile, std::string country, std::string type) override
    {
        signIn.ApplyDynamicAccess(deviceId, mobile, country, type);
    }
    void Signup(CmsLoginParams params) override { signIn.Signup(params); }
    void Login(CmsCodeLoginParams params) override { signIn.Login(params); }
    void LoginPswd(CmsPswdLoginParams params) override { signIn.LoginPswd(params); }
    void LoginDynamic(CmsCodeLoginParams params) override { signIn.LoginDynamic(params); }
    void ResetPswd(CmsPassport passport, std::string cmsPassword, std::string userPassword) override
    {
        signIn.ResetPswd(passport, cmsPassword, userPassword);
    }
    void GetStructGroupsBat(CmsPassport passport, CmsGroupVersions versions) override
    {
        orgSync.GetStructGroupsBat(passport, versions);
    }
    void GetRosterAppear(RosterInfo info) override { profilePictures.GetRosterAppear(info); }
    void GetSelfAppear(UserInfo info, AccountSession::Ticket session) override
    {
        profilePictures.GetSelfAppear(info, session);
    }
    // The passport and the session ticket come from the caller and are not asked of account at
    // this point. The caller thus settles which account and which session the request belongs to,
    // whatever has happened to the sign-in since.
    void GetCmsUserInfo(CmsPassport passport, int uid, std::string key, AccountSession::Ticket session) override
    {
        ownProfile.GetCmsUserInfo(passport, uid, key, session);
    }
    void GetOguInfo(CmsPassport passport, int orgid, int grpid, int uid, std::string key,
                    AccountSession::Ticket session) override
    {
        ownProfile.GetOguInfo(passport, orgid, grpid, uid, key, session);
    }
    void UpdateUserInfo(CmsPassport passport, UserInfoMask flags, UserInfo info,
                        AccountSession::Ticket session) override
    {
        ownProfile.UpdateUserInfo(passport, flags, info, session);
    }

    // ---- CSLogext (also CSIMExt::Log): writes nothing
    bool Log(const std::string& tag, const std::string& text, int level, bool convert) override;

    // ---- CSWorkEx, CSSoundListener, CSFTWork
    void OnCmsEvent(std::string caption, std::string text) override;
    // Needed by the listener interface and left without effect: StartSoundPlayer makes the engine
    // the player's listener, but the engine acts on none of the events.
    void OnSoundEvent(std::uintptr_t owner, std::string first, std::string second, int value1, int value2) override;
    void OnFileTransferEvent(FtInfo& info) override { fileTransferJobs.OnFileTransferEvent(info); }
    // Goes to Log, which writes nothing, so the log lines of file transfers end here. Events of
    // the directory client take another way: OnCmsEvent writes them to the engine log at level 1.
    void OnFileTransferLog(const std::string& tag, const std::string& text, int level) override;

    // ---- CSIMExt: the chat adapter's sink
    void OnRecvImEndStream() override { connection.OnRecvImEndStream(); }
    // The connection takes the result first, because ClosedBySignOut is asked of it right
    // afterwards. For a result other than 0, or after a sign-out, nothing more happens. Otherwise
    // messages still marked as sending are failed, then the stored rooms are entered, then missing
    // files and remembered pictures are asked for again. These steps repeat with each new
    // connection, so they must bear being run many times in one session.
    void OnConnectImResult(int result) override;
    void SetAppearReady() override { avatars.SetAppearReady(); }
    void GetFullJid(std::string& jid) override { account.GetFullJid(jid); }
    void GetToken(std::string& token, std::string& expires) override { account.GetToken(token, expires); }
    void SetOffline(bool offline) override { connection.SetOffline(offline); }
    void OnServerTime(std::string serverTime, int tick) override { connection.OnServerTime(serverTime, tick); }
    void OnAuthResult(bool ok) override { connection.OnAuthResult(ok); }
    void OnTimeOut() override { connection.OnTimeOut(); }
    void OnRecvSubscribe(std::string from, std::string to, std::string nick, std::string text) override
    {
        friends.OnRecvSubscribe(from, to, nick, text);
    }
    void OnRecvSubscribed(std::string from, std::string to) override { friends.OnRecvSubscribed(from, to); }
    void OnRecvUnsubscribe(std::string from, std::string to) override { friends.OnRecvUnsubscribe(from, to); }
    void OnRecvUnsubscribed(std::string from, std::string to) override { friends.OnRecvUnsubscribed(from, to); }
    void OnRecvSingleChat(const MsgInfo& msg) override { messageQueues.OnRecvSingleChat(msg); }
    void OnRecvSingleChatBack(std::string peerJid, std::string peerUid, std::string ackId) override
    {
        messageQueues.OnRecvSingleChatBack(peerJid, peerUid, ackId);
    }
    void OnRecvRoomChatBack(std::string roomJid, std::string ackId) override
    {
        messageQueues.OnRecvRoomChatBack(roomJid, ackId);
    }
    void OnRecvRoomChat(const MsgInfo& msg) override { messageQueues.OnRecvRoomChat(msg); }
    // AskPublishedPicture calls the same method of profileUpdates with an item it built itself, so
    // a picture asked for again takes the path of a fresh notice. A change to the handling of
    // items has to suit both.
    void OnRecvPubsub(PubsubItem& item) override { profileUpdates.OnRecvPubsub(item); }
    void OnOrgChanged(OrgChangeNotice& notice) override { orgNotices.OnOrgChanged(notice); }
    void OnRecvBulletin(MsgInfo& msg) override { incomingBulletins.OnRecvBulletin(msg); }
    void OnRecvOrgInvite(MsgInfo& msg) override { orgNotices.OnRecvOrgInvite(msg); }
    // Part of the sink interface but without use here: the empty body accepts the call and drops
    // it, as the other numbered Reserved overrides do. OnReservedText is different and passes its
    // text to messageQueues.
    void Reserved22(int) override {}
    void OnReservedText(std::string text) override { messageQueues.OnReservedText(text); }
    void OnRecvRoster(std::list<RosterInfo> list) override
    {
        // Comes before the roster is handed on, so that details already knows this thread as the
        // chat client's. Roster work can lead back into details: a name it reports goes to
        // FollowPersonNamed, which asks ShownName.
        details.MarkChatThread();
        roster.OnRecvRoster(list);
    }
    void OnRecvSelfVcard(std::list<std::pair<std::string, std::string>> fields) override
    {
        profilePictures.OnRecvSelfVcard(fields);
    }
    bool OnRosterPush(RosterInfo item) override { return roster.OnRosterPush(item); }
    void Reserved27(int) override {}
    void OnRecvRoomMembers(RoomUserList* members) override { roomMembership.OnRecvRoomMembers(members); }
    void OnRoomJoined(RoomUserList* present) override { roomMembership.OnRoomJoined(present); }
    void OnRoomMembersAdded(RoomUserList* added) override { roomMembership.OnRoomMembersAdded(added); }
    void OnRoomJid(RoomInfo* room) override { roomCreation.OnRoomJid(room); }
    void Reserved30(std::string, std::string) override {}
    void OnSomeoneEnterRoom(RoomInfo* room) override { roomMembership.OnSomeoneEnterRoom(room); }
    void Reserved32(std::string) override {}
    void OnRecvUidAppearBatch(std::string key, std::list<UidAppearInfo> items) override
    {
        // The items must be in place before the thread is woken in the next step. Posted the other
        // way round, the BatInsert thread could look for the key while the batch was still
        // missing.
        avatars.OnRecvUidAppearBatch(key, items);
        PostBatInsert(key);
    }
    void OnRecvRosterAppear(std::list<UidAppearInfo> items) override { avatars.OnRecvRosterAppear(items); }
    void OnAppearNotify(int code, std::string key) override { avatars.OnAppearNotify(code, key); }
    void SetRosterVersion(int value, std::string text, std::string version) override
    {
        roster.SetRosterVersion(value, text, version);
    }
    void OnSetMyInfoResult(int result, std::string packetId) override
    {
        ownProfile.OnSetMyInfoResult(result, packetId);
    }
    // The chat client's calls AddSentMsg, GetSentMsg and OnSendFailed meet the time-out thread's
    // DealMsgTimeOut and the RemovePendingSent of other callers in one topic. Keep changes to the
    // sent messages inside sentMessages, where its lock covers them.
    void AddSentMsg(MsgInfo* msg) override { sentMessages.AddSentMsg(msg); }
    void GetSentMsg(std::string msgid, MsgInfo* out) override { sentMessages.GetSentMsg(msgid, out); }
    void OnRoomDesc(MsgInfo* msg) override { roomMembership.OnRoomDesc(msg); }
    void OnSomeoneSetRoomName(std::string roomJid, std::string newName, std::string setterJid) override
    {
        roomMembership.OnSomeoneSetRoomName(roomJid, newName, setterJid);
    }
    void OnSomeoneLeaveRoom(std::string eventId, std::string roomJid, std::string roomId, std::string ownJid,
                            std::string actorJid, std::string memberJid) override
    {
        roomMembership.OnSomeoneLeaveRoom(eventId, roomJid, roomId, ownJid, actorJid, memberJid);
    }
    void Reserved43(std::string, std::string, int) override {}
    void Reserved44(std::string, std::string) override {}
    void Reserved45(std::string) override {}
    void RemoteLogin() override { connection.RemoteLogin(); }
    void OnNetError(int code, std::string text) override { connection.OnNetError(code, text); }
    void MultiDeviceUpdatePswd() override { connection.MultiDeviceUpdatePswd(); }
    void OnRecvPeerRead(MsgInfo* receipt) override { readState.OnRecvPeerRead(receipt); }
    void OnSendFailed(std::string toJid, std::string msgid) override { sentMessages.OnSendFailed(toJid, msgid); }

private:
    bool CreateLoop(EngineThread thread, const char* caption, int periodMs);
    // Deployment settings of the installation folder, into the topics and
    // the chat layer's addresses.
    void ApplySettings(const std::string& folder);
    // What each thread does with each code, before any thread starts.
    void RegisterThreadHandlers();
    // Somebody may have a new name to be shown under (a directory answer, a
    // friend gained or renamed, the organisation naming him anew): his
    // conversation's row, the stored conversation, his member rows in the
    // rooms and the windows (CMsgPersonNamed) take the name ShownName gives now.
    void FollowPersonNamed(const std::string& uid);
    // Whether something other than the organisation may have named the
    // person this session: his roster item, his conversation or the
    // directory (asked, or being asked, whenever he was drawn). One the
    // organisation names for the first time is named again only then, so
    // that a first synchronisation of a large organisation tells the
    // windows of the few people they drew, not of every member.
    bool MayBeShown(const std::string& uid);
    // A person's published picture fetched and told as if he had just
    // published it.
    void AskPublishedPicture(const std::string& jid, const std::string& uid, const std::string& url);

    // Held by reference, so the clock given to the constructor must outlive the engine. The engine
    // threads and the sound player get this same clock, which lets a test's manual clock drive
    // both.
    LoopClock& clock;
    // Indexed by EngineThread. The constructor names the threads by position, index 0 as
    // RecvPeerRead and index 6 as SendMsg for example, so its list of names has to follow the
    // order of the enumeration. Stop tells all of them to quit before it joins the first, so that
    // they wind down side by side.
    std::unique_ptr<MessageThread> threads[kEngineThreadCount];
    // Uses the same index as threads. The handlers are in place when the constructor ends; add new
    // ones there, because a running thread may be reading its table.
    ThreadHandlers threadHandlers[kEngineThreadCount];
    // Empty means not set. Set it before Init, which reads settings, AppProvider.json and the RPC
    // table from the folder; a change after a successful Init does not make it read them again,
    // since Init then returns early.
    std::string installDir;
    bool initialised = false;
    // Lets the body of StopThreads run once, though a caller and Stop may both ask for it: Stop
    // after StopThreads skips the quitting and goes on to the joins. Init does not reset it, so a
    // stopped engine is not started again by calling Init.
    bool stopped = false;

    // Services the topics share; each guards itself.
    CSCmsRpcTable rpcTable;
    // Init passes it the address of rpcTable, so the table has to be loaded and parsed before
    // that. Being declared after the table, the client is destroyed before it.
    CSCmsClient cmsClient;
    chatcore::IMLogic imLogic;
    // Init sets the engine as owner before it starts the pool, so that a worker has the owner at
    // hand for its first task. Ending takes two steps: StopThreads calls Stop without waiting, and
    // the engine's Stop calls Join.
    CSTaskPool taskPool;
    CSServerClock serverClock;
    // A one-to-one conversation is listed under the other person's number, which is why
    // FollowPersonNamed can look it up by uid. It also checks roomtype and compares the names, so
    // that a room of another type keeps its name and an unchanged name causes no write to the
    // database.
    CSSessionList sessionList;
    // The constructor calls its Init before it gives the address to avatars, because adding,
    // finding and removing all take the lock that Init readies.
    CSBaseUserData baseUserData;
    CSPtrQueue ptrQueue;
    // Bound to the engine in the constructor, so what it forwards arrives at the CSIMExt overrides
    // above, just like a call from the chat client. A change to one of those overrides therefore
    // affects both ways in.
    CSDispatcher dispatcher;
    // UseConfiguredCmsUrl takes the directory address from here. An empty address gives false and
    // leaves the one in account as it was, for instance the one from the deployment settings.
    CSAppCfgJson appCfgJson;
    // Init fills it from AppProvider.json, turning the text from UTF-8 into the local encoding
    // before it is parsed. A file that cannot be read or parsed ends Init with false, before the
    // stores are opened and the threads started.
    CSAppProviderJson appProviderJson;
    EventBroadcaster broadcaster;
    // Loaded by ApplySettings. The directory address, the chat domain and the file scheme have
    // defaults, and an unsupported scheme falls back to https. The pubsub, bulletin and room
    // namespace settings are passed on only when filled, while the room service is passed on even
    // when empty.
    EngineSettings settings;
    // A copy of what the constructor was given, declared before account because the initialisers
    // from there on read it. Its pointers can be null: Init tests stores.app before use and fails
    // without it.
    const EngineStores stores;

    // Topics, each with its own state and lock; built after the services
    // they are given.
    AccountData account{stores};
    // The SetPhoneAside jobs, one at a time and in the order asked.
    WorkerQueue<std::function<void()>> accountBinding{1, {nullptr, [](std::function<void()>& job) { job(); }, nullptr}};
    // The lambda lets the connection empty the account's caches when it needs to. It reaches
    // members declared further down, such as caches, details and voiceRecorders, so the connection
    // must not call it from its own constructor or destructor, when those do not exist.
    ChatConnection connection{imLogic, account, broadcaster, *this, serverClock, cmsClient, [this] { ClearCaches(); },
                              stores};
    AccountFolders folders{[this] {
        // Without a mobile no account is chosen yet, and an empty string goes back instead of a
        // folder. Account and folder are asked for whenever the topic calls the lambda, so after a
        // change of account the same object gives the new account's folders.
        const std::string mobile = account.GetAccountMobile();
        return mobile.empty() ? std::string() : account.GetAccountFolder();
    }};
    // The lambda tells whether an address lies on the account's file server. It asks account at
    // the time of use, because the server resources are set after construction through
    // SetServerResources.
    PictureDownloads downloads{folders, [this](const std::string& url) { return account.IsFileServerUrl(url); }};
    // Its remembered items carry jid, uid and url, which is just what AskPublishedPicture needs to
    // build the notice again at the next connection. Keep the three together when changing what is
    // remembered.
    PublishedPictures publishedPictures{downloads, folders, account.Session()};
    CardIcons cardIcons{downloads, account.Session()};
    // Files of friends and of open conversations go first, then colleagues'
    // (details and readReceipts are asked only once the engine is built, and
    // Stop ends the fetches first).
    MessageFiles messageFiles{downloads, broadcaster, account.Session(), stores,
                              [this](const std::string& uid, const std::string& roomid) {
                                  // Filled by the look-ups but not read afterwards: whether a
                                  // look-up succeeds is what decides.
                                  RoomUserInfo person;
                                  // The tests go from the nearest circle to the farthest, and the
                                  // first that fits wins. One-to-one conversations go by the
                                  // person's number, hence the second question about uid. A
                                  // colleague who is no friend gets kClose when he writes in an
                                  // active room; in an inactive one, with his own conversation
                                  // inactive too, he falls through to the member look-up and gets
                                  // kColleague.
                                  if (details.FindRosterContact(uid, person) || readReceipts.IsRoomActive(roomid) ||
                                      readReceipts.IsRoomActive(uid))
                                      return FileTurns::Circle::kClose;
                                  // Reached for senders outside the roster whose room and
                                  // conversation are both inactive. Those the organisation lists
                                  // are colleagues, and the rest end as kStranger.
                                  return details.FindMemberContact(uid, person) ? FileTurns::Circle::kColleague
                                                                                : FileTurns::Circle::kStranger;
                              }};
    // One object serves bigPictures and both bridges, so marks taken by one of them can be
    // compared by another. Giving a topic an object of its own would break that.
    SessionMarks sessionMarks{account.Session()};
    // Jobs go through a lambda because messageQueues is declared further down and is not built yet
    // at this point; it is by the time a picture is viewed. The user's number is asked for at the
    // time of use as well, since it changes with the account.
    BigPictures bigPictures{
        downloads,    messageFiles,      broadcaster, [this](const MsgInfo& job) { messageQueues.QueueSendJob(job); },
        sessionMarks, account.Session(), stores,      [this] { return GetUid(); }};
    ContactCaches caches{account, folders, sessionList, serverClock, cmsClient, stores};
    // The constructor ties its OnNamed to FollowPersonNamed, so a name from the directory reaches
    // rooms, conversations and windows. Stop ends the look-ups while all topics still stand,
    // because a late answer would lead into roomMembership, which is destroyed before this member.
    ContactDetails details{caches, account, cmsClient, stores};
    Avatars avatars{broadcaster, caches, account, downloads, cmsClient, stores};
    // Reports a named person together with whether he was listed before. Suppose a first
    // synchronisation brings 5000 new members, of whom 20 are on the roster and the others have no
    // conversation and were not asked for at the directory: FollowPersonNamed then runs for 20 and
    // not for 5000.
    OrgSync orgSync{*this, broadcaster, cmsClient, account, caches, sessionList, avatars, taskPool, stores};
    SignInFlow signIn{cmsClient, taskPool, *this, account, caches, orgSync, broadcaster, stores};
    // Gets stores.rst alone and not the whole set, so other stores are reached through the topics
    // it is given. Whether the chat is offline is asked of the connection at the time of use and
    // not copied.
    Friends friends{*this,   broadcaster, imLogic,     account,    caches,
                    details, cmsClient,   serverClock, stores.rst, [this] { return connection.IsOffline(); }};
    // Declared ahead of roster, whose initialiser takes it. A call ends in profileUpdates, which
    // is built later, so roster must not use it from its constructor. The jid, uid and photourl of
    // the friend's roster item are all that is passed on.
    RosterSync::AskPicture askFriendPicture = [this](const RosterInfo& friendItem) {
        AskPublishedPicture(friendItem.jid, friendItem.uid, friendItem.photourl);
    };
    RosterSync roster{*this,     cmsClient, account,     broadcaster, caches,
                      downloads, avatars,   sessionList, stores,      askFriendPicture};
    OwnProfile ownProfile{imLogic,     cmsClient, account, taskPool,    *this, baseUserData,
                          sessionList, roster,    caches,  broadcaster, stores};
    ProfilePictures profilePictures{taskPool, *this, broadcaster, account, caches, downloads, roster, stores};
    // Built without hosts. Init sets the three weather hosts through ApplySettings before it
    // starts the Weather thread, so the thread's first request already finds them.
    CSWeather weather{*this, broadcaster, stores};
    // The folder is asked for at the time of use, because SetInstallDir can change it after
    // construction. Init applies a staged update through this topic as one of its first steps, so
    // a folder meant for it must be set before Init.
    UpgradeCheck upgrade{cmsClient, [this] { return GetInstallDir(); }, stores};
    ReceivePath receivePath{*this, broadcaster};
    ReadState readState{*this, broadcaster, serverClock, stores};

    // The messaging topics, over the services above.
    MessagingBridge messagingHost{account, connection, sessionList, broadcaster, *this, sessionMarks, stores};
    EngineContacts engineContacts{details, caches, avatars, folders, downloads, cardIcons, messageFiles, roster};
    // Declared before messageQueues, which gets it by reference. A new topic with jobs of its own
    // needs its RegisterJobs call in the constructor; registering later would change the table
    // while the SendMsg and RecvMsg threads read it.
    JobHandlers jobHandlers;
    // The receive queue has a bound, and the chat client's thread can be left waiting for room in
    // it. StopThreads lifts the bound before the threads quit; otherwise that thread could go on
    // waiting for a RecvMsg thread that takes no more jobs.
    MessageQueues messageQueues{messagingHost, jobHandlers};
    MediaFolders mediaFolders{engineContacts};
    SentMessages sentMessages{messagingHost, serverClock};
    ReadReceipts readReceipts{messagingHost, messageQueues, imLogic};
    // The text, media, bulletin and file sends are all built on this member, so it is declared
    // before them. Logout calls its EndSession before the connection signs out, except for
    // GoOffline, which leaves the messages not sent yet as they are.
    OwnMessages ownMessages{messagingHost, messageQueues, sentMessages, engineContacts, imLogic, serverClock};
    OutgoingText outgoingText{ownMessages};
    IncomingChat incomingChat{messagingHost, engineContacts, mediaFolders, readReceipts,
                              sentMessages,  imLogic,        serverClock};
    HistoryQueries historyQueries{messagingHost, mediaFolders, serverClock};
    DirectoryQueries directoryQueries{messagingHost, engineContacts, cmsClient};

    // The group side: rooms, bulletins, profile and organisation notices.
    GroupBridge groupHost{account, sessionList,  broadcaster,       caches, avatars, orgSync,
                          roster,  sessionMarks, publishedPictures, stores};
    IncomingRooms incomingRooms{messagingHost, groupHost, engineContacts, incomingChat,
                                readReceipts,  imLogic,   serverClock};
    IncomingBulletins incomingBulletins{messagingHost, groupHost,    messageQueues, engineContacts,
                                        mediaFolders,  incomingChat, serverClock};
    ProfileUpdates profileUpdates{messagingHost, groupHost, messageQueues};
    OrgNotices orgNotices{messagingHost, groupHost, messageQueues, serverClock};
    // Linked to roomMembership in the constructor's body, where both exist: once a room is made,
    // roomMembership is told whom the user chose and awaits their first entries. Without that link
    // the creator would not hear them enter.
    RoomCreation roomCreation{messagingHost, groupHost, messageQueues, imLogic, serverClock};
    RoomOperations roomOperations{messagingHost, messageQueues, historyQueries, imLogic, serverClock};
    // FollowPersonNamed calls its OnPersonNamed before it renames the conversation and broadcasts
    // CMsgPersonNamed. Keep that order, so that a window which reads the rooms again on the event
    // finds the new name there.
    RoomMembership roomMembership{messagingHost,  groupHost, messageQueues, historyQueries,
                                  engineContacts, imLogic,   serverClock};
    // The module is asked for through InitFTModule at the time of use and not copied now, when
    // ftModule may still be null. If it could not be made before, the next use tries again.
    MediaBridge mediaBridge{account, cmsClient, broadcaster, *this, [this] { return InitFTModule(); }};
    OutgoingMedia outgoingMedia{ownMessages, mediaBridge, engineContacts};
    BulletinSends bulletinSends{ownMessages, outgoingText, outgoingMedia};
    FileTransferJobs fileTransferJobs{ownMessages, mediaBridge, engineContacts};
    // The voice folder belongs to the signed-in account, so it is asked for at the time of use and
    // not fixed here. The capture source comes from a factory in the same way, so building the
    // engine opens no microphone.
    VoiceRecorders voiceRecorders{[] { return makeQtCaptureSource(); }, [this] { return folders.GetVoiceDir(); }};
    // The sound output is made right here, while the engine is built; the recorders and the sound
    // player get factories instead and can put off making theirs.
    VoicePlayback voicePlayback{makeQtSoundOutput()};
    // Not part of Init: StartSoundPlayer readies it and starts its threads, so an engine on which
    // that was not called runs without them. The factory ignores the number it is given, so
    // devices are of one kind whatever was asked for.
    CSSoundPlayer soundPlayer{[](std::uintptr_t) { return makeQtSoundDevice(); }, clock};
};
