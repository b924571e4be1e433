/*
 * Passes each call of the group side on to the engine object that does the work, so that side
 * needs one interface instead of all of them. Queries and updates go to the session list, the
 * caches, the avatars and the org sync; the Raise methods fill an event and hand it to the
 * broadcaster. What is decided here is which store to use and which session a picture fetch or an
 * org sync belongs to. The bridge keeps no rooms, members or profiles of its own.
 */
#include "engine/GroupBridge.h"

#include <utility>

#include "engine/AccountData.h"
#include "engine/Avatars.h"
#include "engine/CMsgEvents.h"
#include "engine/CSSessionList.h"
#include "engine/ContactCaches.h"
#include "engine/EventBroadcaster.h"
#include "engine/OrgSync.h"
#include "engine/PublishedPictures.h"
#include "engine/RosterSync.h"
#include "engine/SessionMarks.h"
#include "records/CmsMemberInfo.h"
#include "store/CSAppDB.h"
#include "store/CSCmsDB.h"
#include "store/CSRstDB.h"

// The referenced objects must outlive the bridge. The stores struct alone is copied, so the
// caller's may go away, and later changes to it are not seen here.
GroupBridge::GroupBridge(AccountData& accountRef, CSSessionList& sessions, EventBroadcaster& broadcasterRef,
                         ContactCaches& cachesRef, Avatars& avatarsRef, OrgSync& orgSyncRef, RosterSync& rosterRef,
                         SessionMarks& marksRef, PublishedPictures& publishedRef, const EngineStores& storesRef)
    : stores(storesRef),
      account(accountRef),
      sessionList(sessions),
      broadcaster(broadcasterRef),
      caches(cachesRef),
      avatars(avatarsRef),
      orgSync(orgSyncRef),
      roster(rosterRef),
      marks(marksRef),
      published(publishedRef)
{}

std::string GroupBridge::AccountMobile()
{
    return account.GetAccountMobile();
}

// Returns the own profile as this change left it. The copy is taken inside the callback, right
// after the change; reading the profile again afterwards could return somebody else's later
// change.
UserInfo GroupBridge::ChangeOwnInfo(const std::function<void(UserInfo&)>& change)
{
    UserInfo copy;
    account.ChangeOwnInfo([&](UserInfo& info) {
        change(info);
        copy = info;
    });
    return copy;
}

bool GroupBridge::SessionSetRoomSrv(const std::string& roomid, const std::string& roomsrv)
{
    // The session list takes a RoomInfo, so one is built with just the id and the server; its
    // other fields stay at their defaults.
    RoomInfo room;
    room.roomid = roomid;
    room.roomsrv = roomsrv;
    return sessionList.SetRoomSrv(&room);
}

void GroupBridge::SessionSetRoomState(const std::string& roomid, RoomState state)
{
    sessionList.SetRoomState(roomid, state);
}

void GroupBridge::SessionGetSorted(std::list<RoomInfo>& out)
{
    sessionList.GetSorted(out);
}

void GroupBridge::SessionClearUnreadAndSummary(const std::string& roomid)
{
    sessionList.ClearUnreadAndSummary(roomid);
}

// Both arguments are moved into the event, so the caller must not count on their contents after
// the call.
void GroupBridge::RaiseRoomChat(MsgInfo&& msg, RoomInfo&& room)
{
    broadcaster.BroadcastMsg(new CMsgRoomChat(std::move(msg), std::move(room)));
}

// The jid travels in the event's roomsrv field, which is where a receiver has to read it.
void GroupBridge::RaiseUpdateRoomJid(const std::string& roomid, const std::string& roomJid)
{
    auto* event = new CMsgUpdateRoomJid;
    event->roomid = roomid;
    event->roomsrv = roomJid;
    broadcaster.BroadcastMsg(event);
}

// The event names the room but carries no members; a receiver has to read the list itself, so the
// caches should be up to date before this is raised.
void GroupBridge::RaiseRoomMembers(const std::string& roomid)
{
    auto* event = new CMsgRoomMembers;
    event->roomid = roomid;
    broadcaster.BroadcastMsg(event);
}

void GroupBridge::RaiseSomeoneSetRoomName(const std::string& roomid, const std::string& name,
                                          const std::string& setterUid, const std::string& setterName)
{
    auto* event = new CMsgSomeoneSetRoomName;
    event->roomid = roomid;
    event->roomname = name;
    event->setterUid = setterUid;
    event->setterName = setterName;
    broadcaster.BroadcastMsg(event);
}

void GroupBridge::RaiseSomeoneLeaveRoom(const std::string& roomJid, const std::string& roomid,
                                        const std::string& ownName, const std::string& actorName,
                                        const std::string& memberName, const std::string& memberUid)
{
    auto* event = new CMsgSomeoneLeaveRoom;
    event->roomJid = roomJid;
    event->roomid = roomid;
    event->ownName = ownName;
    event->actorName = actorName;
    event->memberName = memberName;
    event->memberUid = memberUid;
    broadcaster.BroadcastMsg(event);
}

// Only tells the windows. The cached entry changes through UpdateRosterAvatar, a separate call,
// and the caller decides their order.
void GroupBridge::RaiseRosterUpdateAvatar(const std::string& jid, const std::string& uid, const std::string& url,
                                          const std::string& path)
{
    auto* event = new CMsgRosterUpdateAvatar;
    event->jid = jid;
    event->uid = uid;
    event->url = url;
    event->path = path;
    broadcaster.BroadcastMsg(event);
}

// As with the avatar, the cached text is changed separately, by UpdateRosterSignature.
void GroupBridge::RaiseRosterUpdateSignature(const std::string& jid, const std::string& uid,
                                             const std::string& signature)
{
    auto* event = new CMsgRosterUpdateSignature;
    event->jid = jid;
    event->uid = uid;
    event->signature = signature;
    broadcaster.BroadcastMsg(event);
}

void GroupBridge::RaiseOrgInvited(const OrgInvitedInfo& info)
{
    auto* event = new CMsgOrgInvited;
    // The event gets its own copy, so the caller's info need not live until the event is handled.
    event->info = info;
    broadcaster.BroadcastMsg(event);
}

void GroupBridge::RaiseGotSelfInfo(const UserInfo& info)
{
    auto* event = new CMsgGotSelfInfo;
    event->info = info;
    broadcaster.BroadcastMsg(event);
}

void GroupBridge::GetFriendItems(std::list<RosterInfo>& out)
{
    caches.GetFriendItems(out);
}

bool GroupBridge::GetGroupMembers(int orgid, int grpid, std::list<CmsMemberInfoEx>& out, std::set<int>& taken,
                                  int skipInvited)
{
    return caches.GetGroupMembers(orgid, grpid, out, taken, skipInvited);
}

void GroupBridge::GetMemberList(std::list<CmsMemberInfoEx>& out)
{
    caches.GetMemberList(out);
}

void GroupBridge::CopyOrgList(std::list<CmsOrgInfo>& out)
{
    caches.CopyOrgList(out);
}

std::string GroupBridge::GetAvatarPathByUid(const std::string& uid)
{
    return avatars.GetAvatarPathByUid(uid);
}

bool GroupBridge::FetchUidAppear(const std::string& uid)
{
    return avatars.FetchUidAppear(uid);
}

// The fetch is tied to the session current at this call, not to the one current when the picture
// arrives. The result comes through done, which is moved on and not called here.
void GroupBridge::FetchPublishedPicture(const std::string& jid, const std::string& uid, const std::string& url,
                                        std::function<void(const std::string& path)> done)
{
    published.Fetch({jid, uid, url}, std::move(done), account.Session().Current());
}

void GroupBridge::UpdateRosterAvatar(const std::string& jid, const std::string& path)
{
    caches.UpdateRosterAvatar(jid, path);
}

void GroupBridge::UpdateRosterSignature(const std::string& jid, const std::string& text)
{
    caches.UpdateRosterSignature(jid, text);
}

void GroupBridge::UpdateUidAppear(const std::string& uid, int kind, const std::string& value, const std::string& path)
{
    avatars.UpdateUidAppear(uid, kind, value, path);
}

bool GroupBridge::GetRoomMembers(const std::string& roomid, std::list<RoomUserInfo>& out)
{
    return caches.GetRoomMembers(roomid, out);
}

// Gives the group side a plain number for the session, to be kept while it works and handed back
// to SyncOrgStruct.
std::uint64_t GroupBridge::SessionMark()
{
    return marks.Mark();
}

// The mark is turned back into the ticket the org sync expects. A caller should take the mark
// before it fetches the versions: one taken afterwards could name a newer session than the one
// they came from.
bool GroupBridge::SyncOrgStruct(const CmsGroupVersions& versions, std::uint64_t sessionMark)
{
    return orgSync.SyncOrgStruct(versions, marks.TicketOf(sessionMark));
}

// The override is loaded once into a local, so the test and the returned value are the same
// pointer even if SetStores runs in between. With only rst set, this returns that store while
// CmsDB and AppDB still return the engine's.
CSRstDB* GroupBridge::RstDB()
{
    CSRstDB* own = rstStore.load();
    return own ? own : stores.rst;
}

CSCmsDB* GroupBridge::CmsDB()
{
    CSCmsDB* own = cmsStore.load();
    return own ? own : stores.cms;
}

// Asked anew on each call: a pointer obtained before SetStores keeps pointing to the earlier
// store.
CSAppDB* GroupBridge::AppDB()
{
    CSAppDB* own = appStore.load();
    return own ? own : stores.app;
}
