#pragma once

#include <cstdint>
#include <string>

#include "records/CmsPassport.h"
#include "records/MsgInfo.h"
#include "records/RoomInfo.h"
#include "records/SendAnswer.h"
#include "records/UserInfo.h"

class CSCmsDB;
class CSImDB;

// What the messaging topics need of the engine that owns them: the account's
// identity, the session list, the engine threads and the events for the
// windows. The engine implements it; topics never include the engine.
class MessagingHost {
public:
    virtual ~MessagingHost() = default;

    // True while the chat connection is down.
    virtual bool IsOffline() = 0;
    virtual std::string OwnUid() = 0;
    virtual std::string OwnJid() = 0;
    virtual UserInfo OwnInfo() = 0;
    // "@" and the chat domain: a bare uid plus this is a user's JID.
    virtual std::string ChatDomainSuffix() = 0;
    // The account's message store (null before sign-in).
    virtual CSImDB* ImDB() = 0;
    // The account's directory database (null before sign-in).
    virtual CSCmsDB* CmsDB() = 0;
    // The directory-server passport of the signed-in account.
    virtual CmsPassport Passport() = 0;

    // The mark of the session under way, which a queued job carries (0
    // between a sign-out and the next sign-in), and whether the marked
    // session still lasts.
    virtual std::uint64_t SessionMark() = 0;
    virtual bool SessionLasts(std::uint64_t mark) = 0;

    // One code to the thread that serves the queue (WM_SEND_MSG, WM_RECV_MSG,
    // WM_SEND_PEER_READ); the job waits on the topic's own queue.
    virtual void PostSendMsg() = 0;
    virtual void PostRecvMsg() = 0;
    virtual void PostSendPeerRead() = 0;

    // The session list of the running session.
    virtual void SessionAddOrUpdate(const RoomInfo& room) = 0;
    virtual bool SessionGetRoom(const std::string& roomid, RoomInfo& out) = 0;
    virtual bool SessionSetRoomName(const std::string& roomid, const std::string& name) = 0;
    virtual bool SessionSetRoomHeadAppear(const std::string& roomid, const std::string& path) = 0;
    virtual void SessionClearUnread(const std::string& roomid) = 0;
    virtual void SessionSetUnread(const std::string& roomid, int unread) = 0;
    virtual void SessionSetTop(const std::string& roomid, int top, const std::string& topdate) = 0;
    virtual bool SessionRemove(const std::string& roomid) = 0;

    // Events for the windows, each broadcast on the calling thread. Callers
    // hold none of their own locks here.
    // The event takes the message and its conversation over.
    virtual void RaiseSingleChat(MsgInfo&& msg, RoomInfo&& room) = 0;
    virtual void RaiseSingleChatBack(const std::string& tojid, const std::string& touid, const std::string& msgid) = 0;
    virtual void RaiseRoomChatBack(const std::string& roomid, const std::string& msgid) = 0;
    // An own message that did not leave; `refused` says why where a part
    // the send had taken was refused after (its picture could not be made),
    // else kSendQueued.
    virtual void RaiseSendTimeOut(const MsgInfo& msg, SendAnswer refused) = 0;
    void RaiseSendTimeOut(const MsgInfo& msg) { RaiseSendTimeOut(msg, kSendQueued); }
    // A received message could not be written to the message store (a full
    // disk): it was not shown, and the server hands it over again later.
    virtual void RaiseHistoryWriteFailed() = 0;
    virtual void RaiseSomeoneEnterRoom(const std::string& roomid, const std::string& uid, const std::string& name) = 0;
};
