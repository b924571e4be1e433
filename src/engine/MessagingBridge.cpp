/*
 * Two thin adapters give messaging code one place to reach the engine. MessagingBridge covers the
 * session, the account, the stores, thread wake-ups, the session list and the events raised for
 * windows; EngineContacts covers names, avatars, folders and the fetching of message files. Nearly
 * all calls go straight to the object that owns the data, so locking and lifetime rules are
 * theirs. The few that do more choose a store, build an event, or refuse an id or address before
 * passing it on.
 */
#include "engine/MessagingBridge.h"

#include <utility>

#include "chatcore/Jid.h"
#include "engine/AccountData.h"
#include "engine/AccountFolders.h"
#include "engine/Avatars.h"
#include "engine/CardIcons.h"
#include "engine/ContactCaches.h"
#include "engine/ContactDetails.h"
#include "engine/MessageFiles.h"
#include "engine/PictureDownloads.h"
#include "engine/RosterSync.h"
#include "engine/CMsgEvents.h"
#include "engine/CSSessionList.h"
#include "engine/ChatConnection.h"
#include "engine/EngineLog.h"
#include "engine/EventBroadcaster.h"
#include "engine/SessionMarks.h"
#include "engine/ThreadMessages.h"
#include "store/CSCmsDB.h"
#include "store/CSImDB.h"

MessagingBridge::MessagingBridge(AccountData& accountRef, ChatConnection& connectionRef, CSSessionList& sessions,
                                 EventBroadcaster& broadcasterRef, ThreadPoster& posterRef, SessionMarks& marksRef,
                                 const EngineStores& storesRef)
    : stores(storesRef),
      account(accountRef),
      connection(connectionRef),
      sessionList(sessions),
      broadcaster(broadcasterRef),
      poster(posterRef),
      marks(marksRef)
{}

// The mark is a plain number standing for a session. Take it before long work and hand it to
// SessionLasts afterwards to learn whether that session is still the live one.
std::uint64_t MessagingBridge::SessionMark()
{
    return marks.Mark();
}

bool MessagingBridge::SessionLasts(std::uint64_t mark)
{
    return marks.TicketOf(mark).Live();
}

bool MessagingBridge::IsOffline()
{
    return connection.IsOffline();
}

std::string MessagingBridge::OwnUid()
{
    return account.GetOwnUid();
}

std::string MessagingBridge::OwnJid()
{
    return account.GetOwnJid();
}

UserInfo MessagingBridge::OwnInfo()
{
    return account.GetOwnInfo();
}

std::string MessagingBridge::ChatDomainSuffix()
{
    // The "@" is included, so "im.test" gives "@im.test", ready to append to a uid.
    return "@" + account.GetImDomain();
}

CSImDB* MessagingBridge::ImDB()
{
    // A store set in messageStore takes precedence over the shared one. It is loaded once, so the
    // pointer tested is the pointer returned even if another thread changes it in between. The
    // result is null when neither is set.
    CSImDB* own = messageStore.load();
    return own ? own : stores.im;
}

CSCmsDB* MessagingBridge::CmsDB()
{
    return stores.cms;
}

CmsPassport MessagingBridge::Passport()
{
    return account.MakePassport();
}

void MessagingBridge::PostSendMsg()
{
    // Posts only the message id, with no data, so the thread has to find its work elsewhere. The
    // two posts below work the same way.
    poster.PostToThread(ThreadPoster::SendMsgThread, WM_SEND_MSG);
}

void MessagingBridge::PostRecvMsg()
{
    poster.PostToThread(ThreadPoster::RecvMsgThread, WM_RECV_MSG);
}

void MessagingBridge::PostSendPeerRead()
{
    // Goes to RecvPeerReadThread, not to the thread that sends chat messages.
    poster.PostToThread(ThreadPoster::RecvPeerReadThread, WM_SEND_PEER_READ);
}

void MessagingBridge::SessionAddOrUpdate(const RoomInfo& room)
{
    sessionList.AddOrUpdate(room);
}

bool MessagingBridge::SessionGetRoom(const std::string& roomid, RoomInfo& out)
{
    return sessionList.GetRoom(roomid, out);
}

bool MessagingBridge::SessionSetRoomName(const std::string& roomid, const std::string& name)
{
    return sessionList.SetRoomName(roomid, name);
}

bool MessagingBridge::SessionSetRoomHeadAppear(const std::string& roomid, const std::string& path)
{
    return sessionList.SetRoomHeadAppear(roomid, path);
}

void MessagingBridge::SessionClearUnread(const std::string& roomid)
{
    sessionList.ClearUnread(roomid);
}

void MessagingBridge::SessionSetUnread(const std::string& roomid, int unread)
{
    sessionList.SetUnread(roomid, unread);
}

void MessagingBridge::SessionSetTop(const std::string& roomid, int top, const std::string& topdate)
{
    // SetTop takes the date before the flag, the reverse of this method's own order.
    sessionList.SetTop(roomid, topdate, top);
}

bool MessagingBridge::SessionRemove(const std::string& roomid)
{
    return sessionList.Remove(roomid);
}

// Both arguments are moved into the event, so the caller must not read them afterwards.
void MessagingBridge::RaiseSingleChat(MsgInfo&& msg, RoomInfo&& room)
{
    broadcaster.BroadcastMsg(new CMsgSingleChat(std::move(msg), std::move(room)));
}

void MessagingBridge::RaiseSingleChatBack(const std::string& tojid, const std::string& touid, const std::string& msgid)
{
    auto* event = new CMsgImRecvSingleChatBack;
    event->tojid = tojid;
    event->touid = touid;
    event->msgid = msgid;
    broadcaster.BroadcastMsg(event);
}

void MessagingBridge::RaiseRoomChatBack(const std::string& roomid, const std::string& msgid)
{
    auto* event = new CMsgImRecvRoomChatBack;
    event->roomid = roomid;
    event->msgid = msgid;
    broadcaster.BroadcastMsg(event);
}

// The event holds its own copy of the message. `refused` travels in the same event, so a window
// handles a timeout and a refusal in one place.
void MessagingBridge::RaiseSendTimeOut(const MsgInfo& msg, SendAnswer refused)
{
    auto* event = new CMsgSendTimeOut;
    event->msg = msg;
    event->refused = refused;
    broadcaster.BroadcastMsg(event);
}

// Reported as a CMsgNetErr told apart by its code. The text asks the user to check the disk space
// and says the messages will be received again at the next sign-in, so raise it only for messages
// that will in fact come again.
void MessagingBridge::RaiseHistoryWriteFailed()
{
    engineLog("history-write-failed", "return", 2);
    auto* event = new CMsgNetErr;
    event->code = CMsgNetErr::kHistoryWriteFailed;
    event->text = "聊天记录无法写入，请检查磁盘空间；消息将在下次登录时重新接收";
    broadcaster.BroadcastMsg(event);
}

void MessagingBridge::RaiseSomeoneEnterRoom(const std::string& roomid, const std::string& uid, const std::string& name)
{
    auto* event = new CMsgSomeoneEnterRoom;
    event->room = roomid;
    // The event's jid field receives the uid as given; no domain is added here.
    event->jid = uid;
    event->name = name;
    broadcaster.BroadcastMsg(event);
}

EngineContacts::EngineContacts(ContactDetails& detailsRef, ContactCaches& cachesRef, Avatars& avatarsRef,
                               AccountFolders& foldersRef, PictureDownloads& downloadsRef, CardIcons& cardIconsRef,
                               MessageFiles& messageFilesRef, RosterSync& rosterRef)
    : details(detailsRef),
      caches(cachesRef),
      avatars(avatarsRef),
      folders(foldersRef),
      downloads(downloadsRef),
      cardIcons(cardIconsRef),
      messageFiles(messageFilesRef),
      roster(rosterRef)
{}

bool EngineContacts::FillContactInfo(const std::string& uid, RoomUserInfo& out)
{
    return details.FillContactInfo(uid, out);
}

std::string EngineContacts::ShownName(const std::string& uid)
{
    // An id whose uidNumber is 0 gets an empty name without a lookup in details.
    return chatcore::jid::uidNumber(uid) == 0 ? std::string() : details.ShownName(uid);
}

std::map<std::string, std::string> EngineContacts::NamesOf(const std::list<std::string>& uids)
{
    return details.NamesOf(uids);
}

bool EngineContacts::GetUidAppear(int uid, UidAppearInfo& out)
{
    // Reads the caches only; RequestUidAppear is the call that goes to avatars.
    return caches.LookupUidAppear(uid, out);
}

bool EngineContacts::QueryUserInfo(const std::string& uid, CmsMemberInfo& out)
{
    return roster.QueryUserInfo(uid, out);
}

bool EngineContacts::ParseUserInfoJson(const std::string& text, OrgInviteUser& out)
{
    return avatars.ParseUserInfoJson(text, out);
}

bool EngineContacts::BelongsToOrg(const std::string& orgid)
{
    return caches.MayBelongToOrg(orgid);
}

bool EngineContacts::RequestUidAppear(int uid)
{
    return avatars.RequestUidAppear(uid);
}

std::string EngineContacts::MsgPictPath(const std::string& url)
{
    // An address that is not fetched on arrival gets an empty path. MessageFiles::Fetch drops an
    // item with an empty path, so the two refusals agree.
    if (!downloads.FetchesOnArrival(url))
        return std::string();
    return downloads.MsgPictPathOf(url);
}

void EngineContacts::FetchMsgFile(const MsgInfo& msg, const std::string& url, const std::string& path)
{
    // The address and path come from the caller, not from the message's own fields as in
    // MessageFiles::ItemOf. The values are matched to Item by position, and most are strings, so a
    // swapped pair would still compile.
    messageFiles.Fetch(
        MessageFiles::Item{msg.msgtype, msg.msgid, msg.roomid, url, path, msg.fromuid, msg.filesizevalue});
}

bool EngineContacts::FetchesOnArrival(const std::string& url)
{
    // The same test that MessageFiles applies before it queues a file, so a caller can know
    // beforehand whether a fetch would be refused.
    return downloads.FetchesOnArrival(url);
}

void EngineContacts::FetchCardIcon(const std::string& url, const std::string& small)
{
    cardIcons.Fetch(url, small);
}

std::string EngineContacts::GetAppearDir()
{
    // Asked of folders at each call, as are the getters below, and not kept here. The folders
    // belong to the signed-in account, so a path held across a sign-in may be the previous
    // account's.
    return folders.GetAppearDir();
}

std::string EngineContacts::GetPictDir()
{
    return folders.GetPictDir();
}

std::string EngineContacts::GetCutPictDir()
{
    return folders.GetCutPictDir();
}

std::string EngineContacts::GetVoiceDir()
{
    // The folder may not exist yet; MessageFiles creates a clip's folder just before fetching it.
    return folders.GetVoiceDir();
}

std::string EngineContacts::GetFileDir()
{
    return folders.GetFileDir();
}
