/*
 * Gives bodies to a large part of the engine's operations. Most of them are placeholders that
 * ignore their arguments, pass their own name to NotBuilt and, where a result is due, return a
 * fixed one. The rest do real work on engine state: they copy out the login token and the
 * new-version details, hand tasks to taskPool, keep the offline flag, read the authenticated flag
 * and drain the peer-read queue. The offline flag, the authenticated flag and the queue each have
 * a lock of their own, held only for the length of one call.
 */
#include "engine/CSLMWork.h"

#include "foundation/CSAutoLock.h"
#include "foundation/CSMutexLock.h"

// Operations of the engine whose work belongs to topics not built yet (the
// account state, messaging, contacts, weather and upgrade work). Each keeps
// the engine linkable and says so in the log when it is reached; timer ticks
// stay quiet so an idle client does not fill its log.

void CSLMWork::ProcessPeerRead()
{
    NotBuilt("ProcessPeerRead");
}

void CSLMWork::DealSendPeerRead()
{
    NotBuilt("DealSendPeerRead");
}

// The body is empty, with no NotBuilt call, so reaching it leaves no trace in the log.
// DealUidAppear, RefreshWeather and PurgeOldLogs are silent in the same way.
void CSLMWork::DealMsgTimeOut()
{
}

// Both parameters arrive by value, so the caller's objects cannot be changed from here. The casts
// to void only mark the parameters as deliberately unused and keep the compiler from warning; they
// have no effect at run time. The same pattern is used throughout the placeholders below.
void CSLMWork::DealSyncOrg(CmsGroupVersions versions, std::string mobile)
{
    (void)versions;
    (void)mobile;
    NotBuilt("DealSyncOrg");
}

void CSLMWork::DealBatInsert(std::string key)
{
    (void)key;
    NotBuilt("DealBatInsert");
}

void CSLMWork::DealUidAppear()
{
}

void CSLMWork::DealSendMsg()
{
    NotBuilt("DealSendMsg");
}

void CSLMWork::DealRecvMsg()
{
    NotBuilt("DealRecvMsg");
}

void CSLMWork::DealRosterCompare()
{
    NotBuilt("DealRosterCompare");
}

void CSLMWork::RefreshWeather()
{
}

void CSLMWork::SendWeatherWeek()
{
    NotBuilt("SendWeatherWeek");
}

void CSLMWork::SendWeatherSk()
{
    NotBuilt("SendWeatherSk");
}

void CSLMWork::SendWeatherGs()
{
    NotBuilt("SendWeatherGs");
}

// The fixed false tells the caller that no update was applied, so it must not go on as if new
// files were in place.
bool CSLMWork::ApplyStagedUpdate()
{
    NotBuilt("ApplyStagedUpdate");
    return false;
}

void CSLMWork::PurgeOldLogs()
{
}

void CSLMWork::CheckMobile(std::string mobile, int purpose)
{
    (void)mobile;
    (void)purpose;
    NotBuilt("CheckMobile");
}

void CSLMWork::ApplyDynamicAccess(std::string deviceId, std::string mobile, std::string country, std::string type)
{
    (void)deviceId;
    (void)mobile;
    (void)country;
    (void)type;
    NotBuilt("ApplyDynamicAccess");
}

void CSLMWork::Signup(CmsLoginParams params)
{
    (void)params;
    NotBuilt("Signup");
}

void CSLMWork::Login(CmsCodeLoginParams params)
{
    (void)params;
    NotBuilt("Login");
}

void CSLMWork::LoginPswd(CmsPswdLoginParams params)
{
    (void)params;
    NotBuilt("LoginPswd");
}

void CSLMWork::LoginDynamic(CmsCodeLoginParams params)
{
    (void)params;
    NotBuilt("LoginDynamic");
}

void CSLMWork::ResetPswd(CmsPassport passport, std::string cmsPassword, std::string userPassword)
{
    (void)passport;
    (void)cmsPassword;
    (void)userPassword;
    NotBuilt("ResetPswd");
}

void CSLMWork::GetStructGroupsBat(CmsPassport passport, CmsGroupVersions versions)
{
    (void)passport;
    (void)versions;
    NotBuilt("GetStructGroupsBat");
}

void CSLMWork::GetRosterAppear(RosterInfo roster)
{
    (void)roster;
    NotBuilt("GetRosterAppear");
}

void CSLMWork::GetSelfAppear(UserInfo info)
{
    (void)info;
    NotBuilt("GetSelfAppear");
}

void CSLMWork::GetCmsUserInfo(CmsPassport passport, int uid, std::string key)
{
    (void)passport;
    (void)uid;
    (void)key;
    NotBuilt("GetCmsUserInfo");
}

void CSLMWork::GetOguInfo(CmsPassport passport, int orgid, int grpid, int uid, std::string key)
{
    (void)passport;
    (void)orgid;
    (void)grpid;
    (void)uid;
    (void)key;
    NotBuilt("GetOguInfo");
}

void CSLMWork::UpdateUserInfo(CmsPassport passport, UserInfoMask flags, UserInfo info)
{
    (void)passport;
    (void)flags;
    (void)info;
    NotBuilt("UpdateUserInfo");
}

// The reference is not const, yet info comes back exactly as it was passed. The same holds for the
// item, notice and msg references of OnRecvPubsub, OnOrgChanged, OnRecvBulletin and
// OnRecvOrgInvite.
void CSLMWork::OnFileTransferEvent(FtInfo& info)
{
    (void)info;
    NotBuilt("OnFileTransferEvent");
}

void CSLMWork::OnRecvImEndStream()
{
    NotBuilt("OnRecvImEndStream");
}

void CSLMWork::OnConnectImResult(int result)
{
    (void)result;
    NotBuilt("OnConnectImResult");
}

void CSLMWork::SetAppearReady()
{
    NotBuilt("SetAppearReady");
}

// The string is left untouched and there is no return value, so a caller sees no difference
// between before and after. A jid that was empty stays empty, and one that held an older value
// still holds it.
void CSLMWork::GetFullJid(std::string& jid)
{
    (void)jid;
    NotBuilt("GetFullJid");
}

void CSLMWork::OnServerTime(std::string serverTime, int tick)
{
    (void)serverTime;
    (void)tick;
    NotBuilt("OnServerTime");
}

void CSLMWork::OnAuthResult(bool ok)
{
    (void)ok;
    NotBuilt("OnAuthResult");
}

void CSLMWork::OnTimeOut()
{
    NotBuilt("OnTimeOut");
}

void CSLMWork::OnRecvSubscribe(std::string from, std::string to, std::string nick, std::string text)
{
    (void)from;
    (void)to;
    (void)nick;
    (void)text;
    NotBuilt("OnRecvSubscribe");
}

void CSLMWork::OnRecvSubscribed(std::string from, std::string to)
{
    (void)from;
    (void)to;
    NotBuilt("OnRecvSubscribed");
}

void CSLMWork::OnRecvUnsubscribe(std::string from, std::string to)
{
    (void)from;
    (void)to;
    NotBuilt("OnRecvUnsubscribe");
}

void CSLMWork::OnRecvUnsubscribed(std::string from, std::string to)
{
    (void)from;
    (void)to;
    NotBuilt("OnRecvUnsubscribed");
}

void CSLMWork::OnRecvSingleChat(const MsgInfo& msg)
{
    (void)msg;
    NotBuilt("OnRecvSingleChat");
}

void CSLMWork::OnRecvSingleChatBack(std::string peerJid, std::string peerUid, std::string ackId)
{
    (void)peerJid;
    (void)peerUid;
    (void)ackId;
    NotBuilt("OnRecvSingleChatBack");
}

void CSLMWork::OnRecvRoomChatBack(std::string roomJid, std::string ackId)
{
    (void)roomJid;
    (void)ackId;
    NotBuilt("OnRecvRoomChatBack");
}

// The message gets the state its send time-out would give it (5), now.
void CSLMWork::OnSendFailed(std::string toJid, std::string msgid)
{
    (void)toJid;
    (void)msgid;
    NotBuilt("OnSendFailed");
}

void CSLMWork::OnRecvRoomChat(const MsgInfo& msg)
{
    (void)msg;
    NotBuilt("OnRecvRoomChat");
}

void CSLMWork::OnRecvPubsub(PubsubItem& item)
{
    (void)item;
    NotBuilt("OnRecvPubsub");
}

void CSLMWork::OnOrgChanged(OrgChangeNotice& notice)
{
    (void)notice;
    NotBuilt("OnOrgChanged");
}

void CSLMWork::OnRecvBulletin(MsgInfo& msg)
{
    (void)msg;
    NotBuilt("OnRecvBulletin");
}

void CSLMWork::OnRecvOrgInvite(MsgInfo& msg)
{
    (void)msg;
    NotBuilt("OnRecvOrgInvite");
}

void CSLMWork::OnReservedText(std::string text)
{
    (void)text;
    NotBuilt("OnReservedText");
}

void CSLMWork::OnRecvRoster(std::list<RosterInfo> roster)
{
    (void)roster;
    NotBuilt("OnRecvRoster");
}

void CSLMWork::OnRecvSelfVcard(std::list<std::pair<std::string, std::string>> fields)
{
    (void)fields;
    NotBuilt("OnRecvSelfVcard");
}

// The answer is false whatever the item holds, so it says nothing about that particular roster
// entry.
bool CSLMWork::OnRosterPush(RosterInfo item)
{
    (void)item;
    NotBuilt("OnRosterPush");
    return false;
}

// The pointer is not dereferenced, stored or freed, so the call changes nothing about who owns the
// list. The other handlers here that take a RoomInfo or MsgInfo pointer treat it the same way.
void CSLMWork::OnRecvRoomMembers(RoomUserList* members)
{
    (void)members;
    NotBuilt("OnRecvRoomMembers");
}

void CSLMWork::OnRoomJid(RoomInfo* room)
{
    (void)room;
    NotBuilt("OnRoomJid");
}

void CSLMWork::OnSomeoneEnterRoom(RoomInfo* room)
{
    (void)room;
    NotBuilt("OnSomeoneEnterRoom");
}

void CSLMWork::OnRecvUidAppearBatch(std::string key, std::list<UidAppearInfo> items)
{
    (void)key;
    (void)items;
    NotBuilt("OnRecvUidAppearBatch");
}

void CSLMWork::OnRecvRosterAppear(std::list<UidAppearInfo> items)
{
    (void)items;
    NotBuilt("OnRecvRosterAppear");
}

void CSLMWork::OnAppearNotify(int code, std::string key)
{
    (void)code;
    (void)key;
    NotBuilt("OnAppearNotify");
}

void CSLMWork::SetRosterVersion(int value, std::string text, std::string version)
{
    (void)value;
    (void)text;
    (void)version;
    NotBuilt("SetRosterVersion");
}

void CSLMWork::OnSetMyInfoResult(int result, std::string packetId)
{
    (void)result;
    (void)packetId;
    NotBuilt("OnSetMyInfoResult");
}

// Nothing is kept from msg, so a later GetSentMsg with its id does not find it.
void CSLMWork::AddSentMsg(MsgInfo* msg)
{
    (void)msg;
    NotBuilt("AddSentMsg");
}

// Nothing is written through out and no result reports that. A caller should give the structure
// known values first, or it will read whatever was there before the call.
void CSLMWork::GetSentMsg(std::string msgid, MsgInfo* out)
{
    (void)msgid;
    (void)out;
    NotBuilt("GetSentMsg");
}

void CSLMWork::OnRoomDesc(MsgInfo* msg)
{
    (void)msg;
    NotBuilt("OnRoomDesc");
}

void CSLMWork::OnSomeoneSetRoomName(std::string roomJid, std::string newName, std::string setterJid)
{
    (void)roomJid;
    (void)newName;
    (void)setterJid;
    NotBuilt("OnSomeoneSetRoomName");
}

void CSLMWork::OnSomeoneLeaveRoom(std::string eventId, std::string roomJid, std::string roomId, std::string ownJid, std::string actorJid, std::string memberJid)
{
    (void)eventId;
    (void)roomJid;
    (void)roomId;
    (void)ownJid;
    (void)actorJid;
    (void)memberJid;
    NotBuilt("OnSomeoneLeaveRoom");
}

void CSLMWork::RemoteLogin()
{
    NotBuilt("RemoteLogin");
}

void CSLMWork::OnNetError(int code, std::string text)
{
    (void)code;
    (void)text;
    NotBuilt("OnNetError");
}

void CSLMWork::MultiDeviceUpdatePswd()
{
    NotBuilt("MultiDeviceUpdatePswd");
}

void CSLMWork::OnRecvPeerRead(MsgInfo* receipt)
{
    (void)receipt;
    NotBuilt("OnRecvPeerRead");
}

// Reserved operations of the chat sink do nothing.

void CSLMWork::Reserved22(int value)
{
    (void)value;
}

// Unlike the placeholders above, the Reserved methods do not call NotBuilt, so a call to one of
// them is not logged.
void CSLMWork::Reserved27(int value)
{
    (void)value;
}

void CSLMWork::Reserved30(std::string first, std::string second)
{
    (void)first;
    (void)second;
}

void CSLMWork::Reserved32(std::string text)
{
    (void)text;
}

void CSLMWork::Reserved43(std::string first, std::string second, int value)
{
    (void)first;
    (void)second;
    (void)value;
}

void CSLMWork::Reserved44(std::string first, std::string second)
{
    (void)first;
    (void)second;
}

void CSLMWork::Reserved45(std::string text)
{
    (void)text;
}

// Both values come from the same loginPassport, and whatever the two strings held before is
// replaced. The caller gets copies, so a later change to loginPassport does not reach them.
void CSLMWork::GetToken(std::string& token, std::string& expires)
{
    token = loginPassport.token;
    expires = loginPassport.expires;
}

// Writes the flag under the same mutex that IsOffline reads it under. Any new access to
// chatOffline has to take offlineMutex too, or the two sides are no longer ordered.
void CSLMWork::SetOffline(bool offline)
{
    CSMutexLock guard(&offlineMutex);
    chatOffline = offline;
}

bool CSLMWork::IsOffline()
{
    CSMutexLock guard(&offlineMutex);
    // The return value is read before the guard is destroyed, so the read still happens under the
    // lock.
    return chatOffline;
}

// The result is the pool's own answer, passed on unchanged. A caller should check it before
// counting on the task being run.
bool CSLMWork::PushTask(TaskBase* task)
{
    return taskPool.Push(task);
}

// The result is a snapshot: once authLock is released another thread may change the flag, so a
// caller cannot treat true as lasting.
bool CSLMWork::IsAuthenticated()
{
    CSAutoLock guard(&authLock);
    return authenticated;
}

// Takes the oldest entry, first in, first out. With A and B queued, two calls return true with A
// and then B, and a third returns false and leaves out as it was. The caller can therefore loop
// until false.
bool CSLMWork::PopPeerRead(MsgInfo& out)
{
    // One lock covers the empty test, the copy and the removal. If it were released in between,
    // two threads could copy the same front entry, or one could call front on a list the other had
    // just emptied.
    CSAutoLock guard(&peerReadLock);
    if (peerReadQueue.empty())
        return false;
    // The copy must come before pop_front, which destroys the front element.
    out = peerReadQueue.front();
    peerReadQueue.pop_front();
    return true;
}

// Shares peerReadLock with PopPeerRead, so a clear falls wholly before or after a pop. An entry
// already popped is the caller's copy and is not affected.
void CSLMWork::ClearPeerReadQueue()
{
    CSAutoLock guard(&peerReadLock);
    peerReadQueue.clear();
}

// The assignment replaces the caller's list and does not append, so earlier contents are lost and
// an empty newFeatures gives an empty list.
void CSLMWork::GetNewFeatures(std::list<std::string>& out)
{
    out = newFeatures;
}

void CSLMWork::GetNewVersion(std::string& out)
{
    out = newVersion;
}

// The result is -1, not 0. It is nonzero, so a caller that tests it as a plain truth value would
// take it for true; compare it with a number instead.
int CSLMWork::LockAccount(std::string mobile)
{
    (void)mobile;
    NotBuilt("LockAccount");
    return -1;
}

void CSLMWork::UnlockAccount()
{
    NotBuilt("UnlockAccount");
}

bool CSLMWork::BuildFullJid()
{
    NotBuilt("BuildFullJid");
    return false;
}

bool CSLMWork::LoginIM()
{
    NotBuilt("LoginIM");
    return false;
}

void CSLMWork::Logout(int type)
{
    (void)type;
    NotBuilt("Logout");
}

void CSLMWork::ClearCaches()
{
    NotBuilt("ClearCaches");
}

bool CSLMWork::SetPhone(std::string mobile)
{
    (void)mobile;
    NotBuilt("SetPhone");
    return false;
}

void CSLMWork::SetServerResources(const std::list<CmsAllocation>& allocations)
{
    (void)allocations;
    NotBuilt("SetServerResources");
}

bool CSLMWork::GetLoginHistory(std::list<LastLoginInfo>& out)
{
    (void)out;
    NotBuilt("GetLoginHistory");
    return false;
}

bool CSLMWork::DeleteLoginHistory(std::string mobile)
{
    (void)mobile;
    NotBuilt("DeleteLoginHistory");
    return false;
}

// Neither savePswd nor autoLogin is written, so after false the two ints hold only what the caller
// put there. Check the result before using them.
bool CSLMWork::GetLoginOptions(std::string mobile, int* savePswd, int* autoLogin)
{
    (void)mobile;
    (void)savePswd;
    (void)autoLogin;
    NotBuilt("GetLoginOptions");
    return false;
}

bool CSLMWork::GetSavedPassword(std::string mobile, std::string* password)
{
    (void)mobile;
    (void)password;
    NotBuilt("GetSavedPassword");
    return false;
}

// Returns 0 where LockAccount and CheckUpgrade return -1, so the int results in this class do not
// share one convention and one check does not fit them all. SetAutoLogin also returns 0.
int CSLMWork::SetSavePassword(std::string mobile, int flag)
{
    (void)mobile;
    (void)flag;
    NotBuilt("SetSavePassword");
    return 0;
}

int CSLMWork::SetAutoLogin(std::string mobile, int flag)
{
    (void)mobile;
    (void)flag;
    NotBuilt("SetAutoLogin");
    return 0;
}

// After false, out has not been filled in, whatever packetId was asked for.
bool CSLMWork::FindProfileChange(std::string packetId, ProfileChange* out)
{
    (void)packetId;
    (void)out;
    NotBuilt("FindProfileChange");
    return false;
}

void CSLMWork::SetMySignature(std::string text)
{
    (void)text;
    NotBuilt("SetMySignature");
}

bool CSLMWork::CommitFeedback(std::string text)
{
    (void)text;
    NotBuilt("CommitFeedback");
    return false;
}

int CSLMWork::CheckUpgrade()
{
    NotBuilt("CheckUpgrade");
    return -1;  // the query failed
}

void CSLMWork::TerminateLumo()
{
    NotBuilt("TerminateLumo");
}

void CSLMWork::StartUpgrade()
{
    NotBuilt("StartUpgrade");
}

// No task is handed to PushTask here; the false comes back at once on the calling thread.
// AsyncLoginPswd and AsyncUpdateUserInfo behave the same way.
bool CSLMWork::AsyncCheckMobile(std::string mobile, int purpose)
{
    (void)mobile;
    (void)purpose;
    NotBuilt("AsyncCheckMobile");
    return false;
}

bool CSLMWork::AsyncLoginPswd(std::string mobile, std::string password)
{
    (void)mobile;
    (void)password;
    // Only the method's name is passed on for logging. The mobile number and password stay out of
    // it, which any change here should preserve.
    NotBuilt("AsyncLoginPswd");
    return false;
}

bool CSLMWork::AsyncUpdateUserInfo(UserInfoMask flags, UserInfo info)
{
    (void)flags;
    (void)info;
    NotBuilt("AsyncUpdateUserInfo");
    return false;
}
