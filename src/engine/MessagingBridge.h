/*
 * Declares two adapters that let the messaging topics reach the engine only through interfaces.
 * The bridge stands for the running account, the session list, the posting of work to other
 * threads and the raising of events; the contacts adapter answers for names, pictures and folders.
 * Both hold plain references to engine objects, so those objects must outlive them.
 */
#pragma once

#include <atomic>
#include <string>

#include "engine/EngineStores.h"
#include "engine/EngineThreads.h"
#include "messaging/ContactDirectory.h"
#include "messaging/FolderSource.h"
#include "messaging/MessagingHost.h"

// Forward declarations suffice here because the classes below only hold or take references to
// these types; code that calls into them needs their own headers.
class AccountData;
class AccountFolders;
class Avatars;
class CardIcons;
class MessageFiles;
class ContactCaches;
class ContactDetails;
class PictureDownloads;
class RosterSync;
class ChatConnection;
class CSSessionList;
class SessionMarks;
class EventBroadcaster;

// The engine as the messaging topics see it: identity from the account
// data, the session list, the three engine threads of the queues and the
// events for the windows.
class MessagingBridge : public MessagingHost {
public:
    MessagingBridge(AccountData& account, ChatConnection& connection, CSSessionList& sessionList,
                    EventBroadcaster& broadcaster, ThreadPoster& poster, SessionMarks& marks,
                    const EngineStores& stores);

    // The message store the messaging topics use instead of the engine's
    // own from now on (a test moves a running engine to another store).
    void SetMessageStore(CSImDB* store) { messageStore = store; }

    bool IsOffline() override;
    std::string OwnUid() override;
    std::string OwnJid() override;
    UserInfo OwnInfo() override;
    std::string ChatDomainSuffix() override;
    CSImDB* ImDB() override;
    CSCmsDB* CmsDB() override;
    CmsPassport Passport() override;
    // Pairs with SessionLasts: take the mark when work starts and hand the same value back later
    // to ask whether that session is still the one under way.
    std::uint64_t SessionMark() override;
    bool SessionLasts(std::uint64_t mark) override;
    void PostSendMsg() override;
    void PostRecvMsg() override;
    void PostSendPeerRead() override;
    void SessionAddOrUpdate(const RoomInfo& room) override;
    bool SessionGetRoom(const std::string& roomid, RoomInfo& out) override;
    bool SessionSetRoomName(const std::string& roomid, const std::string& name) override;
    bool SessionSetRoomHeadAppear(const std::string& roomid, const std::string& path) override;
    void SessionClearUnread(const std::string& roomid) override;
    void SessionSetUnread(const std::string& roomid, int unread) override;
    void SessionSetTop(const std::string& roomid, int top, const std::string& topdate) override;
    bool SessionRemove(const std::string& roomid) override;
    // Both arguments are rvalue references, so a caller passes temporaries or std::move, and must
    // not count on what its objects hold afterwards.
    void RaiseSingleChat(MsgInfo&& msg, RoomInfo&& room) override;
    void RaiseSingleChatBack(const std::string& tojid, const std::string& touid, const std::string& msgid) override;
    void RaiseRoomChatBack(const std::string& roomid, const std::string& msgid) override;
    using MessagingHost::RaiseSendTimeOut;
    // An override hides the base's other overloads of the same name; the using declaration above
    // keeps them callable on a MessagingBridge.
    void RaiseSendTimeOut(const MsgInfo& msg, SendAnswer refused) override;
    void RaiseHistoryWriteFailed() override;
    void RaiseSomeoneEnterRoom(const std::string& roomid, const std::string& uid, const std::string& name) override;

private:
    // A copy held by value and fixed at construction: pointers changed later in the caller's
    // EngineStores are not seen here. It is declared first, so it is initialised first, although
    // the constructor takes it last.
    const EngineStores stores;
    AccountData& account;
    ChatConnection& connection;
    CSSessionList& sessionList;
    EventBroadcaster& broadcaster;
    ThreadPoster& poster;
    SessionMarks& marks;
    // Null until SetMessageStore is called. The atomic lets the pointer be swapped while other
    // threads read it, but covers the pointer alone: a thread that has already loaded the old
    // store may still be using it, so that store must stay alive until such calls are over.
    // Nothing here takes ownership of it.
    std::atomic<CSImDB*> messageStore{nullptr};
};

// The contacts model and the account folders as the messaging topics see
// them.
class EngineContacts : public ContactDirectory, public FolderSource {
public:
    EngineContacts(ContactDetails& details, ContactCaches& caches, Avatars& avatars, AccountFolders& folders,
                   PictureDownloads& downloads, CardIcons& cardIcons, MessageFiles& messageFiles, RosterSync& roster);
    bool FillContactInfo(const std::string& uid, RoomUserInfo& out) override;
    std::string ShownName(const std::string& uid) override;
    // A map has one entry per key and sorts by key, so a uid listed twice yields one entry at most
    // and the order of the list is not kept.
    std::map<std::string, std::string> NamesOf(const std::list<std::string>& uids) override;
    bool GetUidAppear(int uid, UidAppearInfo& out) override;
    bool RequestUidAppear(int uid) override;
    std::string MsgPictPath(const std::string& url) override;
    void FetchMsgFile(const MsgInfo& msg, const std::string& url, const std::string& path) override;
    void FetchCardIcon(const std::string& url, const std::string& small) override;
    bool FetchesOnArrival(const std::string& url) override;
    bool QueryUserInfo(const std::string& uid, CmsMemberInfo& out) override;
    bool ParseUserInfoJson(const std::string& text, OrgInviteUser& out) override;
    bool BelongsToOrg(const std::string& orgid) override;
    std::string GetAppearDir() override;
    std::string GetPictDir() override;
    std::string GetCutPictDir() override;
    std::string GetVoiceDir() override;
    std::string GetFileDir() override;

private:
    ContactDetails& details;
    ContactCaches& caches;
    Avatars& avatars;
    AccountFolders& folders;
    PictureDownloads& downloads;
    CardIcons& cardIcons;
    MessageFiles& messageFiles;
    RosterSync& roster;
};
