/*
 * Implements GroupHost on top of the engine's own objects, which it holds by reference and does
 * not own. Group code calls the interface, and the bridge forwards to the object concerned or
 * broadcasts an event. The three store getters prefer a store given through SetStores and fall
 * back to the engine's. The overrides are the only state that changes after construction, and they
 * are atomic, so they can be replaced while other threads read them.
 */
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/EngineStores.h"
#include "messaging/GroupHost.h"

// Declarations are enough here, since these types appear only as references; this keeps their
// headers out of whatever includes this one.
class AccountData;
class Avatars;
class ContactCaches;
class CSSessionList;
class EventBroadcaster;
class OrgSync;
class PublishedPictures;
class RosterSync;
class SessionMarks;

// The engine as the group side of messaging sees it: the rest of the
// session list, the room and profile events, and the contacts model.
class GroupBridge : public GroupHost {
public:
    // The arguments are kept for the bridge's whole life, so it must be destroyed before the
    // objects they refer to.
    GroupBridge(AccountData& account, CSSessionList& sessionList, EventBroadcaster& broadcaster, ContactCaches& caches,
                Avatars& avatars, OrgSync& orgSync, RosterSync& roster, SessionMarks& marks,
                PublishedPictures& published, const EngineStores& stores);

    // The stores the group topics use instead of the engine's own from now
    // on; null keeps the engine's (a test gives one engine its own).
    void SetStores(CSRstDB* rst, CSCmsDB* cms, CSAppDB* app)
    {
        // Each pointer is atomic by itself, but the three do not change as one: a reader between
        // these lines can get the new rst with the earlier cms. Set them before group work starts
        // where they have to match. The bridge does not delete them, so the caller keeps them
        // alive while they are in use; passing null later brings the engine's store back.
        rstStore = rst;
        cmsStore = cms;
        appStore = app;
    }

    std::string AccountMobile() override;
    // The change runs on the live profile and the return value is a copy, so editing the result
    // alters nothing.
    UserInfo ChangeOwnInfo(const std::function<void(UserInfo&)>& change) override;
    bool SessionSetRoomSrv(const std::string& roomid, const std::string& roomsrv) override;
    void SessionSetRoomState(const std::string& roomid, RoomState state) override;
    void SessionGetSorted(std::list<RoomInfo>& out) override;
    void SessionClearUnreadAndSummary(const std::string& roomid) override;
    void RaiseRoomChat(MsgInfo&& msg, RoomInfo&& room) override;
    void RaiseUpdateRoomJid(const std::string& roomid, const std::string& roomJid) override;
    void RaiseRoomMembers(const std::string& roomid) override;
    void RaiseSomeoneSetRoomName(const std::string& roomid, const std::string& name, const std::string& setterUid,
                                 const std::string& setterName) override;
    void RaiseSomeoneLeaveRoom(const std::string& roomJid, const std::string& roomid, const std::string& ownName,
                               const std::string& actorName, const std::string& memberName,
                               const std::string& memberUid) override;
    void RaiseRosterUpdateAvatar(const std::string& jid, const std::string& uid, const std::string& url,
                                 const std::string& path) override;
    void RaiseRosterUpdateSignature(const std::string& jid, const std::string& uid,
                                    const std::string& signature) override;
    void RaiseOrgInvited(const OrgInvitedInfo& info) override;
    void RaiseGotSelfInfo(const UserInfo& info) override;
    void GetFriendItems(std::list<RosterInfo>& out) override;
    bool GetGroupMembers(int orgid, int grpid, std::list<CmsMemberInfoEx>& out, std::set<int>& taken,
                         int skipInvited) override;
    void GetMemberList(std::list<CmsMemberInfoEx>& out) override;
    void CopyOrgList(std::list<CmsOrgInfo>& out) override;
    std::string GetAvatarPathByUid(const std::string& uid) override;
    bool FetchUidAppear(const std::string& uid) override;
    void FetchPublishedPicture(const std::string& jid, const std::string& uid, const std::string& url,
                               std::function<void(const std::string& path)> done) override;
    void UpdateRosterAvatar(const std::string& jid, const std::string& path) override;
    void UpdateRosterSignature(const std::string& jid, const std::string& text) override;
    void UpdateUidAppear(const std::string& uid, int kind, const std::string& value, const std::string& path) override;
    bool GetRoomMembers(const std::string& roomid, std::list<RoomUserInfo>& out) override;
    // The mark and SyncOrgStruct belong together: a number from here is what its sessionMark
    // parameter takes.
    std::uint64_t SessionMark() override;
    bool SyncOrgStruct(const CmsGroupVersions& versions, std::uint64_t sessionMark) override;
    CSRstDB* RstDB() override;
    CSCmsDB* CmsDB() override;
    CSAppDB* AppDB() override;

private:
    // The fallback for the getters, fixed at construction.
    const EngineStores stores;
    AccountData& account;
    CSSessionList& sessionList;
    EventBroadcaster& broadcaster;
    ContactCaches& caches;
    Avatars& avatars;
    OrgSync& orgSync;
    RosterSync& roster;
    // Null means that no override is set, which is the starting state, so a bridge that never gets
    // SetStores uses the engine's stores throughout.
    std::atomic<CSRstDB*> rstStore{nullptr};
    std::atomic<CSCmsDB*> cmsStore{nullptr};
    std::atomic<CSAppDB*> appStore{nullptr};
    SessionMarks& marks;
    PublishedPictures& published;
};
