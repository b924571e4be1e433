#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <set>
#include <string>

#include "records/CmsGroupVersions.h"
#include "records/CmsMemberInfoEx.h"
#include "records/CmsOrgInfo.h"
#include "records/MsgInfo.h"
#include "records/OrgInvitedInfo.h"
#include "records/RoomInfo.h"
#include "records/RoomUserInfo.h"
#include "records/RosterInfo.h"
#include "records/UserInfo.h"

class CSAppDB;
class CSCmsDB;
class CSRstDB;

// What the group side of messaging (rooms, bulletins, profile and
// organisation notices) needs of the engine beyond MessagingHost: more of
// the session list, the room and profile events, and the contacts model.
// The engine implements it; the topics never include the engine.
class GroupHost {
public:
    virtual ~GroupHost() = default;

    virtual std::string AccountMobile() = 0;
    // Runs change on the own profile under its lock; answers the changed copy.
    virtual UserInfo ChangeOwnInfo(const std::function<void(UserInfo&)>& change) = 0;

    // Session list: roomsrv and state 2; false when the room is not listed.
    virtual bool SessionSetRoomSrv(const std::string& roomid, const std::string& roomsrv) = 0;
    virtual void SessionSetRoomState(const std::string& roomid, RoomState state) = 0;
    virtual void SessionGetSorted(std::list<RoomInfo>& out) = 0;
    virtual void SessionClearUnreadAndSummary(const std::string& roomid) = 0;

    // Events for the windows, broadcast on the calling thread.
    // The event takes the message and the room (a caller done with them moves them in).
    virtual void RaiseRoomChat(MsgInfo&& msg, RoomInfo&& room) = 0;
    virtual void RaiseUpdateRoomJid(const std::string& roomid, const std::string& roomJid) = 0;
    // The room's stored members (and the name made from them) now follow
    // the server's member list.
    virtual void RaiseRoomMembers(const std::string& roomid) = 0;
    virtual void RaiseSomeoneSetRoomName(const std::string& roomid, const std::string& name,
                                         const std::string& setterUid, const std::string& setterName) = 0;
    virtual void RaiseSomeoneLeaveRoom(const std::string& roomJid, const std::string& roomid,
                                       const std::string& ownName, const std::string& actorName,
                                       const std::string& memberName, const std::string& memberUid) = 0;
    virtual void RaiseRosterUpdateAvatar(const std::string& jid, const std::string& uid, const std::string& url,
                                         const std::string& path) = 0;
    virtual void RaiseRosterUpdateSignature(const std::string& jid, const std::string& uid,
                                            const std::string& signature) = 0;
    virtual void RaiseOrgInvited(const OrgInvitedInfo& info) = 0;
    virtual void RaiseGotSelfInfo(const UserInfo& info) = 0;

    // Contacts model.
    virtual void GetFriendItems(std::list<RosterInfo>& out) = 0;
    virtual bool GetGroupMembers(int orgid, int grpid, std::list<CmsMemberInfoEx>& out, std::set<int>& taken,
                                 int skipInvited) = 0;
    virtual void GetMemberList(std::list<CmsMemberInfoEx>& out) = 0;
    virtual void CopyOrgList(std::list<CmsOrgInfo>& out) = 0;
    virtual std::string GetAvatarPathByUid(const std::string& uid) = 0;
    // Asks for a user's picture record.
    virtual bool FetchUidAppear(const std::string& uid) = 0;
    // A published picture, fetched away from the calling thread for the
    // session under way. `done` runs later on another thread with the local
    // path, once the file is there and while that session lasts. A newer
    // address of the same uid replaces this one; an address whose picture
    // is there already, or off the file servers, is not fetched.
    virtual void FetchPublishedPicture(const std::string& jid, const std::string& uid, const std::string& url,
                                       std::function<void(const std::string& path)> done) = 0;
    virtual void UpdateRosterAvatar(const std::string& jid, const std::string& path) = 0;
    virtual void UpdateRosterSignature(const std::string& jid, const std::string& text) = 0;
    // kind 1 signature (value), 2 avatar (value is the address, path the file).
    virtual void UpdateUidAppear(const std::string& uid, int kind, const std::string& value,
                                 const std::string& path) = 0;
    virtual bool GetRoomMembers(const std::string& roomid, std::list<RoomUserInfo>& out) = 0;
    // The session under way, as a mark that a job queued now carries; 0
    // between a sign-out and the next sign-in.
    virtual std::uint64_t SessionMark() = 0;
    // For the session of the mark only: once it has ended, nothing is asked
    // or stored and the answer is false.
    virtual bool SyncOrgStruct(const CmsGroupVersions& versions, std::uint64_t sessionMark) = 0;

    // The account's stores (null before sign-in).
    virtual CSRstDB* RstDB() = 0;
    virtual CSCmsDB* CmsDB() = 0;
    virtual CSAppDB* AppDB() = 0;
};
